#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/records/Record.h"

namespace vardenix::services::deviceStorage {

// The TCF state the device keeps: the vendors disclosed to the user and the
// last TC string. Both JSON keys are required.
struct StorageTCF {
    std::vector<std::int32_t> vendorsDisclosed;
    std::string tcString;
    bool operator==(const StorageTCF&) const = default;
};
VARDENIX_RECORD(StorageTCF, (vendorsDisclosed, tcString))

}  // namespace vardenix::services::deviceStorage
