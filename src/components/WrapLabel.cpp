#include "components/WrapLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

#include "components/TextMeasureCache.h"

namespace vardenix::components {

namespace {

// Narrower than a few characters, a wrapped text is unreadable.
constexpr int minimumCharacters = 6;

// Lays `text` out at `width`, line under line from the top; answers the
// widest line and the total height.
QSizeF layOut(QTextLayout& layout, int width)
{
    QTextOption option = layout.textOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(layout.font());
    qreal height = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, std::max(height, metrics.height())};
}

// Joins the characters on either side without a width of its own.
constexpr char16_t wordJoiner = 0x2060;

// A text laid out in a font, shared by every label that shows it: shaping a
// text costs far more than anything else a label does, and a label's text is
// measured at two or three widths and painted in every frame it is in sight.
struct LaidText {
    std::unique_ptr<QTextLayout> layout;
    // The width it was laid out at.
    int width = -1;
    // Its widest line and its lines' height.
    QSizeF size;
    // One line that fits `width`: the same line at any width it fits.
    bool oneLine = false;
};

// `text` in `font` laid out at `width` as the labels wrap it, for drawing
// with `horizontal` alignment (a left-aligned line is drawn the same
// whatever width it was laid out at).
const LaidText& laidText(const QString& text, const QFont& font, int width, Qt::Alignment horizontal)
{
    static TextMeasureCache<LaidText> cache(512);
    const auto make = [&] {
        auto layout = std::make_unique<QTextLayout>(wrappingText(text), font);
        // Keeps the shaped glyphs past endLayout: without it every paint of
        // the label shapes its text again.
        layout->setCacheEnabled(true);
        return LaidText{std::move(layout), -1, {}, false};
    };
    LaidText* found = &cache.get({text, font, {}}, make);
    // A text that fits one line keeps it for every width it fits (a label
    // is measured narrower, even at no width, before it gets its own); the
    // narrower widths are laid out beside it.
    if (found->oneLine && width < found->size.width()) found = &cache.get({text, font, {1}}, make);
    LaidText& laid = *found;
    const bool leftAligned = !(horizontal & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify));
    const bool same = laid.width == width || (leftAligned && laid.oneLine && laid.size.width() <= width);
    if (!same) {
        laid.size = layOut(*laid.layout, width);
        laid.width = width;
        laid.oneLine = laid.layout->lineCount() == 1 && laid.size.width() <= width;
    }
    QTextOption option = laid.layout->textOption();
    option.setAlignment(horizontal);
    laid.layout->setTextOption(option);
    return laid;
}

}  // namespace

QString wrappingText(const QString& text)
{
    QString laidOut;
    laidOut.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        laidOut += c == QLatin1Char('\n') ? QChar(QChar::LineSeparator) : c;
        if (c == QLatin1Char('/') && i > 0 && i + 1 < text.size() && text[i - 1].isLetter() && text[i + 1].isLetter()) {
            laidOut += QChar(wordJoiner);
        }
    }
    return laidOut;
}

QString withoutWrappingMarks(QString laidOut)
{
    laidOut.remove(QChar(wordJoiner));
    laidOut.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    return laidOut;
}

WrapLabel::WrapLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : WrapLabel(parent)
{
    setText(text);
}

