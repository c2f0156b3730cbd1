#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "services/iabtcf/core/model/PurposeRestrictionVector.h"
#include "services/iabtcf/core/model/StringOrNumber.h"
#include "services/iabtcf/core/model/Vector.h"

namespace vardenix::services::iabtcf::core::model {

// A point in time in UTC, milliseconds since 1970-01-01T00:00:00Z.
using Date = std::chrono::sys_time<std::chrono::milliseconds>;

// The typed answer of TCModel::getFieldByName. The Vector and
// PurposeRestrictionVector cases refer to the model's own objects.
using TCModelPropType = std::variant<std::int32_t, bool, std::optional<Date>, std::string, StringOrNumber,
                                     std::reference_wrapper<Vector>, std::reference_wrapper<PurposeRestrictionVector>>;

}  // namespace vardenix::services::iabtcf::core::model
