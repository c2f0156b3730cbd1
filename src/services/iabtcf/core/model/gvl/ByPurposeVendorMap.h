#pragma once

#include <cstdint>
#include <vector>

#include "modules/records/Record.h"

namespace vardenix::services::iabtcf::core::model::gvl {

// The selected vendors that declare one purpose, by legal basis. Each list is
// a set: vendor ids in the order they were added, each once.
struct ByPurposeVendorMap {
    std::vector<std::int32_t> legInt;
    std::vector<std::int32_t> consent;
    std::vector<std::int32_t> flexible;
    bool operator==(const ByPurposeVendorMap&) const = default;
};
VARDENIX_RECORD(ByPurposeVendorMap, (legInt, consent, flexible))

}  // namespace vardenix::services::iabtcf::core::model::gvl
