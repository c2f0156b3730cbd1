#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/iabtcf/core/model/Segment.h"

namespace vardenix::services::iabtcf::core::encoder {

enum class EncodingOptionsVersion { ONE, TWO };

// 1 gives ONE, 2 TWO; std::runtime_error
// "Invalid Value for Encoding Option Version: <value>" otherwise.
inline EncodingOptionsVersion getEncodingOptionVersionByValue(std::int32_t value)
{
    if (value == 1) return EncodingOptionsVersion::ONE;
    if (value == 2) return EncodingOptionsVersion::TWO;
    throw std::runtime_error("Invalid Value for Encoding Option Version: " + std::to_string(value));
}

// How to encode when the caller chooses: the segments as listed (in that
// order, repeats kept), the version to produce, and whether the string is
// meant for vendors. An absent `isForVendors` counts as false; an absent
// `version` keeps the model's version.
struct EncodingOptions {
    std::optional<bool> isForVendors;
    std::optional<EncodingOptionsVersion> version;
    std::vector<model::Segment> segments;
    bool operator==(const EncodingOptions&) const = default;
};

}  // namespace vardenix::services::iabtcf::core::encoder
