#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "services/iabtcf/cmpApi/response/TCData.h"

namespace vardenix::services::iabtcf::cmpApi::response {

// The answer to "getInAppTCData": a TCData without listener id and without
// `outOfBand`.
class InAppTCData : public TCData {
public:
    InAppTCData(const CmpApiModel& model, const std::optional<std::vector<std::int64_t>>& vendorIds);
};

}  // namespace vardenix::services::iabtcf::cmpApi::response
