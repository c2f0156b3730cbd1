#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "models/ViewData.h"

namespace vardenix::components {
class TopConstraint;
}
namespace vardenix::controllers {
class MainViewController;
}

namespace vardenix::containers {

// The content pane of the default variant: a tab bar (categories, services)
// over two scrolling lists of cards. The constructor builds the whole pane and
// adds its tab bar under the header; the content switcher adds the scroll
// area under the tab bar. The pane owns its views and deletes them when it
// goes.
//
// Main thread only.
class GPDRTabsContent : public QObject {
    Q_OBJECT

public:
    GPDRTabsContent(controllers::MainViewController& viewController, const models::ViewData& data);
    ~GPDRTabsContent() override;

    controllers::MainViewController& viewController() const { return viewController_; }
    QWidget* scrollViewContainer() const { return scrollViewContainer_; }
    QWidget* segmentedControlContainer() const { return segmentedControlContainer_; }
    QWidget* segmentedUnderline() const { return segmentedUnderline_; }
    // The services tab's scroll view.
    QWidget* secondSwitchScrollView() const { return secondSwitchScrollView_; }
    // The tab bar's top below the header, driven by the collapsing scroll views.
    const std::shared_ptr<components::TopConstraint>& topConstraint() const { return topConstraint_; }

    // Re-texts the pane in place after a language change.
    void updateUI(const models::ViewData& newData);

private:
    controllers::MainViewController& viewController_;
    QPointer<QWidget> scrollViewContainer_;
    QPointer<QWidget> segmentedControlContainer_;
    QPointer<QWidget> segmentedUnderline_;
    QPointer<QWidget> secondSwitchScrollView_;
    std::shared_ptr<components::TopConstraint> topConstraint_;
};

}  // namespace vardenix::containers
