#include "components/LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QFocusFrame>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegion>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "components/Card.h"
#include "components/CustomButton.h"
#include "components/CustomScrollView.h"
#include "components/CustomSwitch.h"
#include "components/ExpandArrow.h"
#include "components/HistoryTable.h"
#include "components/LinkGestureRecognizer.h"
#include "components/LinksRow.h"
#include "components/TabRow.h"
#include "components/TapGestureRecognizer.h"
#include "components/WrapLabel.h"

namespace vardenix::components {

namespace {

// Rounding of fractional font metrics against whole-pixel rectangles.
constexpr int slack = 1;
// The least a person reads: text size in pixels, and the contrast of a
// text against what is behind it.
constexpr int minimumTextPixels = 10;
constexpr double minimumContrast = 3.0;

QRect windowRect(const QWidget& widget, const QWidget& window)
{
    return {widget.mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), widget.size()};
}

bool isTransparent(const QWidget& widget)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget.graphicsEffect());
    return effect && effect->isEnabled() && effect->opacity() <= 0.0;
}

// A header that a scrolling pane has collapsed, wholly or part way: as a
// person scrolls a pane up, the header fades out and the pane slides over
// its place; scrolling back brings it.
bool isCollapsedByScrolling(const QWidget& view)
{
    for (const CustomScrollView* pane : view.window()->findChildren<CustomScrollView*>()) {
        const HeaderCollapse& collapse = pane->collapse();
        if (collapse.headerContainer() != &view) continue;
        const std::optional<double> height = collapse.headerHeight();
        if (height && collapse.shownHeaderHeight() < *height) return true;
    }
    return false;
}

// Whether `effect`, the opacity of `view`, is changing: an animation runs
// on it, or it is the header a pane collapses.
bool isChangingOpacity(const QWidget& view, const QGraphicsOpacityEffect& effect)
{
    QList<QPropertyAnimation*> animations = effect.findChildren<QPropertyAnimation*>();
    animations += view.findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly);
    for (const QPropertyAnimation* animation : animations) {
        if (animation->targetObject() == &effect && animation->propertyName() == "opacity" &&
            animation->state() == QAbstractAnimation::Running) {
            return true;
        }
    }
    return isCollapsedByScrolling(view);
}

// Fading in or out (it or a view around it drawn at less than full opacity
// while that opacity changes): a title fading in, a header collapsing under
// the pane that slides over its place. A view left at part opacity is no
// fade: it is drawn pale, and read as such.
bool isFading(const QWidget& widget)
{
    for (const QWidget* view = &widget; view; view = view->isWindow() ? nullptr : view->parentWidget()) {
        const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view->graphicsEffect());
        if (effect && effect->isEnabled() && effect->opacity() < 1.0 && isChangingOpacity(*view, *effect)) return true;
    }
    return false;
}

// The opacity the widget is drawn at: its own times its parents'.
double drawnOpacity(const QWidget& widget)
{
    double opacity = 1.0;
    for (const QWidget* view = &widget; view; view = view->isWindow() ? nullptr : view->parentWidget()) {
        const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view->graphicsEffect());
        if (effect && effect->isEnabled()) opacity *= std::clamp(effect->opacity(), 0.0, 1.0);
    }
    return opacity;
}

// Seen by a person: shown up to its top-level widget, of some size, and
// neither it nor a parent fully transparent.
bool isSeen(const QWidget& widget)
{
    if (!widget.isVisible() || widget.width() <= 0 || widget.height() <= 0) return false;
    for (const QWidget* view = &widget; view; view = view->isWindow() ? nullptr : view->parentWidget()) {
        if (isTransparent(*view)) return false;
    }
    return true;
}

bool isScrollViewport(const QWidget& widget)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget.parentWidget());
    return area && area->viewport() == &widget;
}

// The part of the widget that its parents let through, up to its top-level
// widget or, with `stopAtScrolling`, up to the viewport of the nearest
// scrolling parent (the rest can be scrolled to).
QRect clippedRect(const QWidget& widget, const QWidget& window, bool stopAtScrolling)
{
    QRect rect = windowRect(widget, window);
    for (const QWidget* parent = widget.isWindow() ? nullptr : widget.parentWidget(); parent;
         parent = parent->isWindow() ? nullptr : parent->parentWidget()) {
        if (stopAtScrolling && isScrollViewport(*parent)) break;
        rect &= windowRect(*parent, window);
    }
    return rect;
}

QString nameOf(const QWidget& widget)
{
    if (!widget.objectName().isEmpty()) return widget.objectName();
    QString name = QString::fromLatin1(widget.metaObject()->className());
    name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
    // Qt's own parts ("qt_scrollarea_viewport") say nothing of where a widget is.
    for (const QWidget* parent = widget.parentWidget(); parent; parent = parent->parentWidget()) {
        const QString parentName = parent->objectName();
        if (!parentName.isEmpty() && !parentName.startsWith(QStringLiteral("qt_"))) {
            return name + QStringLiteral(" in ") + parentName;
        }
    }
    return name;
}

bool takesTaps(const QWidget& widget)
{
    for (QObject* child : widget.children()) {
        if (qobject_cast<TapGestureRecognizer*>(child) || qobject_cast<LinkGestureRecognizer*>(child) ||
            qobject_cast<ToggleHistoryTable*>(child)) {
            return true;
        }
    }
    return false;
}

bool isInteractive(const QWidget& widget)
{
    if (!widget.isEnabled() && !qobject_cast<const CustomSwitch*>(&widget)) return false;
    return qobject_cast<const QAbstractButton*>(&widget) || qobject_cast<const QLineEdit*>(&widget) ||
           qobject_cast<const QAbstractItemView*>(&widget) || qobject_cast<const QTabBar*>(&widget) ||
           takesTaps(widget);
}

QString excerpt(const QString& text)
{
    QString oneLine = text.simplified();
    return oneLine.size() > 40 ? oneLine.left(39) + QChar(0x2026) : oneLine;
}

// The height a one-line text needs for its glyphs to be whole, placed as
// the alignment places its line: the line's own leading may be cut (a
// 15-point line of a 17-point font), a glyph may not.
int singleLineHeight(const QFontMetrics& metrics, const QString& text, Qt::Alignment alignment)
{
    const QRect glyphs = metrics.tightBoundingRect(text);
    const int above = -glyphs.top();
    const int below = glyphs.bottom() + 1;
    if (alignment & Qt::AlignTop) return metrics.ascent() + below;
    if (alignment & Qt::AlignBottom) return metrics.descent() + above;
    // Centred: the line's box sits in the middle of the room.
    const int line = metrics.height();
    return std::max({line - 2 * (metrics.ascent() - above), 2 * (metrics.ascent() + below) - line, above + below});
}

// What a text needs, against the room it has.
struct TextNeed {
    QString text;
    QSize need;
    QRect room;
};

