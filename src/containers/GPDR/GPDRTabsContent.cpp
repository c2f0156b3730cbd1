/*
 * Builds the two-tab pane and keeps its switches, the pending decisions and the visible tab
 * consistent. The constructor makes the tab row and the categories tab; servicesTab() builds the
 * other tab on first use. Both scroll views share one grid cell, so showTab picks one by
 * visibility. Flips in either tab arrive at handleSwitch, which moves the matching switches on
 * views already built and passes the new value to recordDecision. That compares it with
 * snapshotStatus_, filled once in the constructor, and edits the list the environment points to.
 */
#include "containers/GPDR/GPDRTabsContent.h"

#include <QGridLayout>
#include <algorithm>

#include "components/Accessibility.h"
#include "models/Theme.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::containers {

using components::CustomSwitch;
using components::SwitchKind;
using services::settings::Category;
using services::settings::Service;

GPDRTabsContent::GPDRTabsContent(GPDREnvironment environment, const models::ViewData& data)
    : environment_(std::move(environment)), data_(data), topConstraint_(std::make_shared<components::TopConstraint>())
{
    // A service listed under several categories keeps the status of its first listing: try_emplace
    // leaves an existing entry alone.
    for (const Category& category : data_.categories) {
        for (const Service& service : category.services)
            snapshotStatus_.try_emplace(service.id, service.consent.status);
    }
    // The environment must carry a state: it is dereferenced here and again in updateUI.
    utils::ScreenState& state = *environment_.state;
    const auto& tabs = gpdrtab::gdprSettings(state).secondLayer.tabs;
    tabRow_ = new components::TabRow(state, {tabs.categories.label, tabs.services.label});
    connect(tabRow_, &components::TabRow::currentChanged, this, &GPDRTabsContent::segmentedControlAction);

    scrollViewContainer_ = new QWidget;
    scrollViewContainer_->setObjectName(QStringLiteral("scrollViewContainer"));
    utils::setBackgroundColor(*scrollViewContainer_, state.theme().brandQuaternaryColor);
    auto* layers = new QGridLayout(scrollViewContainer_);
    layers->setContentsMargins(0, 0, 0, 0);

    categoriesTab_ = std::make_unique<GPDRCategoriesTab>(environment_, data_, topConstraint_, scrollViewContainer_);
    layers->addWidget(categoriesTab_->scrollView(), 0, 0);
    connect(categoriesTab_.get(), &GPDRCategoriesTab::switchToggled, this, &GPDRTabsContent::handleSwitch);
    connect(categoriesTab_.get(), &GPDRCategoriesTab::infoTapped, this,
            [this](const QString& serviceId) { handleClickInfo(serviceId.toStdString()); });
}

GPDRTabsContent::~GPDRTabsContent()
{
    // The tabs' cards live in the container's scroll views.
    servicesTab_.reset();
    categoriesTab_.reset();
    // Both are QPointers: a view already deleted by its Qt parent reads as null here, and deleting
    // null does nothing.
    delete tabRow_.data();
    delete scrollViewContainer_.data();
}

GPDRServicesTab& GPDRTabsContent::servicesTab() const
{
    if (!servicesTab_) {
        auto* self = const_cast<GPDRTabsContent*>(this);
        servicesTab_ = std::make_unique<GPDRServicesTab>(environment_, data_, topConstraint_, scrollViewContainer_);
        QWidget* scroll = servicesTab_->scrollView();
        // The new scroll view lies in the same cell as the categories one, so it starts hidden
        // unless the row already stands on index 1, as when updateUI builds the tab early.
        scroll->setVisible(tabRow_ && tabRow_->currentIndex() == 1);
        static_cast<QGridLayout*>(scrollViewContainer_->layout())->addWidget(scroll, 0, 0);
        connect(servicesTab_.get(), &GPDRServicesTab::switchToggled, self, &GPDRTabsContent::handleSwitch);
        connect(servicesTab_.get(), &GPDRServicesTab::linkTapped, self, &GPDRTabsContent::linkTapped);
    }
    return *servicesTab_;
}

void GPDRTabsContent::showTab(int index)
{
    if (index != 0 && index != 1) return;
    if (index == 1) servicesTab();
    categoriesTab_->scrollView()->setVisible(index == 0);
    if (servicesTab_) servicesTab_->scrollView()->setVisible(index == 1);
    gpdrtab::layoutIfNeeded();
}

void GPDRTabsContent::segmentedControlAction(int selectedIndex)
{
    if (environment_.viewTapped) environment_.viewTapped();
    showTab(selectedIndex);
}

// With a snapshot status of true, a flip to false appends {id, false}, a repeated false rewrites
// that entry, and a flip back to true erases it. An id absent from the snapshot has no status to
// return to, so its entry is updated or added whatever the value.
void GPDRTabsContent::recordDecision(const std::string& serviceId, bool value)
{
    if (!environment_.servicesUpdated) return;
    auto& pending = *environment_.servicesUpdated;
    const auto entry = std::find_if(pending.begin(), pending.end(),
                                    [&](const sdk::UserDecision& decision) { return decision.serviceId == serviceId; });
    const auto status = snapshotStatus_.find(serviceId);
    if (status != snapshotStatus_.end() && status->second == value) {
        if (entry != pending.end()) pending.erase(entry);
        return;
    }
    if (entry != pending.end()) {
        entry->status = value;
    } else {
        pending.push_back(sdk::UserDecision{serviceId, value});
    }
}

