#pragma once

#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTabBar>
#include <QWidget>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "components/Card.h"
#include "components/CustomScrollView.h"
#include "components/CustomSwitch.h"
#include "components/ExpandArrow.h"
#include "components/HistoryTable.h"
#include "components/ServiceSectionContainer.h"
#include "components/TagsView.h"
#include "models/ServiceSection.h"
#include "models/ViewData.h"

namespace vardenix::controllers {
class MainViewController;
}

namespace vardenix::containers {

// The content pane of the default variant: a tab bar (categories, services)
// over two scrolling lists of cards.
//
// - Categories tab: one card per category of the snapshot, in order (card i
//   belongs to category index i). The card header shows the category's label
//   and description, an expand arrow and the category switch; the hidden
//   part lists the category's services, each with a child switch, its name
//   and a help icon that jumps to the service's card.
// - Services tab: one card per service in the walk over the categories and,
//   inside each, its services (card j belongs to service index j, the index
//   of `toggledServices` and `expandedServicesInfo`). The card header shows
//   the service's name, its category's label, an expand arrow and the service
//   switch; the hidden part holds the detail sections and, when the service
//   has any, its consent history. The tab ends with the controller-id row
//   when the snapshot has a controller id.
//
// Every service shows two switches (child switch and service switch); the
// category switch stands for all services of its category. A flip moves the
// twins, recomputes the category switches and records the pending decision
// in the controller's `servicesUpdated`: one entry per service id, holding
// the switch's new state, and no entry once the state is back at the
// service's consent status in the snapshot. Nothing is saved here; the
// bottom bar's save hands the list on.
//
// Lifetime: the constructor builds the whole pane (both tabs, every card with
// its hidden part) and adds its tab bar under the header; the content
// switcher adds the scroll area under the tab bar. The pane owns its root
// views and deletes them when it goes; every signal is connected with the
// pane or one of its widgets as context, so nothing outlives it. The pane is
// never rebuilt: a language change re-texts it in place (`updateUI`),
// keeping every switch, open card, expanded history, the selected tab and the
// pending decisions.
//
// Main thread only.
class GPDRTabsContent : public QObject {
    Q_OBJECT

public:
    // Heights of a consent-history table, in points: rows of 57 under a
    // 40-point header. Up to three entries the table shows them all; from
    // four on it shows three until the toggle under it expands it.
    static constexpr int historyRowHeight = 57;
    static constexpr int historyHeaderHeight = 40;
    static constexpr int collapsedHistoryTableHeight = 211;
    static constexpr std::size_t historyEntriesShownCollapsed = 3;
    // The expanded toggle's text; the collapsed one is the settings' "show more".
    static constexpr const char* showLessText = "Show less";
    // The copy confirmation's fixed texts.
    static constexpr const char* copyAlertTitle = "Copied to clipboard";
    static constexpr const char* copyAlertMessage = "Your controllerId was copied to the clipboard";
    static constexpr const char* copyAlertButton = "Ok";

    // The collapsed height of a history table with `entries` rows: 97 for one
    // entry, 154 for two, 211 for any other count.
    static int collapsedHistoryHeight(std::size_t entries);
    // The height of a history table showing all `entries` rows.
    static int expandedHistoryHeight(std::size_t entries);

    // One service of a category card's hidden list.
    struct ServiceRowViews {
        QPointer<QWidget> row;
        QPointer<components::CustomSwitch> childSwitch;
        QPointer<QLabel> nameLabel;
        QPointer<QLabel> helpIcon;
    };

    struct CategoryCardViews {
        std::size_t categoryIndex = 0;
        QPointer<components::Card> card;
        QPointer<components::Card> header;
        QPointer<QLabel> titleLabel;
        QPointer<QLabel> descriptionLabel;
        QPointer<components::ExpandArrow> expandArrow;
        QPointer<components::CustomSwitch> categorySwitch;
        // The part shown only while the card is open: a separator line, then
        // one row per service.
        QPointer<QWidget> serviceList;
        QPointer<QWidget> separator;
        std::vector<ServiceRowViews> rows;
    };

