#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "containers/TCF/TCFTab.h"

#include <QTabBar>

namespace vardenix::components {
class TopConstraint;
}
namespace vardenix::controllers {
class MainViewController;
}

namespace vardenix::containers {

// The second layer of the TCF variant: a tab bar (purposes, vendors) under the
// header over the purposes tab and the vendors tab, built from the context's
// TCF working copy; its switches write the user's choices into it. The pane
// owns its root views (the tab bar's container and the scroll area) and
// deletes them when it goes.
//
// Main thread only.
class TCFSecondLayerContent : public QObject {
    Q_OBJECT

public:
    TCFSecondLayerContent(controllers::MainViewController& viewController, TCFTab currentTab);
    ~TCFSecondLayerContent() override;

    // Shows the construction tab, hides the other, and places the tab bar
    // and the scroll area between the header and the bottom bar.
    void setConstraints();

    controllers::MainViewController& viewController() const { return viewController_; }
    TCFTab currentTab() const { return currentTab_; }
    QTabBar* segmentedControl() const { return segmentedControl_; }
    QWidget* segmentedControlContainer() const { return segmentedControlContainer_; }
    QWidget* segmentedUnderline() const { return segmentedUnderline_; }
    QWidget* scrollViewContainer() const { return scrollViewContainer_; }
    QWidget* purposesScrollView() const { return purposesScrollView_; }
    QWidget* purposesStackView() const { return purposesStackView_; }
    // Null when the vendors tab has no table.
    QWidget* vendorsTableView() const { return vendorsTableView_; }
    QWidget* vendorContainer() const { return vendorContainer_; }
    const std::shared_ptr<components::TopConstraint>& topConstraint() const { return topConstraint_; }

private:
    controllers::MainViewController& viewController_;
    TCFTab currentTab_;
    QPointer<QTabBar> segmentedControl_;
    QPointer<QWidget> segmentedControlContainer_;
    QPointer<QWidget> segmentedUnderline_;
    QPointer<QWidget> scrollViewContainer_;
    QPointer<QWidget> purposesScrollView_;
    QPointer<QWidget> purposesStackView_;
    QPointer<QWidget> vendorsTableView_;
    QPointer<QWidget> vendorContainer_;
    std::shared_ptr<components::TopConstraint> topConstraint_;
};

}  // namespace vardenix::containers
