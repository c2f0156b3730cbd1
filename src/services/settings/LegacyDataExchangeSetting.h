#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/records/Record.h"

namespace vardenix::services::settings {

// One data-exchange entry of the settings document. `type` is a
// LEGACY_DATA_EXCHANGE_TYPE code, kept as read whatever its value.
struct LegacyDataExchangeSetting {
    std::vector<std::string> names;
    std::int32_t type = 0;
    bool operator==(const LegacyDataExchangeSetting&) const = default;
};
VARDENIX_RECORD(LegacyDataExchangeSetting, (names, type))

}  // namespace vardenix::services::settings