std::optional<TextNeed> labelNeed(const QLabel& label)
{
    if (label.text().isEmpty() || !label.pixmap().isNull()) return std::nullopt;
    QRect room = label.contentsRect();
    const int margin = label.margin();
    room.adjust(margin, margin, -margin, -margin);
    const bool rich =
        label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    QSize need;
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        document.setHtml(label.text());
        if (label.wordWrap()) {
            document.setTextWidth(room.width());
            // A word longer than the room makes the ideal width wider.
            need = QSize(qCeil(document.idealWidth()), qCeil(document.size().height()));
        } else {
            need = QSize(qCeil(document.idealWidth()), qCeil(document.size().height()));
        }
    } else if (const auto* elided = qobject_cast<const ElidedLabel*>(&label)) {
        const QFontMetrics metrics(label.font());
        const QString shown = elided->shownText();
        need = QSize(metrics.horizontalAdvance(shown), singleLineHeight(metrics, shown, label.alignment()));
    } else if (qobject_cast<const WrapLabel*>(&label) && label.wordWrap()) {
        // Breaks inside a word too long for its line: only the height can
        // fall short.
        need = WrapLabel::textSize(label.font(), label.text(), std::max(1, room.width()));
    } else {
        const QFontMetrics metrics(label.font());
        const int flags = int(label.alignment()) | (label.wordWrap() ? int(Qt::TextWordWrap) : 0);
        const QRect bounds(0, 0, label.wordWrap() ? std::max(1, room.width()) : INT_MAX / 4, INT_MAX / 4);
        need = metrics.boundingRect(bounds, flags, label.text()).size();
        // A wrapped line is as wide as its longest word: one longer than
        // the room runs past the edge.
        if (!label.wordWrap() && !label.text().contains(QLatin1Char('\n'))) {
            need.setHeight(singleLineHeight(metrics, label.text(), label.alignment()));
        }
    }
    return TextNeed{label.text(), need, room};
}

std::optional<TextNeed> buttonNeed(const QAbstractButton& button)
{
    if (qobject_cast<const CustomSwitch*>(&button) || button.text().isEmpty()) return std::nullopt;
    QString shown = button.text();
    const auto* custom = qobject_cast<const CustomButton*>(&button);
    if (custom) shown = custom->shownText();
    QRect room = button.contentsRect();
    if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = shown;
        room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
    }
    const QFontMetrics metrics(button.font());
    if (custom) {
        // A decision title wraps: its widest line and its lines' height.
        int widest = 0;
        for (const QString& line : custom->titleLines()) widest = std::max(widest, metrics.horizontalAdvance(line));
        return TextNeed{button.text(), QSize(widest, custom->titleHeight()), room};
    }
    return TextNeed{shown, QSize(metrics.horizontalAdvance(shown), singleLineHeight(metrics, shown, Qt::AlignVCenter)),
                    room};
}

std::optional<TextNeed> lineEditNeed(const QLineEdit& edit)
{
    if (edit.text().isEmpty()) return std::nullopt;
    QRect room = edit.contentsRect();
    const QMargins margins = edit.textMargins();
    room = room.marginsRemoved(margins);
    const QFontMetrics metrics(edit.font());
    // A line edit keeps two pixels of its own on either side of the text.
    return TextNeed{
        edit.text(),
        QSize(metrics.horizontalAdvance(edit.text()) + 4, singleLineHeight(metrics, edit.text(), Qt::AlignVCenter)),
        room};
}

LayoutProblem textProblem(LayoutProblem::Kind kind, const QString& name, const QRect& rect, const QString& detail)
{
    LayoutProblem problem;
    problem.kind = kind;
    problem.widget = name;
    problem.rect = rect;
    problem.detail = detail;
    return problem;
}

QString needText(const QString& text, const QSize& need)
{
    return QStringLiteral("\"%1\" needs %2x%3").arg(excerpt(text)).arg(need.width()).arg(need.height());
}

void checkText(const QWidget& widget, const TextNeed& text, const QRect& visibleRoom, const QWidget& window,
               LayoutReport& report)
{
    const bool tooWide = text.need.width() > text.room.width() + slack;
    const bool tooTall = text.need.height() > text.room.height() + slack;
    // The room a parent cuts away is lost too, unless it can be scrolled to.
    const bool cut = visibleRoom.width() + slack < std::min(text.need.width(), text.room.width()) ||
                     visibleRoom.height() + slack < std::min(text.need.height(), text.room.height());
    if (!tooWide && !tooTall && !cut) return;
    report.problems.push_back(textProblem(LayoutProblem::Kind::TextDoesNotFit, nameOf(widget),
                                          windowRect(widget, window), needText(text.text, text.need)));
}

// A word no wider than this share of the window is an ordinary word, which
// a label must never break inside (an address or an id may be longer than
// any line, and breaks).
constexpr double ordinaryWordShare = 0.5;

// The first word of `text` that a wrapping label `roomWidth` wide in `font`
// breaks inside although it is an ordinary word; empty when none.
QString splitWord(const QFont& font, const QString& text, int roomWidth, int windowWidth)
{
    const QFontMetrics metrics(font);
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (metrics.horizontalAdvance(word) > windowWidth * ordinaryWordShare) continue;
        // Measured as the label lays it out: more than one line is a break.
        const int oneLine = WrapLabel::textSize(font, word, INT_MAX / 4).height();
        if (WrapLabel::textSize(font, word, std::max(1, roomWidth)).height() > oneLine) return word;
    }
    return {};
}

QString splitWord(const QLabel& label, int roomWidth, int windowWidth)
{
    return splitWord(label.font(), label.text(), roomWidth, windowWidth);
}

const QChar ellipsis(0x2026);
const QString threeDots = QStringLiteral("...");

// Where an ellipsis (one character or three dots) stands in `text`, and its
// length; -1 when there is none.
std::pair<qsizetype, qsizetype> ellipsisIn(const QString& text)
{
    const qsizetype one = text.indexOf(ellipsis);
    const qsizetype dots = text.indexOf(threeDots);
    if (one < 0 && dots < 0) return {-1, 0};
    if (dots < 0 || (one >= 0 && one < dots)) return {one, 1};
    return {dots, 3};
}

// The lines `label` shows its plain text in, laid out as it lays it out at
// `room`: each line's text and its width.
std::vector<std::pair<QString, qreal>> shownLines(const QLabel& label, int room)
{
    std::vector<std::pair<QString, qreal>> lines;
    const QString text = label.text();
    if (!label.wordWrap()) {
        const QFontMetricsF metrics(label.font());
        for (const QString& line : text.split(QLatin1Char('\n')))
            lines.emplace_back(line, metrics.horizontalAdvance(line));
        return lines;
    }
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, label.font());
    QTextOption option;
    // A wrapping label breaks a word too long for its line; a QLabel does not.
    option.setWrapMode(qobject_cast<const WrapLabel*>(&label) ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                              : QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, room));
        lines.emplace_back(text.mid(line.textStart(), line.textLength()), line.naturalTextWidth());
    }
    layout.endLayout();
    return lines;
}

