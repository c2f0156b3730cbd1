#include "containers/TCF/TCFPaneSupport.h"

#include <QLabel>
#include <QPalette>
#include <QVariant>
#include <QWidget>
#include <algorithm>

#include "components/CustomSwitch.h"

namespace vardenix::containers::tcfpane {

namespace {

constexpr const char* tagProperty = "tag";

}  // namespace

void setTag(QWidget& view, int tag)
{
    view.setProperty(tagProperty, tag);
}

int tag(const QWidget& view)
{
    return view.property(tagProperty).toInt();
}

std::string decimalId(std::int32_t id)
{
    return std::to_string(id);
}

services::settings::Category* categoryWithSlug(std::optional<std::vector<services::settings::Category>>& categories,
                                               const std::string& slug)
{
    if (!categories) return nullptr;
    for (services::settings::Category& category : *categories) {
        if (category.slug == slug) return &category;
    }
    return nullptr;
}

void setServiceStatus(services::settings::Service& service, bool status)
{
    services::settings::Consent consent;
    consent.history = service.consent.history;
    consent.status = status;
    service.consent = std::move(consent);
}

bool anyServiceOn(const services::settings::Category& category)
{
    return std::any_of(category.services.begin(), category.services.end(),
                       [](const services::settings::Service& service) { return service.consent.status; });
}

void moveSwitch(components::CustomSwitch* aSwitch, bool on)
{
    if (aSwitch) aSwitch->setOn(on);
}

}  // namespace vardenix::containers::tcfpane
