#include "containers/Header.h"

#include <QLabel>

#include "components/Select.h"
#include "containers/ScreenLayout.h"
#include "containers/TCF/TCFHeaderLinks.h"
#include "controllers/MainViewController.h"

namespace vardenix::containers {

Header::Header(controllers::MainViewController& viewController, models::ViewData data, controllers::Layer currentLayer)
    : viewController_(viewController), data_(std::move(data)), currentLayer_(currentLayer)
{
    container_ = new QWidget();
    linksContainer_ = new QWidget(container_);
}

Header::~Header()
{
    delete container_.data();
}

void Header::setConstraints()
{
    viewController_.screenLayout()->setHeader(container_);
}

void Header::handleLanguageChange(const QString& /*pickedText*/) {}
void Header::handleClickShowMoreDescription() {}
void Header::handleClickManageSettings() {}
void Header::handleClickVendorlist() {}
void Header::handleCloseIcon() {}
void Header::updateUI(const models::ViewData& /*newData*/, controllers::Layer /*currentLayer*/) {}

}  // namespace vardenix::containers
