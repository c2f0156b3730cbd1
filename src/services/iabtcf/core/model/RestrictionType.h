#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vardenix::services::iabtcf::core::model {

// The legal basis a publisher restriction imposes on a vendor for a purpose.
// The entries' values are the 2-bit values of the TC string and order them.
enum class RestrictionType : std::int32_t { NOT_ALLOWED = 0, REQUIRE_CONSENT = 1, REQUIRE_LI = 2 };

constexpr std::int32_t value(RestrictionType type)
{
    return static_cast<std::int32_t>(type);
}

constexpr std::string_view name(RestrictionType type)
{
    switch (type) {
    case RestrictionType::NOT_ALLOWED: return "NOT_ALLOWED";
    case RestrictionType::REQUIRE_CONSENT: return "REQUIRE_CONSENT";
    case RestrictionType::REQUIRE_LI: return "REQUIRE_LI";
    }
    return "";
}

// 0, 1 or 2; any other value raises std::runtime_error
// "Invalid Value for RestrictionType: <value>".
inline RestrictionType getRestrictionTypeByValue(std::int64_t v)
{
    if (v < 0 || v > 2) throw std::runtime_error("Invalid Value for RestrictionType: " + std::to_string(v));
    return static_cast<RestrictionType>(v);
}

}  // namespace vardenix::services::iabtcf::core::model
