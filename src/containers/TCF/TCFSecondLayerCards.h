#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "components/HistoryView.h"
#include "containers/ScreenEnvironment.h"
#include "containers/TCF/SecondLayerCard.h"
#include "models/RowRecords.h"
#include "services/settings/Category.h"
#include "services/settings/Service.h"
#include "services/tcf/interfaces/TCFData.h"
#include "utils/ServiceSections.h"
#include "utils/StackViewItems.h"

namespace vardenix::components {
class CustomSwitch;
class LinkGestureRecognizer;
class ToggleHistoryTable;
}  // namespace vardenix::components
namespace vardenix::models {
class TCFGlobalState;
}
namespace vardenix::utils {
class ScreenState;
}

namespace vardenix::containers {

class VendorsTableView;

// What the cards read and whom they tell. Everything but `state` may be
// absent: without `global` the switch captions are empty; without
// `toggledServices` or `expandedServicesInfo` (or with an index beyond
// them, as after a language change that changed the services) a vendor card
// has no detail sections and keeps no flag.
struct TCFCardsEnvironment {
    // Themes, fonts and the localized TCF UI settings (the vendor headings,
    // the history texts).
    const utils::ScreenState* state = nullptr;
    // The working copy's TCF UI settings: the switch captions.
    const models::TCFGlobalState* global = nullptr;
    // One expanded flag per non-IAB row; written by the vendor cards' expand.
    std::vector<bool>* toggledServices = nullptr;
    // One list of detail sections per non-IAB row.
    const utils::ExpandedServicesInfo* expandedServicesInfo = nullptr;
    // Called first by every tap action (closes the language picker).
    std::function<void()> viewTapped;
};

// The card builders of the TCF second layer and the actions of their taps.
// The second-layer pane makes one per pane, builds its tabs' cards through
// it, and handles the switches it announces through `switchToggled`.
//
// Builders return a new parentless card (the caller places it) with every
// part styled from the environment's state, collapsed. Each switch of a card
// reports a person's flip through `switchToggled` and carries its kind and
// ids (see components::CustomSwitch):
//
//   card                      switch           kind            ids
//   IAB purpose               consent          Purpose         switchId = id
//                             legit. interest  PurposeLegInt   switchId = id
//   IAB special feature       the one switch   SpecialFeature  switchId = id
//   IAB vendor                consent          Vendor          switchId = id
//                             (only when the vendor declares a purpose on consent)
//                             legit. interest  VendorLegInt    switchId = id
//   category                  category         Category        switchId = slug
//                             service rows     Service         serviceId, categorySlug, isChildren
//   non-IAB vendor            the one switch   VendorService   serviceId, categorySlug
//
// The category, service-row and non-IAB vendor switches are also entered in
// the three switch maps (a later card with the same key replaces the
// entry), where the pane's switch handler finds the twins to move.
//
// Taps (each calls the environment's `viewTapped` first):
// - an IAB or header-only card, anywhere: opens or closes it; the vendors
//   table (when one is set) re-measures its rows;
// - a category card's header or arrow: shows or hides its service rows;
// - a non-IAB vendor card's header or arrow: opens or closes it, sets its
//   flag in `toggledServices` to what the card now shows, and the table
//   re-measures;
// - a show-more label under a long consent history: lengthens the table to
//   every entry or shortens it to three, and the table re-measures;
// - a link row: `linkTapped`, which the screen's controller opens.
// Opening sets the arrow's rotation to pi, closing back to 0.
//
// Main thread only.
class TCFSecondLayerCards : public QObject {
    Q_OBJECT

public:
    using SwitchMap = std::map<std::string, QPointer<components::CustomSwitch>>;

    // Consent-history table heights: a 40-point column header and 57-point
    // rows, three of them while collapsed (the shared history view's).
    static constexpr int historyHeaderHeight = components::HistoryView::headerHeight;
    static constexpr int historyRowHeight = components::HistoryView::rowHeight;
    static constexpr int historyCollapsedRows = static_cast<int>(components::HistoryView::collapsedEntries);

    explicit TCFSecondLayerCards(TCFCardsEnvironment environment, QObject* parent = nullptr);
    // The environment of a screen: its ScreenState and TCFGlobalState,
    // toggledServices and expandedServicesInfo, its viewTapped.
    explicit TCFSecondLayerCards(ScreenEnvironment& screen, QObject* parent = nullptr);
    ~TCFSecondLayerCards() override;