// The lines a rich text shows at `room`.
int richLineCount(const QLabel& label, int room)
{
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setDocumentMargin(0);
    document.setHtml(label.text());
    if (label.wordWrap()) document.setTextWidth(std::max(1, room));
    document.documentLayout();
    int lines = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        lines += block.layout() ? std::max(1, block.layout()->lineCount()) : 1;
    }
    return lines;
}

// Whether the ellipsis at `at` (of `length` characters) in `text` is a pause
// a writer put inside a sentence: a word runs into it and the sentence goes
// on after a space ("We keep\u2026 some of it").
bool isPause(const QString& text, qsizetype at, qsizetype length)
{
    const qsizetype next = at + length;
    return at > 0 && !text.at(at - 1).isSpace() && next + 1 < text.size() && text.at(next).isSpace() &&
           !text.at(next + 1).isSpace();
}

// A label that shows its text cut with an ellipsis. Wherever an ellipsis
// stands and whatever room the label has, a text with one is cut unless it
// is the text the label was asked to show: a label given a cut text keeps
// its whole text as its accessible name, so a label whose accessible name
// is its very text shows it whole ("Read more\u2026"); and a paragraph of
// several lines may pause inside a sentence. Any other ellipsis, drawn or
// given, at the end, in the middle or at the start, at any width, is a cut:
// a text cut to fit an older, narrower width shows one too.
bool showsCutText(const QLabel& label)
{
    const bool rich =
        label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    QString shown = label.text();
    if (rich) {
        QTextDocument document;
        document.setHtml(shown);
        shown = document.toPlainText();
    }
    if (shown.isEmpty() || !label.pixmap().isNull()) return false;
    if (ellipsisIn(shown).first < 0) return false;
    const QString whole = label.accessibleName();
    if (!whole.isEmpty() && whole == shown) return false;
    const int room = label.contentsRect().width() - 2 * label.margin();
    const qsizetype lines = rich ? richLineCount(label, room) : qsizetype(shownLines(label, room).size());
    if (lines < 2) return true;
    for (qsizetype from = 0; from < shown.size();) {
        const auto [at, length] = ellipsisIn(shown.mid(from));
        if (at < 0) return false;
        if (!isPause(shown, from + at, length)) return true;
        from += at + length;
    }
    return false;
}

void reportCut(const QString& name, const QRect& rect, const QString& text, LayoutReport& report)
{
    report.problems.push_back(textProblem(LayoutProblem::Kind::TextCut, name, rect,
                                          QStringLiteral("\"%1\" cut with an ellipsis").arg(excerpt(text))));
}

// Texts shown cut: an ellipsis anywhere (a label, a button, a list row), or
// an ordinary word broken inside.
void checkCutText(const QWidget& widget, const QWidget& window, LayoutReport& report)
{
    const QRect rect = windowRect(widget, window);
    if (const auto* title = qobject_cast<const ElidedLabel*>(&widget)) {
        if (!title->text().isEmpty() && title->shownText() != title->text()) {
            reportCut(nameOf(widget), rect, title->text(), report);
        }
    } else if (const auto* button = qobject_cast<const CustomButton*>(&widget)) {
        // A title that wraps shows its words on lines of their own, a word
        // too long for a line in pieces: only a character left out counts.
        const auto letters = [](QString text) {
            text.remove(QLatin1Char('\n'));
            text.remove(QLatin1Char(' '));
            return text;
        };
        if (!button->text().isEmpty() && letters(button->shownText()) != letters(button->text())) {
            reportCut(nameOf(widget), rect, button->text(), report);
        }
    } else if (const auto* label = qobject_cast<const QLabel*>(&widget); label && showsCutText(*label)) {
        reportCut(nameOf(widget), rect, label->accessibleName().isEmpty() ? label->text() : label->accessibleName(),
                  report);
    } else if (const auto* wrapping = qobject_cast<const WrapLabel*>(&widget)) {
        if (wrapping->wordWrap() && wrapping->textFormat() == Qt::PlainText && wrapping->pixmap().isNull()) {
            const int margin = wrapping->margin();
            const int room = wrapping->contentsRect().width() - 2 * margin;
            const QString word = splitWord(*wrapping, room, window.width());
            if (!word.isEmpty()) {
                report.problems.push_back(
                    textProblem(LayoutProblem::Kind::TextCut, nameOf(widget), rect,
                                QStringLiteral("\"%1\" broken inside in %2 px").arg(excerpt(word)).arg(room)));
            }
        }
    }
}

// A tab bar that wraps its titles: each title's lines whole in its title
// rectangle, and no ordinary word broken inside, as for a wrapping label.
void checkWrappingTabs(const WrappingTabBar& tabs, const QWidget& window, LayoutReport& report)
{
    for (int i = 0; i < tabs.count(); ++i) {
        const QString text = tabs.tabText(i);
        if (text.isEmpty()) continue;
        const QRect room = tabs.titleRect(i);
        const QString name = nameOf(tabs) + QStringLiteral(" tab %1").arg(i);
        const QRect rect = tabs.tabRect(i).translated(windowRect(tabs, window).topLeft());
        const QSize need = WrappingTabBar::titleSize(tabs.font(), text, room.width());
        if (const QString word = splitWord(tabs.font(), text, room.width(), window.width()); !word.isEmpty()) {
            report.problems.push_back(
                textProblem(LayoutProblem::Kind::TextCut, name, rect,
                            QStringLiteral("\"%1\" broken inside in %2 px").arg(excerpt(word)).arg(room.width())));
        } else if (need.height() > room.height() + slack) {
            report.problems.push_back(
                textProblem(LayoutProblem::Kind::TextDoesNotFit, name, rect, needText(text, need)));
        }
    }
}

void checkTabs(const QTabBar& tabs, const QWidget& window, LayoutReport& report)
{
    if (const auto* wrapping = qobject_cast<const WrappingTabBar*>(&tabs)) {
        checkWrappingTabs(*wrapping, window, report);
        return;
    }
    const QFontMetrics metrics(tabs.font());
    for (int i = 0; i < tabs.count(); ++i) {
        const QRect tab = tabs.tabRect(i);
        const QString text = tabs.tabText(i);
        if (text.isEmpty()) continue;
        const QString name = nameOf(tabs) + QStringLiteral(" tab %1").arg(i);
        const QRect rect = tab.translated(windowRect(tabs, window).topLeft());
        const bool elides = tabs.elideMode() != Qt::ElideNone;
        const QSize need(metrics.horizontalAdvance(text), singleLineHeight(metrics, text, Qt::AlignVCenter));
        if ((!elides && need.width() > tab.width() + slack) || need.height() > tab.height() + slack) {
            report.problems.push_back(
                textProblem(LayoutProblem::Kind::TextDoesNotFit, name, rect, needText(text, need)));
        } else if (elides && need.width() > tab.width() + slack) {
            report.problems.push_back(textProblem(LayoutProblem::Kind::TextCut, name, rect,
                                                  QStringLiteral("\"%1\" cut with an ellipsis").arg(excerpt(text))));
        }
    }
}

