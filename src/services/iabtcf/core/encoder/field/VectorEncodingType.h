#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vardenix::services::iabtcf::core::encoder::field {

// The form of a vendor section: a bit field or a list of ranges.
enum class VectorEncodingType : std::int32_t { FIELD = 0, RANGE = 1 };

// 0 or 1; std::runtime_error
// "Invalid Value for VectorEncodingType: <v>, valid values are 0 and 1" otherwise.
inline VectorEncodingType getVectorEncodingTypeByValue(std::int64_t value)
{
    if (value == 0) return VectorEncodingType::FIELD;
    if (value == 1) return VectorEncodingType::RANGE;
    throw std::runtime_error("Invalid Value for VectorEncodingType: " + std::to_string(value) +
                             ", valid values are 0 and 1");
}

}  // namespace vardenix::services::iabtcf::core::encoder::field
