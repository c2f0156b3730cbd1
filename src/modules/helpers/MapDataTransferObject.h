#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/dataFacade/ConsentEnums.h"
#include "services/dataFacade/DataTransferObject.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/Service.h"

namespace vardenix::platform {
class Clock;
}

namespace vardenix::modules::helpers {

// The time of a decision taken now: the wall time of `clock` in whole
// milliseconds, divided by 1000.0, so it has at most three decimals.
double decisionTimestamp(const platform::Clock& clock);

// The language the settings were loaded in: the selected language of
// `tcfui` when TCF is enabled, else of `ui`. Throws std::invalid_argument
// when that variant's UI settings are missing.
const std::string& activeSettingsLanguage(const services::settings::ExtendedSettings& settings);

// The transfer record of one decision over `services` (in their order, each
// with the status of its consent) under `settings`. The language is the
// selected language of the active variant's UI settings: `tcfui` when TCF is
// enabled, `ui` otherwise; the other variant is never consulted.
// `timestamp` is taken unchanged (decisionTimestamp for a decision taken
// now). `referrerControllerId` defaults to "". Changes nothing.
//
// Throws std::invalid_argument, and builds no record, when the active
// variant's UI settings are missing. Settings loaded by the system always
// carry them; only settings built or changed by the host can lack them.
services::dataFacade::DataTransferObject mapDataTransferObject(
    const services::settings::ExtendedSettings& settings, const std::vector<services::settings::Service>& services,
    services::dataFacade::CONSENT_ACTION consentAction, services::dataFacade::CONSENT_TYPE consentType,
    double timestamp, std::optional<std::string> referrerControllerId = std::nullopt);

}  // namespace vardenix::modules::helpers