// The rows of a list (the language picker): each row's text whole in its
// row, in a readable size.
void checkRows(const QAbstractItemView& view, const QWidget& window, LayoutReport& report)
{
    const QAbstractItemModel* model = view.model();
    if (!model) return;
    const QRect port = windowRect(*view.viewport(), window);
    for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view.rootIndex());
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect cell = view.visualRect(index);
        if (text.isEmpty() || !cell.isValid() || !QRect(QPoint(), view.viewport()->size()).intersects(cell)) continue;
        const QVariant fontData = index.data(Qt::FontRole);
        const QFont font = fontData.isValid() ? fontData.value<QFont>() : view.font();
        const QFontMetrics metrics(font);
        const QString name = nameOf(view) + QStringLiteral(" row %1").arg(row);
        const QRect rect = cell.translated(port.topLeft());
        // The item's own padding: a few pixels on either side.
        const int padding = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
        const int need = metrics.horizontalAdvance(text) + padding;
        // A row as wide as its text that the list's side cuts, or a row
        // narrower than its text, which the list draws cut with an ellipsis.
        const int shown = (cell & QRect(QPoint(), view.viewport()->size())).width();
        if (need > cell.width() + slack && view.textElideMode() != Qt::ElideNone) {
            reportCut(name, rect, text, report);
        } else if (need > shown + slack) {
            report.problems.push_back(textProblem(LayoutProblem::Kind::TextDoesNotFit, name, rect,
                                                  needText(text, QSize(need, metrics.height()))));
        }
        if (QFontInfo(font).pixelSize() < minimumTextPixels) {
            report.problems.push_back(
                textProblem(LayoutProblem::Kind::TextTooSmall, name, rect,
                            QStringLiteral("\"%1\" at %2 px").arg(excerpt(text)).arg(QFontInfo(font).pixelSize())));
        }
    }
}

bool holds(const QWidget& outer, const QWidget& inner)
{
    return outer.isAncestorOf(&inner);
}

// A widget whose own painting hides what lies under it.
bool isOpaque(const QWidget& widget)
{
    if (widget.autoFillBackground() && widget.palette().color(widget.backgroundRole()).alpha() == 255) return true;
    if (widget.testAttribute(Qt::WA_OpaquePaintEvent)) return true;
    if (const auto* card = qobject_cast<const Card*>(&widget)) {
        if (card->background().isValid() && card->background().alpha() == 255) return true;
    }
    return widget.testAttribute(Qt::WA_StyledBackground) &&
           widget.styleSheet().contains(QStringLiteral("background"), Qt::CaseInsensitive);
}

bool isText(const QWidget& widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        return !label->text().isEmpty() && label->pixmap().isNull();
    }
    if (qobject_cast<const CustomSwitch*>(&widget)) return false;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return !button->text().isEmpty();
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) return !edit->text().isEmpty();
    return qobject_cast<const QTabBar*>(&widget) != nullptr;
}

// The text a widget that isText shows.
QString textOf(const QWidget& widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) return edit->text();
    if (const auto* tabs = qobject_cast<const QTabBar*>(&widget))
        return tabs->count() > 0 ? tabs->tabText(0) : QString();
    return {};
}

// The chain from the widget up to its top-level widget, widget first.
std::vector<const QWidget*> chainOf(const QWidget& widget)
{
    std::vector<const QWidget*> chain;
    for (const QWidget* view = &widget; view; view = view->isWindow() ? nullptr : view->parentWidget()) {
        chain.push_back(view);
    }
    return chain;
}

// Whether `upper` is painted after (over) `lower`: a popup over its
// window, a child over its parent, a later sibling (Qt's stacking order)
// over an earlier one and all it holds.
bool isAbove(const QWidget& upper, const QWidget& lower)
{
    if (upper.window() != lower.window()) return upper.window()->windowType() == Qt::Popup;
    if (holds(lower, upper)) return true;
    if (holds(upper, lower)) return false;
    const std::vector<const QWidget*> up = chainOf(upper);
    const std::vector<const QWidget*> low = chainOf(lower);
    // Walk down from the shared top-level widget to where the chains part.
    auto u = up.rbegin();
    auto l = low.rbegin();
    while (u + 1 != up.rend() && l + 1 != low.rend() && *(u + 1) == *(l + 1)) {
        ++u;
        ++l;
    }
    const QWidget* common = *u;
    const QWidget* upperBranch = *(u + 1);
    const QWidget* lowerBranch = *(l + 1);
    const QObjectList& children = common->children();
    return children.indexOf(const_cast<QWidget*>(upperBranch)) > children.indexOf(const_cast<QWidget*>(lowerBranch));
}

struct Seen {
    const QWidget* widget;
    QRect rect;
    // What its parents let through, in the window's coordinates.
    QRect visible;
    bool text;
    bool interactive;
    bool opaque;
    // A picture (an arrow, an icon) without text.
    bool icon;
};

// What a person sees of each widget, top-level widget by top-level widget.
std::vector<Seen> seenWidgets(const QWidget& window)
{
    std::vector<const QWidget*> tops{&window};
    for (QWidget* popup : window.findChildren<QWidget*>()) {
        if (popup->isWindow() && popup->windowType() == Qt::Popup && popup->isVisible()) tops.push_back(popup);
    }
    std::vector<Seen> seen;
    for (const QWidget* top : tops) {
        std::vector<const QWidget*> widgets{top};
        for (QWidget* child : top->findChildren<QWidget*>()) {
            if (child->window() == top) widgets.push_back(child);
        }
        for (const QWidget* widget : widgets) {
            if (!isSeen(*widget)) continue;
            const QRect visible = clippedRect(*widget, window, false);
            if (visible.isEmpty()) continue;
            const auto* picture = qobject_cast<const QLabel*>(widget);
            seen.push_back({widget, windowRect(*widget, window), visible, isText(*widget), isInteractive(*widget),
                            isOpaque(*widget), picture && !picture->pixmap().isNull()});
        }
    }
    return seen;
}

// Whether `cover`, an opaque view painted above `a`, hides it by design: a
// popup the window opened (the language picker), or a pane sliding over a
// header that fades out under it. Any other opaque view painted over a
// text or a control (a card over the card before it) is an overlap.
bool hidesByDesign(const Seen& cover, const Seen& a)
{
    if (cover.widget->window()->windowType() == Qt::Popup && cover.widget->window() != a.widget->window()) return true;
    return isFading(*a.widget);
}

// The part of `a` that no opaque view painted above it hides by design.
// Texts and controls hide nothing: one over another is what the check
// reports.
QRegion uncovered(const Seen& a, const std::vector<Seen>& seen)
{
    QRegion region(a.visible);
    for (const Seen& cover : seen) {
        if (cover.widget == a.widget || (!cover.opaque && cover.widget->windowType() != Qt::Popup)) continue;
        // A list drawn over the screen (the language picker) hides what is
        // under it; other controls and texts hide nothing.
        if (cover.text || (cover.interactive && !qobject_cast<const QAbstractItemView*>(cover.widget))) continue;
        if (!cover.visible.intersects(a.visible)) continue;
        if (holds(*cover.widget, *a.widget) || holds(*a.widget, *cover.widget)) continue;
        if (!isAbove(*cover.widget, *a.widget) || !hidesByDesign(cover, a)) continue;
        region -= cover.visible;
        if (region.isEmpty()) break;
    }
    return region;
}

