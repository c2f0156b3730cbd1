#include "components/CustomButton.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <cmath>

#include "utils/ViewStyling.h"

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
    return utils::scaledFont(titleFont(), scale, minimumTitleScale);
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
    return utils::largestFittingScale(titleFont(), minimumTitleScale, [&](const QFont& font) {
        return QFontMetrics(font).horizontalAdvance(text()) <= room;
    });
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