QSize WrapLabel::textSize(const QFont& font, const QString& text, int width)
{
    const QSizeF size = laidText(text, font, width, Qt::AlignLeft).size;
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

bool WrapLabel::wrapsItself() const
{
    return textFormat() == Qt::PlainText && wordWrap() && pixmap().isNull();
}

QMargins WrapLabel::textMargins() const
{
    const int inset = margin();
    return contentsMargins() + QMargins(inset, inset, inset, inset);
}

bool WrapLabel::hasHeightForWidth() const
{
    return wrapsItself() || QLabel::hasHeightForWidth();
}

int WrapLabel::heightForWidth(int width) const
{
    if (!wrapsItself()) return QLabel::heightForWidth(width);
    const QMargins margins = textMargins();
    const int textWidth = width - margins.left() - margins.right();
    // Layouts ask the same few widths again and again; a text laid out
    // anew on each question makes every layout pass over a long screen slow.
    if (cachedText_ != text() || cachedFont_ != font()) {
        cachedText_ = text();
        cachedFont_ = font();
        cachedHeights_.clear();
    }
    for (const auto& [cachedWidth, height] : cachedHeights_) {
        if (cachedWidth == textWidth) return height + margins.top() + margins.bottom();
    }
    const int height = textSize(font(), text(), textWidth).height();
    if (cachedHeights_.size() >= 4) cachedHeights_.erase(cachedHeights_.begin());
    cachedHeights_.emplace_back(textWidth, height);
    return height + margins.top() + margins.bottom();
}

QSize WrapLabel::sizeHint() const
{
    if (!wrapsItself()) return QLabel::sizeHint();
    // QLabel's hint lays the text out four or five times; many labels show
    // the same text (a switch's caption on every card of a list).
    ensurePolished();
    const QMargins margins = contentsMargins();
    static TextMeasureCache<QSize> hints(1024);
    QSize hint = hints.get({text(),
                            font(),
                            {margin(), indent(), static_cast<int>(alignment()), frameWidth(), margins.left(),
                             margins.top(), margins.right(), margins.bottom(), minimumWidth(), maximumWidth()}},
                           [this] { return QLabel::sizeHint(); });
    hint.setHeight(heightForWidth(hint.width()));
    return hint;
}

QSize WrapLabel::minimumSizeHint() const
{
    if (!wrapsItself()) return QLabel::minimumSizeHint();
    const QMargins margins = textMargins();
    const QFontMetrics metrics(font());
    const int width =
        std::min(sizeHint().width(), metrics.averageCharWidth() * minimumCharacters + margins.left() + margins.right());
    return {width, metrics.height() + margins.top() + margins.bottom()};
}

void WrapLabel::paintEvent(QPaintEvent* event)
{
    if (!wrapsItself()) {
        QLabel::paintEvent(event);
        return;
    }
    const QRect room = textRoom();
    const LaidText& laid = laidText(text(), font(), room.width(), shownAlignment());
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    laid.layout->draw(&painter, QPointF(room.left(), textTop(room, laid.size.height())));
}

QRect WrapLabel::textRoom() const
{
    return contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
}

Qt::Alignment WrapLabel::shownAlignment() const
{
    return QStyle::visualAlignment(layoutDirection(), alignment() & Qt::AlignHorizontal_Mask);
}

qreal WrapLabel::textTop(const QRect& room, qreal textHeight) const
{
    if (alignment() & Qt::AlignBottom) return room.bottom() + 1 - textHeight;
    if (alignment() & Qt::AlignVCenter) return room.top() + (room.height() - textHeight) / 2;
    return room.top();
}

std::vector<std::pair<int, int>> WrapLabel::lineSpans() const
{
    std::vector<std::pair<int, int>> spans;
    if (text().isEmpty()) return spans;
    const QRect room = textRoom();
    if (!wrapsItself()) {
        spans.emplace_back(room.top(), room.bottom() + 1);
        return spans;
    }
    const LaidText& laid = laidText(text(), font(), room.width(), shownAlignment());
    const qreal top = textTop(room, laid.size.height());
    for (int i = 0; i < laid.layout->lineCount(); ++i) {
        const QTextLine line = laid.layout->lineAt(i);
        spans.emplace_back(static_cast<int>(std::floor(top + line.y())),
                           static_cast<int>(std::ceil(top + line.y() + line.height())));
    }
    return spans;
}

int WrapLabel::heightOfLines(int width, int lines) const
{
    const QMargins margins = textMargins();
    if (!wrapsItself() || text().isEmpty()) return heightForWidth(width);
    const int textWidth = width - margins.left() - margins.right();
    const LaidText& laid = laidText(text(), font(), textWidth, Qt::AlignLeft);
    const int shown = std::min(std::max(lines, 1), laid.layout->lineCount());
    if (shown <= 0) return heightForWidth(width);
    const QTextLine last = laid.layout->lineAt(shown - 1);
    return margins.top() + static_cast<int>(std::ceil(last.y() + last.height()));
}

}  // namespace vardenix::components

namespace vardenix::components {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : ElidedLabel(parent)
{
    setText(text);
}

QRect ElidedLabel::textRoom() const
{
    return contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
}

QString ElidedLabel::shownText() const
{
    return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textRoom().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize whole = QLabel::minimumSizeHint();
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int few = metrics.averageCharWidth() * minimumCharacters + margins.left() + margins.right() + 2 * margin();
    return {std::min(whole.width(), few), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const Qt::Alignment aligned = QStyle::visualAlignment(layoutDirection(), alignment());
    painter.drawText(textRoom(), int(aligned) | Qt::TextSingleLine, shownText());
}

}  // namespace vardenix::components
