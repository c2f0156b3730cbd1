#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/dataFacade/ConsentEnums.h"
#include "services/dataFacade/DataTransferObject.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/Service.h"

namespace vardenix::modules::helpers {

// The language the settings were loaded in: the selected language of
// `tcfui` when TCF is enabled, else of `ui`. Throws std::invalid_argument
// when that variant's UI settings are missing.
const std::string& activeSettingsLanguage(const services::settings::ExtendedSettings& settings);

// The transfer record of one decision over `services` (in their order, each
// with the status of its consent) under `settings`. The language is the
// selected language of the active variant's UI settings: `tcfui` when TCF is
// enabled, `ui` otherwise; the other variant is never consulted.
// `referrerControllerId` defaults to "". `timestamp` is taken unchanged when
// given; otherwise it is the current time in whole milliseconds divided by
// 1000.0, so it has at most three decimals. Changes nothing.
//
// Throws std::invalid_argument, and builds no record, when the active
// variant's UI settings are missing. Settings loaded by the system always
// carry them; only settings built or changed by the host can lack them.
services::dataFacade::DataTransferObject mapDataTransferObject(
    const services::settings::ExtendedSettings& settings, const std::vector<services::settings::Service>& services,
    services::dataFacade::CONSENT_ACTION consentAction, services::dataFacade::CONSENT_TYPE consentType,
    std::optional<std::string> referrerControllerId = std::nullopt, std::optional<double> timestamp = std::nullopt);

}  // namespace vardenix::modules::helpers
