#include "components/Card.h"

#include <QPainter>

namespace vardenix::components {

Card::Card(QWidget* parent) : QFrame(parent)
{
    // Lets a style sheet's background and border radius paint the card.
    setAttribute(Qt::WA_StyledBackground, true);
}

void Card::setBackground(const QColor& color)
{
    background_ = color;
    update();
}

void Card::setCornerRadius(double radius)
{
    cornerRadius_ = radius > 0 ? radius : 0;
    update();
}

void Card::paintEvent(QPaintEvent* event)
{
    if (background_.isValid()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background_);
        painter.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    }
    QFrame::paintEvent(event);
}

}  // namespace vardenix::components
