#include "modules/helpers/MapDataTransferObject.h"

#include <stdexcept>
#include <utility>

#include "modules/helpers/Helpers.h"
#include "platform/foundation/Crypto.h"

namespace vardenix::modules::helpers {

using services::dataFacade::DataTransferObject;
using services::dataFacade::DataTransferObjectConsent;
using services::dataFacade::DataTransferObjectService;
using services::dataFacade::DataTransferObjectSettings;

const std::string& activeSettingsLanguage(const services::settings::ExtendedSettings& settings)
{
    if (settings.isTcfEnabled) {
        if (!settings.tcfui) {
            throw std::invalid_argument("TCF is enabled, but the settings hold no TCF UI settings");
        }
        return settings.tcfui->language.selected;
    }
    if (!settings.ui) {
        throw std::invalid_argument("TCF is disabled, but the settings hold no UI settings");
    }
    return settings.ui->language.selected;
}

DataTransferObject mapDataTransferObject(const services::settings::ExtendedSettings& settings,
                                         const std::vector<services::settings::Service>& services,
                                         services::dataFacade::CONSENT_ACTION consentAction,
                                         services::dataFacade::CONSENT_TYPE consentType,
                                         std::optional<std::string> referrerControllerId,
                                         std::optional<double> timestamp)
{
    const std::string& language = activeSettingsLanguage(settings);

    std::vector<DataTransferObjectService> entries;
    entries.reserve(services.size());
    for (const auto& service : services) {
        entries.push_back(DataTransferObjectService{service.id, service.name, service.consent.status, service.version,
                                                    service.processorId});
    }

    // Whole milliseconds first, then seconds: the fraction never carries
    // more than the clock's millisecond resolution.
    const double when =
        timestamp ? *timestamp : static_cast<double>(platform::Crypto::currentTimeMillis()) / 1000.0;

    return DataTransferObject{
        getApplicationVersion(),
        DataTransferObjectConsent{consentAction, consentType},
        DataTransferObjectSettings{settings.id, settings.controllerId, std::move(referrerControllerId).value_or(""),
                                   language, settings.version},
        std::move(entries),
        when,
    };
}

}  // namespace vardenix::modules::helpers