using ProblemKey = std::tuple<int, const QWidget*, const QWidget*>;

void reportOverlap(const Seen& a, const Seen& b, LayoutReport& report, std::set<ProblemKey>& found)
{
    const ProblemKey key{static_cast<int>(LayoutProblem::Kind::Overlap), a.widget, b.widget};
    if (!found.insert(key).second) return;
    LayoutProblem problem;
    problem.kind = LayoutProblem::Kind::Overlap;
    problem.widget = nameOf(*a.widget);
    problem.rect = a.rect;
    problem.other = nameOf(*b.widget);
    problem.otherRect = b.rect;
    report.problems.push_back(problem);
}

void checkOverlaps(const QWidget& window, LayoutReport& report, std::set<ProblemKey>& found)
{
    const std::vector<Seen> seen = seenWidgets(window);
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].text || seen[i].interactive || seen[i].icon) candidates.push_back(i);
    }
    std::map<std::size_t, QRegion> regions;
    const auto regionOf = [&](std::size_t index) -> const QRegion& {
        auto at = regions.find(index);
        if (at == regions.end()) at = regions.emplace(index, uncovered(seen[index], seen)).first;
        return at->second;
    };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        for (std::size_t j = i + 1; j < candidates.size(); ++j) {
            const Seen& a = seen[candidates[i]];
            const Seen& b = seen[candidates[j]];
            // Two plain texts, a text and a control, two controls (an icon
            // beside them is neither).
            if (!(a.text || a.interactive) || !(b.text || b.interactive)) continue;
            if (!a.visible.intersects(b.visible)) continue;
            if (holds(*a.widget, *b.widget) || holds(*b.widget, *a.widget)) continue;
            if (!regionOf(candidates[i]).intersects(regionOf(candidates[j]))) continue;
            reportOverlap(a, b, report, found);
        }
        // An opaque view painted over it (a card over the text of the card
        // before it), unless that hides it by design.
        const Seen& a = seen[candidates[i]];
        for (const Seen& cover : seen) {
            if (!cover.opaque || cover.widget == a.widget || cover.widget->window() != a.widget->window()) continue;
            if (!cover.visible.intersects(a.visible)) continue;
            if (holds(*cover.widget, *a.widget) || holds(*a.widget, *cover.widget)) continue;
            if (!isAbove(*cover.widget, *a.widget) || hidesByDesign(cover, a)) continue;
            if (!regionOf(candidates[i]).intersects(cover.visible)) continue;
            reportOverlap(a, cover, report, found);
        }
    }
}

// The viewport of the nearest scroll area that holds the widget, or null.
const QWidget* holdingViewport(const QWidget& widget)
{
    for (const QWidget* parent = widget.isWindow() ? nullptr : widget.parentWidget(); parent;
         parent = parent->isWindow() ? nullptr : parent->parentWidget()) {
        if (isScrollViewport(*parent)) return parent;
    }
    return nullptr;
}

QString edgesText(const QRect& rect, const QRect& bounds)
{
    QStringList edges;
    if (rect.left() < bounds.left()) edges << QStringLiteral("left");
    if (rect.right() > bounds.right()) edges << QStringLiteral("right");
    if (rect.top() < bounds.top()) edges << QStringLiteral("top");
    if (rect.bottom() > bounds.bottom()) edges << QStringLiteral("bottom");
    return QStringLiteral("past the ") + edges.join(QStringLiteral(", ")) + QStringLiteral(" edge");
}

// The ancestor (below the nearest scrolling one) that cuts `widget`, or null.
const QWidget* clippingAncestor(const QWidget& widget, const QWidget& window)
{
    const QRect rect = windowRect(widget, window);
    for (const QWidget* parent = widget.isWindow() ? nullptr : widget.parentWidget(); parent;
         parent = parent->isWindow() ? nullptr : parent->parentWidget()) {
        if (isScrollViewport(*parent)) return nullptr;
        const QRect bounds = windowRect(*parent, window);
        const QRect kept = rect & bounds;
        if (kept.width() + slack < rect.width() || kept.height() + slack < rect.height()) return parent;
    }
    return nullptr;
}

// The colour a widget paints under its text, when it paints one itself.
std::optional<QColor> paintedBackground(const QWidget& widget)
{
    if (const auto* card = qobject_cast<const Card*>(&widget)) {
        if (card->background().isValid()) return card->background();
    }
    const QColor own = widget.palette().color(QPalette::Active, widget.backgroundRole());
    const bool styled = widget.testAttribute(Qt::WA_StyledBackground) &&
                        widget.styleSheet().contains(QStringLiteral("background"), Qt::CaseInsensitive);
    if (widget.autoFillBackground() || styled) return own;
    // Buttons and fields paint their own face.
    const auto* push = qobject_cast<const QPushButton*>(&widget);
    if ((push && !push->isFlat()) ||
        (qobject_cast<const QLineEdit*>(&widget) && static_cast<const QLineEdit&>(widget).hasFrame())) {
        return own;
    }
    return std::nullopt;
}

// What is painted behind `widget`'s text: its own background, else its
// parents', a translucent one laid over what lies under it.
QColor colourBehind(const QWidget& widget)
{
    std::vector<QColor> layers;
    for (const QWidget* view = &widget; view; view = view->isWindow() ? nullptr : view->parentWidget()) {
        const std::optional<QColor> painted = paintedBackground(*view);
        if (!painted || painted->alpha() == 0) continue;
        layers.push_back(*painted);
        if (painted->alpha() == 255) break;
    }
    QColor behind = layers.empty() || layers.back().alpha() != 255
                        ? widget.window()->palette().color(QPalette::Active, QPalette::Window)
                        : layers.back();
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        const double alpha = layer->alphaF();
        behind = QColor::fromRgbF(static_cast<float>(layer->redF() * alpha + behind.redF() * (1 - alpha)),
                                  static_cast<float>(layer->greenF() * alpha + behind.greenF() * (1 - alpha)),
                                  static_cast<float>(layer->blueF() * alpha + behind.blueF() * (1 - alpha)));
    }
    return behind;
}

double luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// A text a person cannot read: smaller than 10 px, or under 3:1 against
// what is painted behind it.
void checkReadable(const QWidget& widget, const QString& text, const QFont& font, const QWidget& window,
                   LayoutReport& report)
{
    const QRect rect = windowRect(widget, window);
    const int pixels = QFontInfo(font).pixelSize();
    if (pixels < minimumTextPixels) {
        report.problems.push_back(textProblem(LayoutProblem::Kind::TextTooSmall, nameOf(widget), rect,
                                              QStringLiteral("\"%1\" at %2 px").arg(excerpt(text)).arg(pixels)));
    }
    // A fading view is on its way into or out of sight; a disabled one is read
    // as such.
    if (isFading(widget)) return;
    QColor ink =
        widget.palette().color(widget.isEnabled() ? QPalette::Active : QPalette::Disabled, widget.foregroundRole());
    const QColor behind = colourBehind(widget);
    // A view left pale (drawn at part opacity) shows its text pale too.
    if (const double opacity = drawnOpacity(widget); opacity < 1.0)
        ink.setAlphaF(static_cast<float>(ink.alphaF() * opacity));
    if (ink.alpha() < 255) {
        const double alpha = ink.alphaF();
        ink = QColor::fromRgbF(static_cast<float>(ink.redF() * alpha + behind.redF() * (1 - alpha)),
                               static_cast<float>(ink.greenF() * alpha + behind.greenF() * (1 - alpha)),
                               static_cast<float>(ink.blueF() * alpha + behind.blueF() * (1 - alpha)));
    }
    const double ratio = contrastRatio(ink, behind);
    if (ratio < minimumContrast) {
        report.problems.push_back(textProblem(LayoutProblem::Kind::LowContrast, nameOf(widget), rect,
                                              QStringLiteral("\"%1\" %2 on %3 at %4:1")
                                                  .arg(excerpt(text), ink.name(), behind.name())
                                                  .arg(ratio, 0, 'f', 2)));
    }
}

// A control a person needs to see to act: a button (a decision, a switch),
// a link or another view that takes taps, a tab row, a text field. A tab
// row's own scroll arrows come and go with its width.
bool isNeededControl(const QWidget& widget)
{
    if (qobject_cast<const QTabBar*>(widget.parentWidget())) return false;
    return qobject_cast<const QAbstractButton*>(&widget) || qobject_cast<const QTabBar*>(&widget) ||
           qobject_cast<const QLineEdit*>(&widget) || takesTaps(widget);
}

// Inside a header that a scrolling pane collapsed: out of sight by design.
bool isInCollapsedHeader(const QWidget& widget)
{
    for (const QWidget* view = &widget; view; view = view->isWindow() ? nullptr : view->parentWidget()) {
        if (isCollapsedByScrolling(*view)) return true;
    }
    return false;
}

// Why a control a person needs, shown, cannot be seen: it has no size, a
// view around it (or it) is not painted, or views around it that do not
// scroll cut it away whole. Empty when it can be seen, or when a header a
// scrolling pane collapsed holds it (scrolling back brings it).
QString unseenReason(const QWidget& widget, const QWidget& window)
{
    if (isInCollapsedHeader(widget)) return {};
    if (widget.width() <= 0 || widget.height() <= 0) {
        return QStringLiteral("shown at %1x%2").arg(widget.width()).arg(widget.height());
    }
    for (const QWidget* view = &widget; view; view = view->isWindow() ? nullptr : view->parentWidget()) {
        if (isTransparent(*view)) return QStringLiteral("not painted: %1 is fully transparent").arg(nameOf(*view));
    }
    // One past the window's edge is reported as such.
    const QRect rect = windowRect(widget, window);
    if (window.rect().contains(rect) && clippedRect(widget, window, true).isEmpty()) {
        return QStringLiteral("cut away whole by a view around it");
    }
    return {};
}

// The checks that do not depend on where the scroll areas stand: edges,
// clipping, texts.
void checkWidgets(const QWidget& top, const QWidget& window, LayoutReport& report)
{
    std::vector<const QWidget*> widgets{&top};
    for (QWidget* child : top.findChildren<QWidget*>()) {
        if (child->window() == &top) widgets.push_back(child);
    }
    std::vector<const QWidget*> pastEdge;
    std::vector<const QWidget*> clipped;
    const QRect bounds = window.rect();
    const auto inside = [](const std::vector<const QWidget*>& outers, const QWidget& widget) {
        return std::any_of(outers.begin(), outers.end(), [&](const QWidget* outer) { return holds(*outer, widget); });
    };
    for (const QWidget* widget : widgets) {
        if (widget->isVisible() && isNeededControl(*widget)) {
            if (const QString why = unseenReason(*widget, window); !why.isEmpty()) {
                report.problems.push_back(
                    textProblem(LayoutProblem::Kind::HiddenControl, nameOf(*widget), windowRect(*widget, window), why));
                continue;
            }
        } else if (widget->isVisible() && isText(*widget) && (widget->width() <= 0 || widget->height() <= 0) &&
                   !isInCollapsedHeader(*widget)) {
            // A text squeezed to nothing shows none of itself.
            report.problems.push_back(textProblem(LayoutProblem::Kind::TextDoesNotFit, nameOf(*widget),
                                                  windowRect(*widget, window),
                                                  QStringLiteral("\"%1\" shown at %2x%3")
                                                      .arg(excerpt(textOf(*widget)))
                                                      .arg(widget->width())
                                                      .arg(widget->height())));
            continue;
        }
        if (!isSeen(*widget)) continue;
        const QRect rect = windowRect(*widget, window);

        // Past an edge of the window, or of the viewport's sides for what a
        // scroll area holds (it scrolls up and down only).
        QRect edgeBounds = bounds;
        if (const QWidget* viewport = holdingViewport(*widget)) {
            const QRect port = windowRect(*viewport, window);
            edgeBounds = QRect(port.left(), rect.top(), port.width(), rect.height());
        }
        if (widget != &window && !edgeBounds.contains(rect)) {
            if (!inside(pastEdge, *widget)) {
                report.problems.push_back(textProblem(LayoutProblem::Kind::PastWindowEdge, nameOf(*widget), rect,
                                                      edgesText(rect, edgeBounds)));
            }
            pastEdge.push_back(widget);
        }

        const QRect room = clippedRect(*widget, window, true).translated(-rect.topLeft());
        // Wholly cut away by a parent that does not scroll (a closing card):
        // nothing of it shows.
        if (room.isEmpty()) continue;
        std::optional<TextNeed> text;
        std::optional<QFont> font;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            text = labelNeed(*label);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            text = buttonNeed(*button);
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
            text = lineEditNeed(*edit);
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
            checkTabs(*tabs, window, report);
            if (tabs->count() > 0) checkReadable(*tabs, tabs->tabText(0), tabs->font(), window, report);
        } else if (const auto* list = qobject_cast<const QAbstractItemView*>(widget)) {
            checkRows(*list, window, report);
        }
        const std::size_t before = report.problems.size();
        if (text) checkText(*widget, *text, room.intersected(text->room), window, report);
        // Any view cut by a view around it that does not scroll (an arrow cut
        // in half, a tag's frame cut at its foot), the outermost only.
        if (report.problems.size() == before && !inside(pastEdge, *widget) && !inside(clipped, *widget) &&
            !qobject_cast<const QFocusFrame*>(widget)) {
            if (const QWidget* cutter = clippingAncestor(*widget, window)) {
                report.problems.push_back(textProblem(
                    LayoutProblem::Kind::Clipped, nameOf(*widget), rect,
                    QStringLiteral("cut to %1x%2 by %3").arg(room.width()).arg(room.height()).arg(nameOf(*cutter))));
                clipped.push_back(widget);
            }
        }
        if (text) checkReadable(*widget, text->text, widget->font(), window, report);
        checkCutText(*widget, window, report);
    }
}

