#include "containers/TCF/TCFFirstLayerContent.h"

#include "components/CustomScrollView.h"
#include "containers/ScreenLayout.h"
#include "controllers/MainViewController.h"

namespace vardenix::containers {

// A plain stand-in until the pane's cards exist.
TCFFirstLayerContent::TCFFirstLayerContent(controllers::MainViewController& viewController)
    : viewController_(viewController), topConstraint_(std::make_shared<components::TopConstraint>())
{
    container_ = new QWidget();
}

TCFFirstLayerContent::~TCFFirstLayerContent()
{
    delete container_.data();
}

void TCFFirstLayerContent::setConstraints()
{
    auto* layout = viewController_.screenLayout();
    layout->setPaneTop(topConstraint_);
    layout->addPaneWidget(container_);
}

}  // namespace vardenix::containers
