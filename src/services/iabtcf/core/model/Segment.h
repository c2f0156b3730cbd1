#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vardenix::services::iabtcf::core::model {

// The segments of a TC string, in type-id order.
enum class Segment : std::int32_t { CORE = 0, VENDORS_DISCLOSED = 1, VENDORS_ALLOWED = 2, PUBLISHER_TC = 3 };

// The segment's `type` text ("core", "vendorsDisclosed", ...).
constexpr std::string_view type(Segment segment)
{
    constexpr std::array<std::string_view, 4> types{"core", "vendorsDisclosed", "vendorsAllowed", "publisherTC"};
    return types[static_cast<std::size_t>(segment)];
}
// The entry name ("CORE", ...), which error messages show.
constexpr std::string_view name(Segment segment)
{
    constexpr std::array<std::string_view, 4> names{"CORE", "VENDORS_DISCLOSED", "VENDORS_ALLOWED", "PUBLISHER_TC"};
    return names[static_cast<std::size_t>(segment)];
}

// The entry whose type text equals `text` exactly; std::runtime_error
// "Invalid Value for Segment Type: <text>" otherwise.
inline Segment getSegmentByType(std::string_view text)
{
    for (std::int32_t i = 0; i < 4; ++i)
        if (type(static_cast<Segment>(i)) == text) return static_cast<Segment>(i);
    throw std::runtime_error("Invalid Value for Segment Type: " + std::string(text));
}

// The 3-bit segment type ids: ID_TO_KEY(0..3) and KEY_TO_ID; ids 4 to 7 name
// no segment.
struct SegmentIDs {
    static std::optional<Segment> ID_TO_KEY(std::int64_t id)
    {
        if (id < 0 || id > 3) return std::nullopt;
        return static_cast<Segment>(id);
    }
    static constexpr std::int32_t KEY_TO_ID(Segment segment) { return static_cast<std::int32_t>(segment); }
};

}  // namespace vardenix::services::iabtcf::core::model
