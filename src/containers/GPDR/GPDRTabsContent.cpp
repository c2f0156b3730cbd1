#include "containers/GPDR/GPDRTabsContent.h"

#include <QVBoxLayout>

#include "components/CustomScrollView.h"
#include "containers/ScreenLayout.h"
#include "controllers/MainViewController.h"

namespace vardenix::containers {

// A plain stand-in until the pane's cards exist: the tab bar's place and an
// empty scroll area.
GPDRTabsContent::GPDRTabsContent(controllers::MainViewController& viewController, const models::ViewData& /*data*/)
    : viewController_(viewController), topConstraint_(std::make_shared<components::TopConstraint>())
{
    segmentedControlContainer_ = new QWidget();
    auto* tabs = new QVBoxLayout(segmentedControlContainer_);
    tabs->setContentsMargins(0, 0, 0, 0);
    segmentedUnderline_ = new QWidget(segmentedControlContainer_);
    segmentedUnderline_->setFixedHeight(1);
    tabs->addWidget(segmentedUnderline_);
    scrollViewContainer_ = new QWidget();
    secondSwitchScrollView_ = new QWidget(scrollViewContainer_);
    if (auto* layout = viewController_.screenLayout()) {
        layout->setPaneTop(topConstraint_);
        layout->addPaneWidget(segmentedControlContainer_);
    }
}

GPDRTabsContent::~GPDRTabsContent()
{
    delete segmentedControlContainer_.data();
    delete scrollViewContainer_.data();
}

void GPDRTabsContent::updateUI(const models::ViewData& /*newData*/) {}

}  // namespace vardenix::containers
