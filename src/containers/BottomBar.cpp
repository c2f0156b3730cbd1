#include "containers/BottomBar.h"

#include <QLabel>

#include "components/CustomButton.h"
#include "containers/ScreenLayout.h"
#include "controllers/MainViewController.h"

namespace vardenix::containers {

BottomBar::BottomBar(controllers::MainViewController& viewController, models::ViewData data)
    : viewController_(viewController), data_(std::move(data))
{
    container_ = new QWidget();
}

BottomBar::~BottomBar()
{
    delete container_.data();
}

void BottomBar::setConstraints()
{
    viewController_.screenLayout()->setBottomBar(container_, barHeight());
}

int BottomBar::barHeight() const
{
    return 60;
}

void BottomBar::handleAcceptAll() {}
void BottomBar::handleDenyAll() {}
void BottomBar::handleUpdateServices() {}
void BottomBar::handleClickPoweredBy() {}
std::vector<sdk::UserDecision> BottomBar::generateGDPRUserDecisions() const
{
    return {};
}
void BottomBar::updateUI(const models::ViewData& /*newData*/) {}

}  // namespace vardenix::containers
