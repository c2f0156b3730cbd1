#pragma once

#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/Card.h"
#include "components/CustomScrollView.h"
#include "components/CustomSwitch.h"
#include "components/ExpandArrow.h"
#include "components/HistoryTable.h"
#include "components/HistoryView.h"
#include "components/LinkGestureRecognizer.h"
#include "components/ServiceSectionContainer.h"
#include "components/TagsView.h"
#include "containers/GPDR/GPDRTabSupport.h"
#include "models/ViewData.h"

namespace vardenix::containers {

// The services tab of the GDPR pane: a collapsing scroll view with one card
// per service in the walk over the categories and, inside each, its
// services (card j belongs to service index j, the index of
// `toggledServices` and `expandedServicesInfo`). The card header shows the
// service's name, its category's label, an expand arrow and the service
// switch (showing the pending decision, else the snapshot's status); the
// hidden part holds the detail sections and, when the service has any, its
// consent history. The tab ends with the controller-id row when the
// snapshot has a controller id.
//
// A card's hidden part is built the first time the card opens: a screen
// with many services shows its first frame without building details nobody
// has asked for.
//
// The tab tells its pane through signals: a person's flip of a service
// switch (`switchToggled`) and a tap on a section's link (`linkTapped`).
// Opening cards, lengthening histories and the copy are the tab's own.
//
// The scroll view is a child of the container given at construction. Main
// thread only.
class GPDRServicesTab : public QObject {
    Q_OBJECT

public:
    // Heights of a consent-history table, in points: rows of 57 under a
    // 40-point header. Up to three entries the table shows them all; from
    // four on it shows three until the toggle under it expands it.
    static constexpr int historyRowHeight = components::HistoryView::rowHeight;
    static constexpr int historyHeaderHeight = components::HistoryView::headerHeight;
    static constexpr int collapsedHistoryTableHeight = 211;
    static constexpr std::size_t historyEntriesShownCollapsed = components::HistoryView::collapsedEntries;
    // The expanded toggle's text; the collapsed one is the settings' "show more".
    static constexpr const char* showLessText = components::HistoryView::showLessText;
    // The copy confirmation's fixed texts.
    static constexpr const char* copyAlertTitle = "Copied to clipboard";
    static constexpr const char* copyAlertMessage = "Your controllerId was copied to the clipboard";
    static constexpr const char* copyAlertButton = "Ok";

    // The collapsed height of a history table with `entries` rows: 97 for one
    // entry, 154 for two, 211 for any other count.
    static int collapsedHistoryHeight(std::size_t entries);
    // The height of a history table showing all `entries` rows.
    static int expandedHistoryHeight(std::size_t entries);

    // One detail section of a service card. Only the views the section's
    // shape called for exist; the others stay null.
    using SectionViews = components::DetailSectionViews;

    struct CardViews {
        std::size_t serviceIndex = 0;
        std::size_t categoryIndex = 0;
        QPointer<components::Card> card;
        QPointer<components::Card> header;
        QPointer<QLabel> nameLabel;
        QPointer<QLabel> categoryLabel;
        QPointer<components::ExpandArrow> expandArrow;
        QPointer<components::CustomSwitch> serviceSwitch;
        // The part shown only while the card is open: a separator line, the
        // detail sections, then the history views. Built on first open.
        QPointer<QWidget> detailView;
        QPointer<QWidget> separator;
        std::vector<SectionViews> sections;
        // The consent history at the end of the details; none without entries.
        QPointer<components::HistoryView> history;
        bool detailsBuilt = false;
    };

    struct ControllerIdRowViews {
        QPointer<QWidget> row;
        QPointer<QLabel> titleLabel;
        QPointer<QLabel> valueLabel;
        QPointer<QLabel> copyIcon;
    };

    GPDRServicesTab(const GPDREnvironment& environment, const models::ViewData& data,
                    std::shared_ptr<components::TopConstraint> topConstraint, QWidget* container);
    ~GPDRServicesTab() override;

    components::CustomScrollView* scrollView() const { return scrollView_; }
    QWidget* stackView() const { return stackView_; }
    const std::vector<CardViews>& cards() const { return cards_; }
    // Absent when the snapshot's controller id is empty.
    const std::optional<ControllerIdRowViews>& controllerIdRow() const { return controllerIdRow_; }
    // The last copy confirmation while it is open, else null.
    QMessageBox* copyAlert() const { return copyAlert_; }

    // A tap on the header or the arrow of card `serviceIndex`: opens a closed
    // card (building its details the first time), closes an open one.
    void handleClickServiceExpand(std::size_t serviceIndex);
    // Opens the first card of `serviceId` when closed and scrolls it 6
    // points below the top; answers that card (null when there is none).
    QWidget* showService(const std::string& serviceId);
    // A tap on a history table's toggle: expands a collapsed table, collapses
    // an expanded one; the toggle's text follows the table.
    void handleClickExpandHistoryTable(components::ToggleHistoryTable* recognizer);
    // A tap on the copy icon: puts the controller id on the clipboard, then
    // shows a confirmation (non-modal; it closes itself on "Ok").
    void handleCopyToClipboard();

    // Re-texts the cards from `newData` and the screen-wide settings and
    // detail sections; the texts of details built later come from there too.
    void retext(const models::ViewData& newData);

signals:
    void switchToggled(vardenix::components::CustomSwitch* source);
    void linkTapped(vardenix::components::LinkGestureRecognizer* recognizer);

private:
    void buildCard(std::size_t serviceIndex, std::size_t categoryIndex, const services::settings::Category& category,
                   const services::settings::Service& service);
    void buildDetails(CardViews& card);
    void buildSections(CardViews& card);
    void buildHistory(CardViews& card, const services::settings::Service& service);
    void buildControllerIdRow();
    void setCardOpen(CardViews& card, bool open);
    void retextSections(CardViews& card);

    const GPDREnvironment& environment_;
    // The snapshot the tab was built from; details built later read their
    // services' histories here.
    const models::ViewData& data_;
    QPointer<components::CustomScrollView> scrollView_;
    QPointer<QWidget> stackView_;
    std::vector<CardViews> cards_;
    // The service of each card, in the snapshot.
    std::vector<const services::settings::Service*> services_;
    std::optional<ControllerIdRowViews> controllerIdRow_;
    QPointer<QMessageBox> copyAlert_;
};

}  // namespace vardenix::containers
