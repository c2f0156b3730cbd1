#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::tcf::interfaces {

// The start values of the service's TC model: the publisher's CMP ids and
// the TC string stored on the device (none or blank: start afresh).
struct TCModelInitOptions {
    std::int32_t cmpId = 0;
    std::int32_t cmpVersion = 0;
    std::optional<std::string> tcString;
    bool operator==(const TCModelInitOptions&) const = default;
};
VARDENIX_RECORD(TCModelInitOptions, (cmpId, cmpVersion, tcString))

}  // namespace vardenix::services::tcf::interfaces