    // One detail section of a service card. Only the views the section's
    // shape called for exist; the others stay null.
    struct SectionViews {
        QPointer<components::ServiceSectionContainer> container;
        QPointer<QLabel> titleLabel;
        QPointer<QLabel> descriptionLabel;
        std::vector<QPointer<QLabel>> valueLabels;
        QPointer<components::TagsView> tagsView;
        QPointer<QLabel> linkIcon;
        QPointer<QLabel> linkLabel;
    };

    // The consent history at the end of a service card's details.
    struct HistoryViews {
        QPointer<QWidget> separator;
        QPointer<QWidget> heading;
        QPointer<QLabel> headingTitle;
        QPointer<QLabel> headingText;
        QPointer<components::HistoryTable> table;
        QPointer<QWidget> tableHeader;
        std::array<QPointer<QLabel>, 3> columnTitles;
        // Present from four entries on.
        QPointer<QWidget> toggle;
        QPointer<QLabel> toggleLabel;
        QPointer<components::ToggleHistoryTable> recognizer;
    };

    struct ServiceCardViews {
        std::size_t serviceIndex = 0;
        std::size_t categoryIndex = 0;
        QPointer<components::Card> card;
        QPointer<components::Card> header;
        QPointer<QLabel> nameLabel;
        QPointer<QLabel> categoryLabel;
        QPointer<components::ExpandArrow> expandArrow;
        QPointer<components::CustomSwitch> serviceSwitch;
        // The part shown only while the card is open: a separator line, the
        // detail sections, then the history views.
        QPointer<QWidget> detailView;
        QPointer<QWidget> separator;
        std::vector<SectionViews> sections;
        std::optional<HistoryViews> history;
    };

    struct ControllerIdRowViews {
        QPointer<QWidget> row;
        QPointer<QLabel> titleLabel;
        QPointer<QLabel> valueLabel;
        QPointer<QLabel> copyIcon;
    };

    GPDRTabsContent(controllers::MainViewController& viewController, const models::ViewData& data);
    ~GPDRTabsContent() override;
    GPDRTabsContent(const GPDRTabsContent&) = delete;
    GPDRTabsContent& operator=(const GPDRTabsContent&) = delete;

    controllers::MainViewController& viewController() const { return viewController_; }
    // The snapshot the pane was built from; a language change does not replace it.
    const models::ViewData& data() const { return data_; }

    QWidget* scrollViewContainer() const { return scrollViewContainer_; }
    QWidget* segmentedControlContainer() const { return segmentedControlContainer_; }
    QTabBar* segmentedControl() const { return segmentedControl_; }
    QWidget* segmentedUnderline() const { return segmentedUnderline_; }
    // The underline's offset from the tab bar's left edge: 0 on the
    // categories tab, half the tab bar's width (at the last change) on the
    // services tab.
    double segmentedUnderlineLeftConstant() const { return segmentedUnderlineLeftConstant_; }
    // The categories tab's scroll view and its stack of cards.
    components::CustomScrollView* switchScrollView() const { return switchScrollView_; }
    QWidget* switchStackView() const { return switchStackView_; }
    // The services tab's scroll view and its stack of cards.
    components::CustomScrollView* secondSwitchScrollView() const { return secondSwitchScrollView_; }
    QWidget* secondSwitchStackView() const { return secondSwitchStackView_; }
    // The tab bar's top below the header, driven by the collapsing scroll views.
    const std::shared_ptr<components::TopConstraint>& topConstraint() const { return topConstraint_; }

    const std::vector<CategoryCardViews>& categoryCards() const { return categoryCards_; }
    const std::vector<ServiceCardViews>& serviceCards() const { return serviceCards_; }
    // Absent when the snapshot's controller id is empty.
    const std::optional<ControllerIdRowViews>& controllerIdRow() const { return controllerIdRow_; }
    // The last copy confirmation while it is open, else null.
    QMessageBox* copyAlert() const { return copyAlert_; }

