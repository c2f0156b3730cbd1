#include "components/WrapLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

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

QString layoutText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return shown;
}

}  // namespace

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
    QTextLayout layout(layoutText(text), font);
    const QSizeF size = layOut(layout, width);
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
    QSize hint = QLabel::sizeHint();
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
    const QRect room = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    QTextLayout layout(layoutText(text()), font());
    QTextOption option;
    option.setAlignment(QStyle::visualAlignment(layoutDirection(), alignment() & Qt::AlignHorizontal_Mask));
    layout.setTextOption(option);
    const QSizeF size = layOut(layout, room.width());
    qreal top = room.top();
    if (alignment() & Qt::AlignBottom) {
        top = room.bottom() + 1 - size.height();
    } else if (alignment() & Qt::AlignVCenter) {
        top = room.top() + (room.height() - size.height()) / 2;
    }
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, QPointF(room.left(), top));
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
