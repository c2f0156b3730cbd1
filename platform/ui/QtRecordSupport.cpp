/*
 * Gives QColor and QFont the hash and text form that records need. Both hashes fold their values
 * one after another through mix, so the order of the steps is part of the result. The text forms
 * share number, which writes the shortest digits that read back as the same value.
 */
#include "platform/ui/QtRecordSupport.h"

#include <bit>
#include <charconv>
#include <cmath>

namespace {

std::int32_t mix(std::uint32_t hash, std::uint64_t bits)
{
    // The two halves are folded by XOR and the unsigned sum wraps on overflow: hash 1 with bits
    // 0x0000000100000002 gives 31 + 3 = 34.
    return static_cast<std::int32_t>(31 * hash + static_cast<std::uint32_t>(bits ^ (bits >> 32)));
}

std::uint64_t doubleBits(double value)
{
    // -0.0 equals 0.0 but has another bit pattern, so both must become one before hashing.
    return std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value);
}

std::string number(double value)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    // to_chars writes no terminating null, so the string is built from the end pointer.
    return std::string(buffer, end);
}

// A component in 0..255: a whole number when it is one.
std::string component(float fraction)
{
    const double value = static_cast<double>(fraction) * 255.0;
    const double rounded = std::round(value);
    // A float fraction times 255 can land just beside a whole number; within 0.001 it snaps, so 69
    // does not print with stray decimals.
    return number(std::abs(value - rounded) < 1e-3 ? rounded : value);
}

}  // namespace

std::int32_t platformHash(const QColor& color)
{
    // QColor's equality compares the spec as well, so it seeds the hash.
    std::uint32_t hash = static_cast<std::uint32_t>(color.spec());
    float r = 0, g = 0, b = 0, a = 0;
    color.getRgbF(&r, &g, &b, &a);
    for (const float value : {r, g, b, a}) hash = static_cast<std::uint32_t>(mix(hash, doubleBits(value)));
    return static_cast<std::int32_t>(hash);
}

std::string platformDescription(const QColor& color)
{
    float r = 0, g = 0, b = 0, a = 0;
    color.getRgbF(&r, &g, &b, &a);
    return "Color(red=" + component(r) + ", green=" + component(g) + ", blue=" + component(b) +
           ", alpha=" + component(a) + ")";
}

std::int32_t platformHash(const QFont& font)
{
    std::uint32_t hash = 0;
    for (const QChar c : font.family()) hash = 31 * hash + c.unicode();
    // A font has either a point size or a pixel size; the other answers -1.
    hash = static_cast<std::uint32_t>(mix(hash, doubleBits(font.pointSizeF())));
    // For a font sized in points, -1 widens to 64 one bits, whose halves cancel in mix, so this
    // step adds 0.
    hash = static_cast<std::uint32_t>(mix(hash, static_cast<std::uint64_t>(font.pixelSize())));
    hash = static_cast<std::uint32_t>(mix(hash, static_cast<std::uint64_t>(font.weight())));
    return static_cast<std::int32_t>(mix(hash, font.italic() ? 1 : 0));
}

std::string platformDescription(const QFont& font)
{
    const bool inPixels = font.pointSizeF() <= 0 && font.pixelSize() > 0;
    std::string size = number(inPixels ? font.pixelSize() : font.pointSizeF());
    // Only plain digits get the suffix: "14" becomes "14.0", while "12.5" stays.
    if (size.find_first_not_of("-0123456789") == std::string::npos) size += ".0";
    return "Font(family=" + font.family().toStdString() + (inPixels ? ", pixelSize=" : ", pointSize=") + size +
           ", bold=" + (font.bold() ? "true" : "false") + ")";
}
