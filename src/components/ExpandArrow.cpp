#include "components/ExpandArrow.h"

#include <QAccessible>
#include <QPainter>
#include <numbers>

#include "components/Accessibility.h"

namespace vardenix::components {

ExpandArrow::ExpandArrow(const QPixmap& icon, QWidget* parent) : QLabel(parent), icon_(icon)
{
    setFixedSize(16, 16);
    setAlignment(Qt::AlignCenter);
    // A keyboard stop whose Space/Enter taps it as a finger does, which
    // reaches whatever takes the arrow's taps (its own recognizer or its card's).
    makeTappable(*this, QAccessible::Button);
}

void ExpandArrow::setRotation(double radians)
{
    if (radians == rotation_) return;
    const bool wasTurned = isTurned();
    rotation_ = radians;
    update();
    if (isTurned() != wasTurned) {
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void ExpandArrow::setTurned(bool turned)
{
    setRotation(turned ? std::numbers::pi : 0.0);
}

void ExpandArrow::paintEvent(QPaintEvent* /*event*/)
{
    if (icon_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(rotation_ * 180.0 / std::numbers::pi);
    // Centred at its own size, as a centred image view draws it.
    const QSizeF size = icon_.deviceIndependentSize();
    painter.drawPixmap(QPointF(-size.width() / 2.0, -size.height() / 2.0), icon_);
}

}  // namespace vardenix::components
