/*
 * Assembles the record of a consent decision from the settings, the services and the decision
 * itself. mapDataTransferObject first picks the language of the active variant, then copies one
 * entry per service in the given order, and finally joins them with the version text and
 * timestamp. It reads no clock: the caller passes the timestamp in seconds, the unit
 * decisionTimestamp produces.
 */
#include "modules/helpers/MapDataTransferObject.h"

#include <stdexcept>
#include <utility>

#include "modules/helpers/Helpers.h"
#include "platform/foundation/Clock.h"

namespace vardenix::modules::helpers {

using services::dataFacade::DataTransferObject;
using services::dataFacade::DataTransferObjectConsent;
using services::dataFacade::DataTransferObjectService;
using services::dataFacade::DataTransferObjectSettings;

// A clock reading of 1500 ms gives 1.5; dividing by 1000.0 rather than an integer keeps the
// fraction.
double decisionTimestamp(const platform::Clock& clock)
{
    // Whole milliseconds first, then seconds: the fraction never carries
    // more than the clock's millisecond resolution.
    return static_cast<double>(clock.wallMs()) / 1000.0;
}

// The answer refers into `settings`, so it must not outlive them. Only the active variant's UI
// settings are required; the other's may be absent.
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
                                         services::dataFacade::CONSENT_TYPE consentType, double timestamp,
                                         std::optional<std::string> referrerControllerId)
{
    // Done first so that settings lacking the active variant's UI throw before any entry is built.
    const std::string& language = activeSettingsLanguage(settings);

    std::vector<DataTransferObjectService> entries;
    entries.reserve(services.size());
    for (const auto& service : services) {
        entries.push_back(DataTransferObjectService{service.id, service.name, service.consent.status, service.version,
                                                    service.processorId});
    }

    // The values are matched to fields by position, so their order must follow the record
    // declarations. An absent referrer becomes an empty text.
    return DataTransferObject{
        getApplicationVersion(),
        DataTransferObjectConsent{consentAction, consentType},
        DataTransferObjectSettings{settings.id, settings.controllerId, std::move(referrerControllerId).value_or(""),
                                   language, settings.version},
        std::move(entries),
        timestamp,
    };
}

}  // namespace vardenix::modules::helpers
