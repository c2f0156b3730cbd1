#include "components/CustomButton.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <cmath>

namespace vardenix::components {

CustomButton::CustomButton(QWidget* parent) : QPushButton(parent) {}

void CustomButton::setAccessibilityIdentifier(const QString& identifier)
{
    if (identifier.isNull()) return;
    identifier_ = identifier;
    setObjectName(identifier);
}

QRect CustomButton::titleRoom() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
}

QString CustomButton::shownText() const
{
    return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, std::max(0, titleRoom().width()));
}

void CustomButton::setTitleFont(const QFont& font)
{
    titleFont_ = font;
    setTitleScale(titleScale_);
}

QFont CustomButton::titleFont() const
{
    return titleFont_ ? *titleFont_ : font();
}

QFont CustomButton::titleFontAt(double scale) const
{
    QFont scaled = titleFont();
    scale = std::clamp(scale, minimumTitleScale, 1.0);
    if (scaled.pixelSize() > 0) {
        // Whole pixels, never below half the design size.
        const int size = scaled.pixelSize();
        const int least = static_cast<int>(std::ceil(size * minimumTitleScale - 1e-9));
        scaled.setPixelSize(std::max({1, least, static_cast<int>(std::floor(size * scale + 1e-9))}));
    } else if (scaled.pointSizeF() > 0) {
        scaled.setPointSizeF(scaled.pointSizeF() * scale);
    }
    return scaled;
}

void CustomButton::setTitleScale(double scale)
{
    titleScale_ = std::clamp(scale, minimumTitleScale, 1.0);
    const QFont scaled = titleFontAt(titleScale_);
    if (font() != scaled) setFont(scaled);
}

double CustomButton::fittingScale() const
{
    const int room = titleRoom().width();
    const QFont full = titleFont();
    const auto fits = [&](double scale) { return QFontMetrics(titleFontAt(scale)).horizontalAdvance(text()) <= room; };
    if (fits(1.0)) return 1.0;
    if (full.pixelSize() > 0) {
        // Whole pixels, from the design size down.
        const int size = full.pixelSize();
        for (int pixels = size - 1; pixels >= 1; --pixels) {
            const double scale = static_cast<double>(pixels) / size;
            if (scale < minimumTitleScale) break;
            if (fits(scale)) return scale;
        }
        return minimumTitleScale;
    }
    // Point sizes: a fine search between half and whole.
    double low = minimumTitleScale;
    double high = 1.0;
    if (!fits(low)) return low;
    for (int step = 0; step < 20; ++step) {
        const double middle = (low + high) / 2;
        (fits(middle) ? low : high) = middle;
    }
    return low;
}

void CustomButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace vardenix::components
