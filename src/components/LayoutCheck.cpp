#include "components/LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <optional>

#include "components/CustomButton.h"
#include "components/CustomSwitch.h"
#include "components/HistoryTable.h"
#include "components/LinkGestureRecognizer.h"
#include "components/TapGestureRecognizer.h"
#include "components/WrapLabel.h"

namespace vardenix::components {

namespace {

// Rounding of fractional font metrics against whole-pixel rectangles.
constexpr int slack = 1;

QRect windowRect(const QWidget& widget, const QWidget& window)
{
    return {widget.mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), widget.size()};
}

bool isTransparent(const QWidget& widget)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget.graphicsEffect());
    return effect && effect->isEnabled() && effect->opacity() <= 0.0;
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
    for (const QWidget* parent = widget.parentWidget(); parent; parent = parent->parentWidget()) {
        if (!parent->objectName().isEmpty()) return name + QStringLiteral(" in ") + parent->objectName();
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
    if (const auto* custom = qobject_cast<const CustomButton*>(&button)) shown = custom->shownText();
    QRect room = button.contentsRect();
    if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = shown;
        room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
    }
    const QFontMetrics metrics(button.font());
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

void checkText(const QWidget& widget, const TextNeed& text, const QRect& visibleRoom, const QWidget& window,
               LayoutReport& report)
{
    const bool tooWide = text.need.width() > text.room.width() + slack;
    const bool tooTall = text.need.height() > text.room.height() + slack;
    // The room a parent cuts away is lost too, unless it can be scrolled to.
    const bool cut = visibleRoom.width() + slack < std::min(text.need.width(), text.room.width()) ||
                     visibleRoom.height() + slack < std::min(text.need.height(), text.room.height());
    if (!tooWide && !tooTall && !cut) return;
    LayoutProblem problem;
    problem.kind = LayoutProblem::Kind::TextDoesNotFit;
    problem.widget = nameOf(widget);
    problem.rect = windowRect(widget, window);
    problem.detail =
        QStringLiteral("\"%1\" needs %2x%3").arg(excerpt(text.text)).arg(text.need.width()).arg(text.need.height());
    report.problems.push_back(problem);
}

void checkTabs(const QTabBar& tabs, const QWidget& window, LayoutReport& report)
{
    const QFontMetrics metrics(tabs.font());
    for (int i = 0; i < tabs.count(); ++i) {
        const QRect tab = tabs.tabRect(i);
        const QString text = tabs.tabText(i);
        if (text.isEmpty()) continue;
        const bool elides = tabs.elideMode() != Qt::ElideNone;
        const QSize need(metrics.horizontalAdvance(text), singleLineHeight(metrics, text, Qt::AlignVCenter));
        if ((!elides && need.width() > tab.width() + slack) || need.height() > tab.height() + slack) {
            LayoutProblem problem;
            problem.kind = LayoutProblem::Kind::TextDoesNotFit;
            problem.widget = nameOf(tabs) + QStringLiteral(" tab %1").arg(i);
            problem.rect = tab.translated(windowRect(tabs, window).topLeft());
            problem.detail =
                QStringLiteral("\"%1\" needs %2x%3").arg(excerpt(text)).arg(need.width()).arg(need.height());
            report.problems.push_back(problem);
        }
    }
}

struct Seen {
    const QWidget* widget;
    QRect rect;
    QRect visible;
};

bool holds(const QWidget& outer, const QWidget& inner)
{
    return outer.isAncestorOf(&inner);
}

void checkWindow(const QWidget& top, const QWidget& window, LayoutReport& report, std::vector<Seen>& interactive)
{
    std::vector<const QWidget*> widgets{&top};
    for (QWidget* child : top.findChildren<QWidget*>()) {
        if (child->window() == &top) widgets.push_back(child);
    }
    std::vector<const QWidget*> pastWidth;
    const int width = window.width();
    for (const QWidget* widget : widgets) {
        if (!isSeen(*widget)) continue;
        const QRect rect = windowRect(*widget, window);
        const QRect visible = clippedRect(*widget, window, false);
        if (visible.isEmpty()) continue;

        if (rect.left() < 0 || rect.right() >= width) {
            const bool parentReported = std::any_of(pastWidth.begin(), pastWidth.end(),
                                                    [&](const QWidget* outer) { return holds(*outer, *widget); });
            if (!parentReported) {
                LayoutProblem problem;
                problem.kind = LayoutProblem::Kind::PastWindowWidth;
                problem.widget = nameOf(*widget);
                problem.rect = rect;
                report.problems.push_back(problem);
            }
            pastWidth.push_back(widget);
        }

        const QRect room = clippedRect(*widget, window, true).translated(-rect.topLeft());
        std::optional<TextNeed> text;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            text = labelNeed(*label);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            text = buttonNeed(*button);
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
            text = lineEditNeed(*edit);
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
            checkTabs(*tabs, window, report);
        }
        if (text) checkText(*widget, *text, room.intersected(text->room), window, report);

        if (isInteractive(*widget)) interactive.push_back({widget, rect, visible});
    }
}

}  // namespace

const char* layoutProblemKindText(LayoutProblem::Kind kind)
{
    switch (kind) {
    case LayoutProblem::Kind::PastWindowWidth: return "past-width";
    case LayoutProblem::Kind::TextDoesNotFit: return "text-does-not-fit";
    case LayoutProblem::Kind::Overlap: return "overlap";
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

LayoutReport checkLayout(const QWidget& window)
{
    LayoutReport report;
    std::vector<Seen> interactive;
    checkWindow(window, window, report, interactive);
    // Popups the window owns (a picker open under its button) are part of
    // what the person sees.
    for (QWidget* popup : window.findChildren<QWidget*>()) {
        if (popup->isWindow() && popup->windowType() == Qt::Popup && popup->isVisible()) {
            checkWindow(*popup, window, report, interactive);
        }
    }

    for (std::size_t i = 0; i < interactive.size(); ++i) {
        for (std::size_t j = i + 1; j < interactive.size(); ++j) {
            const Seen& a = interactive[i];
            const Seen& b = interactive[j];
            if (holds(*a.widget, *b.widget) || holds(*b.widget, *a.widget)) continue;
            if (a.widget->window() != b.widget->window()) continue;
            if (!a.visible.intersects(b.visible)) continue;
            LayoutProblem problem;
            problem.kind = LayoutProblem::Kind::Overlap;
            problem.widget = nameOf(*a.widget);
            problem.rect = a.rect;
            problem.other = nameOf(*b.widget);
            problem.otherRect = b.rect;
            report.problems.push_back(problem);
        }
    }
    return report;
}

}  // namespace vardenix::components