    // Actions, run by the pane's own controls; public so that a host or a
    // test can drive the pane without synthesising input. Every one but the
    // copy first closes an open language picker (`viewTapped`).
    //
    // A person's change of tab: shows the tab's scroll view, hides the other
    // and slides the underline under the tab.
    void segmentedControlAction(int selectedIndex);
    // A person flipped `sender`, one of the pane's switches.
    void handleSwitch(components::CustomSwitch* sender);
    // A tap on the header or the arrow of category card `categoryIndex` /
    // service card `serviceIndex`: opens a closed card, closes an open one.
    void handleClickExpand(std::size_t categoryIndex);
    void handleClickServiceExpand(std::size_t serviceIndex);
    // A tap on the help icon of a service row: selects the services tab,
    // scrolls the first card of that service id 6 points below the top and
    // opens it when closed.
    void handleClickInfo(const std::string& serviceId);
    // A tap on a history table's toggle: expands a collapsed table, collapses
    // an expanded one; the toggle's text follows the table.
    void handleClickExpandHistoryTable(components::ToggleHistoryTable* recognizer);
    // A tap on the copy icon: puts the controller id on the clipboard, then
    // shows a confirmation (non-modal; it closes itself on "Ok").
    void handleCopyToClipboard();

    // Re-texts the pane in place after a language change from `newData` and
    // the screen-wide settings and detail sections (already replaced by the
    // controller). Views whose data is missing in `newData` keep their texts.
    void updateUI(const models::ViewData& newData);

private:
    void buildTabRow();
    void buildScrollViews();
    components::Card* generateCard() const;
    void buildCategoryCard(std::size_t categoryIndex, const services::settings::Category& category);
    void buildServiceCard(std::size_t serviceIndex, std::size_t categoryIndex,
                          const services::settings::Category& category, const services::settings::Service& service);
    void buildSections(ServiceCardViews& card);
    void buildHistory(ServiceCardViews& card, const services::settings::Service& service);
    void buildControllerIdRow();
    components::CustomSwitch* makeSwitch(QWidget* parent, const services::settings::Category& category, bool on,
                                         double scale);

    void placeTabRow();
    void selectTab(int index);
    void setOpen(QWidget* hiddenPart, bool open);
    void recordDecision(const std::string& serviceId, bool value);
    void layoutIfNeeded();
    void retextSections(ServiceCardViews& card);
    void retextHistory(HistoryViews& history);

    controllers::MainViewController& viewController_;
    models::ViewData data_;
    // Read in place of the screen's settings when those are not the GDPR ones.
    const services::settings::UISettings noSettings_{};
    // Consent status per service id in the snapshot (first occurrence).
    std::unordered_map<std::string, bool> snapshotStatus_;

    QPointer<QWidget> segmentedControlContainer_;
    QPointer<QTabBar> segmentedControl_;
    QPointer<QWidget> segmentedSeparator_;
    QPointer<QWidget> segmentedUnderline_;
    double segmentedUnderlineLeftConstant_ = 0.0;
    QPointer<QWidget> scrollViewContainer_;
    QPointer<components::CustomScrollView> switchScrollView_;
    QPointer<components::CustomScrollView> secondSwitchScrollView_;
    QPointer<QWidget> switchStackView_;
    QPointer<QWidget> secondSwitchStackView_;
    std::shared_ptr<components::TopConstraint> topConstraint_;
    bool selectingTab_ = false;

    std::vector<CategoryCardViews> categoryCards_;
    std::vector<ServiceCardViews> serviceCards_;
    std::optional<ControllerIdRowViews> controllerIdRow_;
    QPointer<QMessageBox> copyAlert_;
};

}  // namespace vardenix::containers
