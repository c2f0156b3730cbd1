/*
 * Answers questions about the TCF cards: which card encloses a widget, whether a card is open and
 * which switches it carries. TCFSecondLayerCards fills the part pointers as a friend; until it
 * does, a card reports itself closed and without switches. Nothing here opens a card: a tap only
 * leaves SecondLayerCard as a signal.
 */
#include "containers/TCF/SecondLayerCard.h"

#include "components/TapGestureRecognizer.h"

namespace vardenix::containers {

namespace {

template <class CardType>
CardType* enclosing(const QWidget* part)
{
    // Starts at the parent, so a card passed in never finds itself.
    for (QWidget* view = part ? part->parentWidget() : nullptr; view; view = view->parentWidget()) {
        if (auto* card = qobject_cast<CardType*>(view)) return card;
    }
    return nullptr;
}

}  // namespace

RoundedCard::RoundedCard(QWidget* parent) : components::Card(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
    setCornerRadius(defaultCornerRadius);
}

CollapsedContainer::CollapsedContainer(QWidget* parent) : QWidget(parent) {}

SecondLayerCard::SecondLayerCard(Kind kind, QWidget* parent) : RoundedCard(parent), kind_(kind)
{
    // A tap anywhere on the card that no control of it takes.
    connect(new components::TapGestureRecognizer(this), &components::TapGestureRecognizer::tapped, this,
            [this] { emit tapped(this); });
}

CollapsedContainer* SecondLayerCard::detailView() const
{
    if (!detailView_ && makeDetail_) {
        detailView_ = makeDetail_();
        // Dropping the factory makes this a one-time build, even if it returned null.
        makeDetail_ = nullptr;
    }
    return detailView_;
}

bool SecondLayerCard::isExpanded() const
{
    // Reads the member, since detailView() would build the details. isHidden() keeps an open card
    // open while its pane is hidden.
    return detailView_ && !detailView_->isHidden();
}

int SecondLayerCard::switches() const
{
    // Both switches give 1 | 2 = 3, the highest of the four shapes.
    return (consentSwitch_ ? ConsentSwitch : NoSwitch) | (legIntSwitch_ ? LegIntSwitch : NoSwitch);
}

int SecondLayerCard::switchesOf(const services::tcf::interfaces::TCFVendor& vendor)
{
    return (vendor.showConsentToggle ? ConsentSwitch : NoSwitch) |
           (vendor.showLegitimateInterestConsentToggle ? LegIntSwitch : NoSwitch);
}

SecondLayerCard* SecondLayerCard::of(const QWidget* part)
{
    return enclosing<SecondLayerCard>(part);
}

CategoryCard::CategoryCard(QWidget* parent) : RoundedCard(parent) {}

bool CategoryCard::isExpanded() const
{
    return serviceList_ && !serviceList_->isHidden();
}

CategoryCard* CategoryCard::of(const QWidget* part)
{
    return enclosing<CategoryCard>(part);
}

VendorCard::VendorCard(QWidget* parent) : RoundedCard(parent) {}

bool VendorCard::isExpanded() const
{
    return detailView_ && !detailView_->isHidden();
}

VendorCard* VendorCard::of(const QWidget* part)
{
    return enclosing<VendorCard>(part);
}

}  // namespace vardenix::containers