    // An IAB card for a PurposeProps, SpecialFeatureProps or VendorProps.
    // A vendor that shows no switch, and any other item, gets the title
    // with the arrow beside it and no switch row (no separator either).
    SecondLayerCard* getIABCardView(const utils::StackViewItem& item, int index);
    // Makes `card`, a vendor card getIABCardView built, show the vendor
    // `item` at `index` as getIABCardView(item, index) would: its title, its
    // switches' ids and states, collapsed, its details (if any were built)
    // dropped and made from `item` when next opened. False, and the card
    // untouched, unless both are vendors that show the same switches
    // (SecondLayerCard::switches).
    bool reuseIABCardView(SecondLayerCard& card, const utils::StackViewItem& item, int index);
    // A card without switches for a TCFSpecialPurpose or TCFFeature; it
    // carries a drop shadow.
    SecondLayerCard* getIABHeaderOnlyCardView(const utils::StackViewItem& item, int index);
    // The detail view of an IAB card: for a VendorProps the vendor's lists
    // (purposes, legitimate-interest purposes, special purposes, features,
    // special features; empty ones left out) and its privacy-policy link
    // (left out when the URL is empty); for any other item its description
    // and legal description. Hidden.
    CollapsedContainer* getCollapsedContainer(const utils::StackViewItem& item);
    // One titled list: the names joined as "• a\n• b".
    CollapsedContainer::Block getVendorDescription(const std::string& title,
                                                   const std::vector<services::tcf::interfaces::IdAndName>& list);
    static std::string bulletList(const std::vector<services::tcf::interfaces::IdAndName>& list);

    CategoryCard* getCategoryCardView(const models::CategoryProps& item, int index);
    // `serviceIndex` is the row's position among the non-IAB rows.
    VendorCard* getVendorsCardView(const services::settings::Category& category,
                                   const services::settings::Service& service, int serviceIndex);

    // Actions (public so the pane can forward to them; cards call them on tap).
    void handleClickExpand(SecondLayerCard* card);
    void handleClickExpandIABCardHeaderOnly(SecondLayerCard* card);
    // `tapped` is a category card's header or arrow.
    void handleClickExpandCategories(QWidget* tapped);
    // `tapped` is a vendor card's header or arrow.
    void handleClickServiceExpand(QWidget* tapped);
    void handleClickExpandHistoryTable(components::ToggleHistoryTable* toggle);

    SwitchMap& purposesTabCategorySwitches() { return purposesTabCategorySwitches_; }
    SwitchMap& purposesTabServicesSwitches() { return purposesTabServicesSwitches_; }
    SwitchMap& vendorsTabServicesSwitches() { return vendorsTabServicesSwitches_; }

    // The table whose rows the expand actions re-measure; the table sets
    // itself when it is constructed. Null until then.
    VendorsTableView* vendorsTableView() const;
    void setVendorsTableView(VendorsTableView* table);

    const TCFCardsEnvironment& environment() const { return environment_; }

signals:
    // A person flipped one of the cards' switches.
    void switchToggled(vardenix::components::CustomSwitch* source, bool on);
    void linkTapped(vardenix::components::LinkGestureRecognizer* recognizer);

private:
    void viewTapped() const;
    void remeasureTable() const;
    components::CustomSwitch* newSwitch(QWidget* parent, double scale);
    // The "expand" icon, drawn once per cards object (the theme does not
    // change while a pane lives).
    const QPixmap& expandIcon();
    void addHistory(VendorCard& card, const services::settings::Service& service);
    // The title row of a card without switches: the title, and the arrow
    // beside it; added to the card's column.
    void addTitleWithArrow(SecondLayerCard& card, const utils::StackViewItem& item);
    // Lets `card` build its detail view from `item` the first time it is asked for.
    void setDetailMaker(SecondLayerCard& card, const utils::StackViewItem& item);
    bool addSection(VendorCard& card, const models::ServiceSection& section);

    TCFCardsEnvironment environment_;
    SwitchMap purposesTabCategorySwitches_;
    SwitchMap purposesTabServicesSwitches_;
    SwitchMap vendorsTabServicesSwitches_;
    QPointer<VendorsTableView> vendorsTableView_;
    QPixmap expandIcon_;
};

}  // namespace vardenix::containers
