#include "containers/TCF/TCFSecondLayerContent.h"

#include <QTabBar>
#include <QVBoxLayout>

#include "components/CustomScrollView.h"
#include "containers/ScreenLayout.h"
#include "controllers/MainViewController.h"

namespace vardenix::containers {

// A plain stand-in until the tabs' cards exist.
TCFSecondLayerContent::TCFSecondLayerContent(controllers::MainViewController& viewController, TCFTab currentTab)
    : viewController_(viewController),
      currentTab_(currentTab),
      topConstraint_(std::make_shared<components::TopConstraint>())
{
    segmentedControlContainer_ = new QWidget();
    auto* bar = new QVBoxLayout(segmentedControlContainer_);
    bar->setContentsMargins(0, 0, 0, 0);
    segmentedControl_ = new QTabBar(segmentedControlContainer_);
    segmentedControl_->addTab(QString());
    segmentedControl_->addTab(QString());
    bar->addWidget(segmentedControl_);
    segmentedUnderline_ = new QWidget(segmentedControlContainer_);
    segmentedUnderline_->setFixedHeight(1);
    bar->addWidget(segmentedUnderline_);
    scrollViewContainer_ = new QWidget();
    purposesScrollView_ = new QWidget(scrollViewContainer_);
    purposesStackView_ = new QWidget(purposesScrollView_);
    vendorContainer_ = new QWidget(scrollViewContainer_);
    if (auto* layout = viewController_.screenLayout()) {
        layout->setPaneTop(topConstraint_);
        layout->addPaneWidget(segmentedControlContainer_);
    }
}

TCFSecondLayerContent::~TCFSecondLayerContent()
{
    delete segmentedControlContainer_.data();
    delete scrollViewContainer_.data();
}

void TCFSecondLayerContent::setConstraints()
{
    const bool purposes = currentTab_ == TCFTab::PURPOSES;
    segmentedControl_->setCurrentIndex(purposes ? 0 : 1);
    purposesScrollView_->setVisible(purposes);
    vendorContainer_->setVisible(!purposes);
    viewController_.screenLayout()->addPaneWidget(scrollViewContainer_);
}

}  // namespace vardenix::containers