const char* const wholeLinesProperty = "vardenixWholeLines";
const char* const shortOfRoomProperty = "vardenixShortOfRoomAtRest";

bool isShortOfRoomAtRest(const QWidget& widget)
{
    for (const QWidget* view = &widget; view; view = view->isWindow() ? nullptr : view->parentWidget()) {
        if (view->property(shortOfRoomProperty).toBool()) return true;
    }
    return false;
}

// A part of a scrolling content a person sees as one piece: a line of a
// wrapping label, or a whole text, control, icon, card or opaque view; its
// top and bottom (exclusive) in the viewport's coordinates.
struct Piece {
    const QWidget* widget;
    int top;
    int bottom;
    bool text;
};

// The pieces of `area`'s content that are drawn, as it stands.
std::vector<Piece> drawnPieces(const QScrollArea& area, const QWidget& window)
{
    std::vector<Piece> pieces;
    const QWidget* port = area.viewport();
    for (const QWidget* child : area.widget()->findChildren<QWidget*>()) {
        if (!isSeen(*child) || clippedRect(*child, window, true).isEmpty()) continue;
        const auto* card = qobject_cast<const Card*>(child);
        const auto* label = qobject_cast<const QLabel*>(child);
        const bool text = isText(*child);
        const bool drawn = text || isInteractive(*child) || isOpaque(*child) || (label && !label->pixmap().isNull()) ||
                           qobject_cast<const ExpandArrow*>(child) ||
                           (card && (card->background().isValid() || card->outline().isValid()));
        if (!drawn) continue;
        const int top = child->mapTo(port, QPoint(0, 0)).y();
        const auto* wrapping = qobject_cast<const WrapLabel*>(child);
        if (wrapping && text && wrapping->wordWrap() && wrapping->textFormat() == Qt::PlainText) {
            for (const auto& [lineTop, lineBottom] : wrapping->lineSpans()) {
                pieces.push_back({child, top + lineTop, top + lineBottom, true});
            }
        } else {
            pieces.push_back({child, top, top + child->height(), text});
        }
    }
    return pieces;
}

// What a person sees of a scroll area's content at rest. Where the content
// goes on below the view, something must say so: the scroll bar, or a piece
// the view's foot cuts (a card half in sight); a view that ends between two
// pieces and shows no scroll bar looks like the end of the content. A view
// meant to end on whole lines (markWholeLines) cuts no line of text.
void checkScrollView(const QScrollArea& area, const QWidget& window, LayoutReport& report)
{
    const std::vector<Piece> pieces = drawnPieces(area, window);
    const int foot = area.viewport()->height();
    const auto cutAt = [&](int edge, bool textOnly) -> const Piece* {
        for (const Piece& piece : pieces) {
            if ((piece.text || !textOnly) && piece.top + slack < edge && edge < piece.bottom - slack) return &piece;
        }
        return nullptr;
    };
    const QString areaName = nameOf(area);
    if (area.property(wholeLinesProperty).toBool()) {
        for (const auto& [edge, where] : {std::pair{0, "top"}, std::pair{foot, "foot"}}) {
            if (const Piece* line = cutAt(edge, true)) {
                report.problems.push_back(textProblem(
                    LayoutProblem::Kind::TextDoesNotFit, nameOf(*line->widget), windowRect(*line->widget, window),
                    QStringLiteral("a line cut at the %1 of %2, which shows whole lines").arg(where, areaName)));
            }
        }
    }
    // What lies above the view is what the person scrolled past: they know
    // it is there.
    const QScrollBar* bar = area.verticalScrollBar();
    if (bar && bar->isVisible() && bar->maximum() > bar->minimum()) return;
    if (const auto* list = qobject_cast<const CustomScrollView*>(&area); list && list->showsScrollCue()) return;
    const auto hidden =
        std::find_if(pieces.begin(), pieces.end(), [&](const Piece& piece) { return piece.bottom > foot + slack; });
    if (hidden == pieces.end() || cutAt(foot, false)) return;
    const QString what =
        hidden->text ? QStringLiteral("\"%1\"").arg(excerpt(textOf(*hidden->widget))) : nameOf(*hidden->widget);
    report.problems.push_back(
        textProblem(LayoutProblem::Kind::NoScrollCue, areaName, windowRect(area, window),
                    QStringLiteral("%1 hidden below with no scroll bar and nothing cut at the foot").arg(what)));
}

// The scroll areas of the window and its popups, outermost first.
std::vector<QScrollArea*> scrollAreas(const QWidget& window)
{
    std::vector<QScrollArea*> areas;
    for (QScrollArea* area : window.findChildren<QScrollArea*>()) {
        if (area->widget() && isSeen(*area) && area->viewport()->isVisible()) areas.push_back(area);
    }
    return areas;
}

// Moves the content of `area` to show it from `offset` down, as scrolling
// there would, without the scroll bar (and whatever listens to it).
void placeContent(QScrollArea& area, int offset)
{
    QWidget* content = area.widget();
    content->move(content->x(), -offset);
}

// The offsets that show `area`'s whole content a viewport at a time.
std::vector<int> scrollOffsets(const QScrollArea& area)
{
    const int viewport = std::max(1, area.viewport()->height());
    const int range = std::max(0, area.widget()->height() - viewport);
    std::vector<int> offsets;
    for (int offset = 0; offset < range; offset += viewport) offsets.push_back(offset);
    offsets.push_back(range);
    return offsets;
}

// The lines of a text, top and bottom (exclusive) in its own coordinates:
// a plain wrapping label's own lines, else lines of its font's spacing.
std::vector<std::pair<int, int>> textLines(const QLabel& label)
{
    const auto* wrapping = qobject_cast<const WrapLabel*>(&label);
    if (wrapping && wrapping->wordWrap() && wrapping->textFormat() == Qt::PlainText) return wrapping->lineSpans();
    std::vector<std::pair<int, int>> lines;
    const int spacing = std::max(1, QFontMetrics(label.font()).lineSpacing());
    const QRect room = label.contentsRect();
    for (int top = room.top(); top + spacing <= room.bottom() + 1 + slack; top += spacing) {
        lines.emplace_back(top, top + spacing);
    }
    return lines;
}

