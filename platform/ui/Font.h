#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <string>

namespace vardenix::platform::ui {

// A font of the UI toolkit: a family name and a point size.
struct Font {
    std::string name;
    double pointSize = 0;
    bool operator==(const Font&) const = default;
};

// The toolkit's hash of a font, from its name and size; equal fonts hash
// alike (-0.0 and 0.0 point sizes included).
inline std::int32_t platformHash(const Font& font)
{
    std::uint32_t hash = 0;
    for (const char c : font.name) {
        hash = 31 * hash + static_cast<unsigned char>(c);
    }
    const double size = font.pointSize == 0 ? 0.0 : font.pointSize;
    const auto bits = std::bit_cast<std::uint64_t>(size);
    hash = 31 * hash + static_cast<std::uint32_t>(bits ^ (bits >> 32));
    return static_cast<std::int32_t>(hash);
}

// The toolkit's description of a font: "Font(name=Helvetica, pointSize=14.0)".
inline std::string platformDescription(const Font& font)
{
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), font.pointSize);
    std::string size(buffer.data(), result.ptr);
    if (size.find_first_not_of("-0123456789") == std::string::npos) {
        size += ".0";
    }
    return "Font(name=" + font.name + ", pointSize=" + size + ")";
}

}  // namespace vardenix::platform::ui