void GPDRTabsContent::handleSwitch(CustomSwitch* sender)
{
    if (environment_.viewTapped) environment_.viewTapped();
    if (!sender) return;
    const bool value = sender->isOn();
    const std::optional<SwitchKind> kind = sender->type();
    const auto& categoryCards = categoriesTab_->cards();
    // A services tab not built yet shows the pending decisions when it is.
    static const std::vector<ServiceCardViews> none;
    // Reads servicesTab_ directly, because servicesTab() would build the whole tab just to move
    // its switches.
    const auto& serviceCards = servicesTab_ ? servicesTab_->cards() : none;

    if (kind == SwitchKind::Category) {
        const auto own = std::find_if(categoryCards.begin(), categoryCards.end(),
                                      [&](const CategoryCardViews& card) { return card.categorySwitch == sender; });
        if (own != categoryCards.end()) {
            // Its own category's cards only: another category may carry the
            // same slug.
            for (const ServiceCardViews& card : serviceCards) {
                if (card.serviceSwitch && card.categoryIndex == own->categoryIndex) card.serviceSwitch->setOn(value);
            }
            for (const ServiceRowViews& row : own->rows) {
                // A disabled switch keeps its position when its category is flipped.
                if (row.childSwitch && row.childSwitch->isEnabled()) row.childSwitch->setOn(value);
            }
            if (own->categoryIndex < data_.categories.size()) {
                // Recorded from the data rather than from the rows, so the services of a card
                // never opened are included: with three services and no rows built, recordDecision
                // still runs three times.
                for (const Service& service : data_.categories[own->categoryIndex].services) {
                    recordDecision(service.id, value);
                }
            }
        }
    } else if (kind == SwitchKind::Service) {
        // isChildren tells which twin was flipped: a child switch on the categories tab moves the
        // service cards, a service switch moves the child rows. Matching is by service id, so each
        // built card or enabled row with that id follows.
        if (sender->isChildren()) {
            for (const ServiceCardViews& card : serviceCards) {
                if (card.serviceSwitch && card.serviceSwitch->serviceId() == sender->serviceId()) {
                    card.serviceSwitch->setOn(value);
                }
            }
        } else {
            for (const CategoryCardViews& card : categoryCards) {
                for (const ServiceRowViews& row : card.rows) {
                    if (row.childSwitch && row.childSwitch->isEnabled() &&
                        row.childSwitch->serviceId() == sender->serviceId()) {
                        row.childSwitch->setOn(value);
                    }
                }
            }
        }
        // Recorded first: rows not built yet show the pending decision.
        recordDecision(sender->serviceId(), value);
        for (const CategoryCardViews& card : categoryCards) {
            // Matched by slug, so categories that share one are each recomputed, but every card
            // from its own index.
            if (!card.categorySwitch || card.categorySwitch->categorySlug() != sender->categorySlug()) continue;
            card.categorySwitch->setOn(categoriesTab_->anyServiceOn(card.categoryIndex));
        }
    }
    gpdrtab::layoutIfNeeded();
}

void GPDRTabsContent::handleClickExpand(std::size_t categoryIndex)
{
    categoriesTab_->handleClickExpand(categoryIndex);
}

void GPDRTabsContent::handleClickServiceExpand(std::size_t serviceIndex)
{
    servicesTab().handleClickServiceExpand(serviceIndex);
}

void GPDRTabsContent::handleClickInfo(const std::string& serviceId)
{
    if (environment_.viewTapped) environment_.viewTapped();
    if (tabRow_) tabRow_->select(1);
    // Shows the tab whether or not select raised currentChanged; a repeat only sets the same
    // visibility again. It also lets the layout settle before showService looks for the card.
    showTab(1);
    // The help icon went out of sight with its tab: focus goes on in the
    // card it opened.
    if (QWidget* card = servicesTab().showService(serviceId)) components::focusFirstControlIn(*card);
}

void GPDRTabsContent::handleClickExpandHistoryTable(components::ToggleHistoryTable* recognizer)
{
    servicesTab().handleClickExpandHistoryTable(recognizer);
}

void GPDRTabsContent::handleCopyToClipboard()
{
    servicesTab().handleCopyToClipboard();
}

// Only the views' texts change: data_ and snapshotStatus_ stay those of the constructor, so later
// flips are still compared with the original consent statuses. The tab titles come from the
// state's settings, not from newData.
void GPDRTabsContent::updateUI(const models::ViewData& newData)
{
    const auto& tabs = gpdrtab::gdprSettings(*environment_.state).secondLayer.tabs;
    if (tabRow_) tabRow_->setTitles({tabs.categories.label, tabs.services.label});
    categoriesTab_->retext(newData);
    // Built now, so that it takes the new texts like every view already shown.
    servicesTab().retext(newData);
}

}  // namespace vardenix::containers