// A column of text a person reads from its top (markWholeLines: a header's
// title and description), as it shows at rest, at its top: the start of its
// longest text, at least two lines of it (all of a shorter one), and every
// link it holds whole; a link scrolled away or a description behind a sliver
// of a view asks a person to find what the screen should show.
void checkColumnAtRest(QScrollArea& area, const QWidget& window, LayoutReport& report)
{
    QWidget* content = area.widget();
    const QWidget* port = area.viewport();
    const QPoint standing = content->pos();
    placeContent(area, 0);
    const QRect view(QPoint(0, 0), port->size());
    const QString areaName = nameOf(area);
    const QLabel* longest = nullptr;
    qsizetype longestSize = 0;
    for (const QLabel* label : content->findChildren<QLabel*>()) {
        if (!isSeen(*label) || label->text().isEmpty() || !label->pixmap().isNull()) continue;
        const QRect rect(label->mapTo(port, QPoint(0, 0)), label->size());
        if (takesTaps(*label) && qobject_cast<const LinksRow*>(label->parentWidget())) {
            if (!view.contains(rect)) {
                report.problems.push_back(textProblem(
                    LayoutProblem::Kind::HiddenControl, nameOf(*label), windowRect(*label, window),
                    QStringLiteral("\"%1\" out of sight at rest in %2").arg(excerpt(label->text()), areaName)));
            }
            continue;
        }
        const qsizetype size = textOf(*label).size();
        if (size > longestSize) {
            longest = label;
            longestSize = size;
        }
    }
    if (longest) {
        const std::vector<std::pair<int, int>> lines = textLines(*longest);
        const int top = longest->mapTo(port, QPoint(0, 0)).y();
        const auto shown = std::count_if(lines.begin(), lines.end(), [&](const std::pair<int, int>& line) {
            return top + line.first >= -slack && top + line.second <= view.height() + slack;
        });
        const auto needed = std::min<qsizetype>(2, qsizetype(lines.size()));
        if (shown < needed) {
            report.problems.push_back(textProblem(LayoutProblem::Kind::TextDoesNotFit, nameOf(*longest),
                                                  windowRect(*longest, window),
                                                  QStringLiteral("\"%1\" shows %2 of its lines at rest in %3, needs %4")
                                                      .arg(excerpt(textOf(*longest)))
                                                      .arg(shown)
                                                      .arg(areaName)
                                                      .arg(needed)));
        }
    }
    content->move(standing);
}

// Brings `area`'s viewport into the view of every scroll area around it;
// answers the contents moved and where they stood.
std::vector<std::pair<QWidget*, QPoint>> revealViewport(const QScrollArea& area)
{
    std::vector<std::pair<QWidget*, QPoint>> moved;
    std::vector<QScrollArea*> outers;
    for (QWidget* parent = area.parentWidget(); parent && !parent->isWindow(); parent = parent->parentWidget()) {
        if (auto* outer = qobject_cast<QScrollArea*>(parent)) {
            if (outer->widget() && outer->widget()->isAncestorOf(&area)) outers.insert(outers.begin(), outer);
        }
    }
    for (QScrollArea* outer : outers) {
        QWidget* content = outer->widget();
        const int top = area.mapTo(content, QPoint(0, 0)).y();
        const int range = std::max(0, content->height() - outer->viewport()->height());
        moved.emplace_back(content, content->pos());
        placeContent(*outer, std::clamp(top, 0, range));
    }
    return moved;
}

}  // namespace

const char* layoutProblemKindText(LayoutProblem::Kind kind)
{
    switch (kind) {
    case LayoutProblem::Kind::PastWindowEdge: return "past-edge";
    case LayoutProblem::Kind::TextDoesNotFit: return "text-does-not-fit";
    case LayoutProblem::Kind::Clipped: return "clipped";
    case LayoutProblem::Kind::TextCut: return "text-cut";
    case LayoutProblem::Kind::TextTooSmall: return "text-too-small";
    case LayoutProblem::Kind::LowContrast: return "low-contrast";
    case LayoutProblem::Kind::Overlap: return "overlap";
    case LayoutProblem::Kind::HiddenControl: return "hidden-control";
    case LayoutProblem::Kind::NoScrollCue: return "no-scroll-cue";
    }
    return "";
}

namespace {

std::string rectText(const QRect& rect)
{
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
           std::to_string(rect.height());
}

}  // namespace

std::string describe(const LayoutProblem& problem)
{
    std::string text = std::string(layoutProblemKindText(problem.kind)) + " " + problem.widget.toStdString() + " " +
                       rectText(problem.rect);
    if (problem.kind == LayoutProblem::Kind::Overlap) {
        text += " with " + problem.other.toStdString() + " " + rectText(problem.otherRect);
    }
    if (!problem.detail.isEmpty()) text += " (" + problem.detail.toStdString() + ")";
    return text;
}

std::string LayoutReport::line() const
{
    if (problems.empty()) return "layout: ok";
    std::string line =
        "layout: " + std::to_string(problems.size()) + (problems.size() == 1 ? " problem: " : " problems: ");
    for (std::size_t i = 0; i < problems.size(); ++i) {
        if (i > 0) line += "; ";
        line += describe(problems[i]);
    }
    return line;
}

std::string LayoutReport::summary() const
{
    if (problems.empty()) return "layout: ok";
    if (problems.size() == 1) return "layout: 1 problem: " + describe(problems.front());
    return "layout: " + std::to_string(problems.size()) + " problems, first: " + describe(problems.front());
}

void markWholeLines(QAbstractScrollArea& area)
{
    area.setProperty(wholeLinesProperty, true);
}

void markShortOfRoomAtRest(QWidget& view, bool shortOfRoom)
{
    view.setProperty(shortOfRoomProperty, shortOfRoom);
}

LayoutReport checkLayout(const QWidget& window)
{
    LayoutReport report;
    checkWidgets(window, window, report);
    // Popups the window owns (a picker open under its button) are part of
    // what the person sees.
    for (QWidget* popup : window.findChildren<QWidget*>()) {
        if (popup->isWindow() && popup->windowType() == Qt::Popup && popup->isVisible()) {
            checkWidgets(*popup, window, report);
        }
    }

    std::set<ProblemKey> found;
    checkOverlaps(window, report, found);
    // What each scroll area shows as it rests, before the check moves them.
    for (QScrollArea* area : scrollAreas(const_cast<QWidget&>(window))) {
        if (area->window() != &window && area->window()->windowType() != Qt::Popup) continue;
        if (clippedRect(*area->viewport(), window, false).isEmpty()) continue;
        checkScrollView(*area, window, report);
        if (area->property(wholeLinesProperty).toBool() && !isInCollapsedHeader(*area) && !isShortOfRoomAtRest(*area)) {
            checkColumnAtRest(*area, window, report);
        }
    }
    // What lies below the fold, one scroll area at a time.
    auto& nonConstWindow = const_cast<QWidget&>(window);
    for (QScrollArea* area : scrollAreas(nonConstWindow)) {
        if (area->window() != &window && area->window()->windowType() != Qt::Popup) continue;
        QWidget* content = area->widget();
        const std::vector<std::pair<QWidget*, QPoint>> moved = revealViewport(*area);
        const QPoint standing = content->pos();
        for (const int offset : scrollOffsets(*area)) {
            placeContent(*area, offset);
            checkOverlaps(window, report, found);
        }
        content->move(standing);
        for (auto at = moved.rbegin(); at != moved.rend(); ++at) at->first->move(at->second);
    }
    return report;
}

}  // namespace vardenix::components
