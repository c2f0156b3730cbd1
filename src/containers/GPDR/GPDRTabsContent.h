#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTabBar>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "components/CustomScrollView.h"
#include "components/CustomSwitch.h"
#include "components/LinkGestureRecognizer.h"
#include "components/TabRow.h"
#include "containers/GPDR/GPDRCategoriesTab.h"
#include "containers/GPDR/GPDRServicesTab.h"
#include "containers/GPDR/GPDRTabSupport.h"
#include "models/ViewData.h"

namespace vardenix::containers {

// The content pane of the default variant: a tab row (categories, services)
// over two tabs, each its own class (GPDRCategoriesTab, GPDRServicesTab).
//
// Every service shows two switches (the child switch on the categories tab
// and the service switch on the services tab); the category switch stands
// for all services of its category. A flip moves the twins, recomputes the
// category switches and records the pending decision in the environment's
// `servicesUpdated`: one entry per service id, holding the switch's new
// state, and no entry once the state is back at the service's consent
// status in the snapshot. Nothing is saved here; the bottom bar's save
// hands the list on. A tab or a card's rows built after a flip show the
// pending decision.
//
// Lifetime: the constructor builds the tab row (placed under the header
// through the environment's screen layout by the content switcher) and the
// categories tab with its closed cards; a card's service rows are built
// when it first opens, the services tab the first time it is needed (a
// person choosing it, a help icon, a flip, or a caller asking for it). The
// pane owns its root views and deletes them when it goes. The pane is never
// rebuilt: a language change re-texts it in place (`updateUI`), keeping
// every switch, open card, expanded history, the selected tab and the
// pending decisions.
//
// Main thread only.
class GPDRTabsContent : public QObject {
    Q_OBJECT

public:
    using CategoryCardViews = GPDRCategoriesTab::CardViews;
    using ServiceRowViews = GPDRCategoriesTab::ServiceRowViews;
    using ServiceCardViews = GPDRServicesTab::CardViews;
    using SectionViews = GPDRServicesTab::SectionViews;
    using ControllerIdRowViews = GPDRServicesTab::ControllerIdRowViews;

    static constexpr int historyRowHeight = GPDRServicesTab::historyRowHeight;
    static constexpr int historyHeaderHeight = GPDRServicesTab::historyHeaderHeight;
    static constexpr int collapsedHistoryTableHeight = GPDRServicesTab::collapsedHistoryTableHeight;
    static constexpr std::size_t historyEntriesShownCollapsed = GPDRServicesTab::historyEntriesShownCollapsed;
    static constexpr const char* showLessText = GPDRServicesTab::showLessText;
    static constexpr const char* copyAlertTitle = GPDRServicesTab::copyAlertTitle;
    static constexpr const char* copyAlertMessage = GPDRServicesTab::copyAlertMessage;
    static constexpr const char* copyAlertButton = GPDRServicesTab::copyAlertButton;
    static int collapsedHistoryHeight(std::size_t entries) { return GPDRServicesTab::collapsedHistoryHeight(entries); }
    static int expandedHistoryHeight(std::size_t entries) { return GPDRServicesTab::expandedHistoryHeight(entries); }

    // `data` must outlive the pane (the screen's snapshot).
    GPDRTabsContent(GPDREnvironment environment, const models::ViewData& data);
    ~GPDRTabsContent() override;
    GPDRTabsContent(const GPDRTabsContent&) = delete;
    GPDRTabsContent& operator=(const GPDRTabsContent&) = delete;

    const GPDREnvironment& environment() const { return environment_; }
    // The snapshot the pane was built from; a language change does not replace it.
    const models::ViewData& data() const { return data_; }

    QWidget* scrollViewContainer() const { return scrollViewContainer_; }
    components::TabRow* tabRow() const { return tabRow_; }
    QWidget* segmentedControlContainer() const { return tabRow_; }
    QTabBar* segmentedControl() const { return tabRow_ ? tabRow_->tabBar() : nullptr; }
    QWidget* segmentedUnderline() const { return tabRow_ ? tabRow_->underline() : nullptr; }
    // The underline's offset from the tab bar's left edge: the selected
    // index times the tab width.
    double segmentedUnderlineLeftConstant() const { return tabRow_ ? tabRow_->underlineTarget() : 0.0; }
    GPDRCategoriesTab& categoriesTab() const { return *categoriesTab_; }
    // Builds the services tab when it is not yet built.
    GPDRServicesTab& servicesTab() const;
    bool isServicesTabBuilt() const { return servicesTab_ != nullptr; }
    // The categories tab's scroll view and its stack of cards.
    components::CustomScrollView* switchScrollView() const { return categoriesTab_->scrollView(); }
    QWidget* switchStackView() const { return categoriesTab_->stackView(); }
    // The services tab's scroll view and its stack of cards (building the tab).
    components::CustomScrollView* secondSwitchScrollView() const { return servicesTab().scrollView(); }
    QWidget* secondSwitchStackView() const { return servicesTab().stackView(); }
    // The tab row's top below the header, driven by the collapsing scroll views.
    const std::shared_ptr<components::TopConstraint>& topConstraint() const { return topConstraint_; }

    const std::vector<CategoryCardViews>& categoryCards() const { return categoriesTab_->cards(); }
    const std::vector<ServiceCardViews>& serviceCards() const { return servicesTab().cards(); }
    const std::optional<ControllerIdRowViews>& controllerIdRow() const { return servicesTab().controllerIdRow(); }
    QMessageBox* copyAlert() const { return servicesTab_ ? servicesTab_->copyAlert() : nullptr; }

    // Actions, run by the pane's own controls; public so that a host or a
    // test can drive the pane without synthesising input. Every one but the
    // copy first closes an open language picker (`viewTapped`).
    //
    // A person's change of tab: shows the tab's scroll view, hides the other.
    void segmentedControlAction(int selectedIndex);
    // A person flipped `sender`, one of the pane's switches.
    void handleSwitch(components::CustomSwitch* sender);
    void handleClickExpand(std::size_t categoryIndex);
    void handleClickServiceExpand(std::size_t serviceIndex);
    // A tap on the help icon of a service row: selects the services tab,
    // scrolls the first card of that service id 6 points below the top and
    // opens it when closed.
    void handleClickInfo(const std::string& serviceId);
    void handleClickExpandHistoryTable(components::ToggleHistoryTable* recognizer);
    void handleCopyToClipboard();

    // Re-texts the pane in place after a language change from `newData` and
    // the screen-wide settings and detail sections (already replaced by the
    // controller). Views whose data is missing in `newData` keep their texts.
    void updateUI(const models::ViewData& newData);

signals:
    void linkTapped(vardenix::components::LinkGestureRecognizer* recognizer);

private:
    void showTab(int index);
    void recordDecision(const std::string& serviceId, bool value);

    GPDREnvironment environment_;
    const models::ViewData& data_;
    // Consent status per service id in the snapshot (first occurrence).
    std::unordered_map<std::string, bool> snapshotStatus_;
    std::shared_ptr<components::TopConstraint> topConstraint_;
    QPointer<components::TabRow> tabRow_;
    QPointer<QWidget> scrollViewContainer_;
    std::unique_ptr<GPDRCategoriesTab> categoriesTab_;
    mutable std::unique_ptr<GPDRServicesTab> servicesTab_;
};

}  // namespace vardenix::containers
