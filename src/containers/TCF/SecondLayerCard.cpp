#include "containers/TCF/SecondLayerCard.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace vardenix::containers {

namespace {

template <class CardType>
CardType* enclosing(const QWidget* part)
{
    for (QWidget* view = part ? part->parentWidget() : nullptr; view; view = view->parentWidget()) {
        if (auto* card = qobject_cast<CardType*>(view)) return card;
    }
    return nullptr;
}

void paintRounded(QWidget& view, const QColor& color)
{
    if (!color.isValid()) return;
    QPainter painter(&view);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(view.rect()), 5.0, 5.0);
}

}  // namespace

CollapsedContainer::CollapsedContainer(QWidget* parent) : QWidget(parent) {}

SecondLayerCard::SecondLayerCard(Kind kind, QWidget* parent) : QFrame(parent), kind_(kind) {}

void SecondLayerCard::setBackground(const QColor& color)
{
    background_ = color;
    update();
}

void SecondLayerCard::paintEvent(QPaintEvent*)
{
    paintRounded(*this, background_);
}

bool SecondLayerCard::isExpanded() const
{
    return detailView_ && !detailView_->isHidden();
}

SecondLayerCard* SecondLayerCard::of(const QWidget* part)
{
    return enclosing<SecondLayerCard>(part);
}

void SecondLayerCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void SecondLayerCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_) return QFrame::mouseReleaseEvent(event);
    pressed_ = false;
    event->accept();
    if (rect().contains(event->position().toPoint())) emit tapped(this);
}

CategoryCard::CategoryCard(QWidget* parent) : components::Card(parent)
{
    // Painted here, not by a style sheet.
    setAttribute(Qt::WA_StyledBackground, false);
}

void CategoryCard::setBackground(const QColor& color)
{
    background_ = color;
    update();
}

void CategoryCard::paintEvent(QPaintEvent*)
{
    paintRounded(*this, background_);
}

bool CategoryCard::isExpanded() const
{
    return serviceList_ && !serviceList_->isHidden();
}

CategoryCard* CategoryCard::of(const QWidget* part)
{
    return enclosing<CategoryCard>(part);
}

VendorCard::VendorCard(QWidget* parent) : components::Card(parent)
{
    // Painted here, not by a style sheet.
    setAttribute(Qt::WA_StyledBackground, false);
}

void VendorCard::setBackground(const QColor& color)
{
    background_ = color;
    update();
}

void VendorCard::paintEvent(QPaintEvent*)
{
    paintRounded(*this, background_);
}

bool VendorCard::isExpanded() const
{
    return detailView_ && !detailView_->isHidden();
}

VendorCard* VendorCard::of(const QWidget* part)
{
    return enclosing<VendorCard>(part);
}

}  // namespace vardenix::containers
