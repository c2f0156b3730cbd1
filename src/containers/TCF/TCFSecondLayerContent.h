#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTabBar>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "components/LinkGestureRecognizer.h"
#include "containers/ScreenEnvironment.h"
#include "containers/TCF/TCFTab.h"

class QMessageBox;

namespace vardenix::components {
class CustomScrollView;
class CustomSwitch;
class TopConstraint;
}  // namespace vardenix::components

namespace vardenix::containers {

class TCFSecondLayerCards;
class VendorsTableView;

// The second layer of the TCF variant: a tab bar (purposes, vendors) under the
// header over the two tabs, built once and whole from the context's TCF
// working copy (`screen.tcfGlobalState()`):
//
//   - the purposes tab, a collapsing scroll view with three titled sections:
//     IAB purposes (then special purposes), IAB features (then special
//     features), the publisher's categories; each item a card, collapsed;
//   - the vendors tab, the vendors table (IAB vendors by id, then one row per
//     service of every category, in order) with the controller-id row and
//     its copy icon under the last row (no such row for an empty id).
//
// Both tabs exist from construction on; choosing a tab only shows one and
// hides the other, and slides the underline under the chosen tab. The pane is
// never re-texted: a layer change or a language change builds a new pane,
// which opens on its construction tab with every card collapsed.
//
// The switches write into the working copy only (see `handleSwitch`); the
// bottom bar's save reads it.
//
// Ownership: the pane owns its two root views (the tab bar's container and
// the tabs' container, created without a parent and deleted by the
// destructor) and the card builders; destroying the pane takes every view of
// it off the screen and disconnects every action.
//
// Main thread only.
class TCFSecondLayerContent : public QObject {
    Q_OBJECT

public:
    using SwitchMap = std::map<std::string, QPointer<components::CustomSwitch>>;

    // Builds the whole pane; the tab bar is placed under the header at once,
    // the tabs' container by `setConstraints`.
    TCFSecondLayerContent(ScreenEnvironment& screen, TCFTab currentTab);
    ~TCFSecondLayerContent() override;

    // Shows the construction tab, hides the other, and places the tabs'
    // container between the tab bar and the bottom bar. Called once.
    void setConstraints();

    ScreenEnvironment& screen() const { return screen_; }
    TCFTab currentTab() const { return currentTab_; }
    QTabBar* segmentedControl() const { return segmentedControl_; }
    QWidget* segmentedControlContainer() const { return segmentedControlContainer_; }
    QWidget* segmentedUnderline() const { return segmentedUnderline_; }
    // Where the underline's left edge is meant to be, relative to the tab
    // bar's: the selected index times half the tab bar's width. The
    // underline slides there in 0.3 s after a tab change (components::TabRow).
    double segmentedUnderlineLeftConstant() const;
    QWidget* scrollViewContainer() const { return scrollViewContainer_; }
    components::CustomScrollView* purposesScrollView() const;
    // The purposes tab's column: section titles and cards, its children in
    // display order.
    QWidget* purposesStackView() const { return purposesStackView_; }
    // The section titles of the purposes tab that were built, in order (each
    // tagged 0, 1 or 2 by section).
    std::vector<QLabel*> purposesSectionTitles() const;
    // Null when the vendors tab has no table.
    VendorsTableView* vendorsTableView() const;
    QWidget* vendorContainer() const { return vendorContainer_; }
    // The tab bar's top below the header; the tabs' collapsing views drive it.
    const std::shared_ptr<components::TopConstraint>& topConstraint() const { return topConstraint_; }
    const std::shared_ptr<components::TopConstraint>& segmentedControlTopConstraint() const { return topConstraint_; }

    // The controller-id row under the vendors table and its parts; null for
    // an empty controller id.
    QWidget* controllerIdFooter() const { return controllerIdFooter_; }
    QLabel* controllerIdTitleLabel() const { return controllerIdTitleLabel_; }
    QLabel* controllerIdValueLabel() const { return controllerIdValueLabel_; }
    QLabel* copyIcon() const { return copyIcon_; }
    // The confirmation shown by the last copy while it is open.
    QMessageBox* copyAlert() const;

    // The card builders of this pane and their switch maps (category slug to
    // the purposes tab's category switch; service id to the purposes tab's
    // service switch; service id to the vendors tab's switch).
    TCFSecondLayerCards& cards() const { return *cards_; }
    SwitchMap& purposesTabCategorySwitches();
    SwitchMap& purposesTabServicesSwitches();
    SwitchMap& vendorsTabServicesSwitches();

    // Tab change (a person choosing a tab): closes the language picker, shows
    // the tab of `index` (0 purposes, 1 vendors), hides the other and slides
    // the underline under it. Nothing is rebuilt.
    void segmentedControlAction(int index);

    // The end of a pull-to-refresh on the vendors table: ends at once and
    // reloads nothing (the table and its cards stay as they are).
    void handleRefreshControl();

    // Shows "Copied to clipboard" (never modal, closed by its "Ok") and puts
    // the working copy's controller id on the clipboard.
    void handleCopyToClipboard();

    // The action of every card switch: closes the language picker, writes the
    // switch's new state into the working copy and moves the switches that
    // show the same decision. By kind:
    //   Purpose / PurposeLegInt   that purpose's consent / legitimate interest
    //   SpecialFeature            its consent; the text beside the switch
    //                             becomes the on or off caption (empty
    //                             without TCF UI settings)
    //   Vendor / VendorLegInt     that vendor's consent / legitimate interest
    //   Category                  every service of the category: a new
    //                             consent with that status, same history; the
    //                             card's service switches and the vendors
    //                             tab's switches of those services follow
    //   Service                   that service's status; the card's category
    //                             switch shows whether any service of the
    //                             category is on, the vendors tab's switch of
    //                             the service follows
    //   VendorService             that service's status; the purposes tab's
    //                             switch of the service and its category's
    //                             switch (any-on) follow
    // Records match by decimal id (first match), slug and service id; one that
    // matches nothing changes nothing, the switch moves still run. Moved
    // switches run no action. Throws std::logic_error ("TCFSecondLayerContent
    // (handleSwitch): Cannot match with type: <kind>") for any other kind.
    void handleSwitch(components::CustomSwitch* sender);

signals:
    // A card's link row was tapped.
    void linkTapped(vardenix::components::LinkGestureRecognizer* recognizer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHeaderTabs();
    void setPurposesScrollView();
    void setVendorsScrollView();
    QLabel* sectionTitle(const std::string& text, int tag, bool wraps);

    ScreenEnvironment& screen_;
    TCFTab currentTab_;
    std::shared_ptr<components::TopConstraint> topConstraint_;
    TCFSecondLayerCards* cards_ = nullptr;
    QPointer<QTabBar> segmentedControl_;
    QPointer<QWidget> segmentedControlContainer_;
    QPointer<QWidget> segmentedUnderline_;
    QPointer<QWidget> scrollViewContainer_;
    QPointer<components::CustomScrollView> purposesScrollView_;
    QPointer<QWidget> purposesStackView_;
    QPointer<VendorsTableView> vendorsTableView_;
    QPointer<QWidget> vendorContainer_;
    QPointer<QWidget> controllerIdFooter_;
    QPointer<QLabel> controllerIdTitleLabel_;
    QPointer<QLabel> controllerIdValueLabel_;
    QPointer<QLabel> copyIcon_;
    QPointer<QMessageBox> copyAlert_;
    const QObject* copyIconWatched_ = nullptr;
    bool copyIconPressed_ = false;
};

}  // namespace vardenix::containers
