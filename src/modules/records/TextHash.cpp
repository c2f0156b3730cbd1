/*
 * Hashes UTF-8 text in one forward pass without building a UTF-16 copy; only non-ASCII bytes go
 * through decodeUtf8.
 */
#include "modules/records/TextHash.h"

#include "modules/records/Utf8.h"

namespace vardenix::modules::records {

std::int32_t textHash(std::string_view utf8)
{
    // Unsigned arithmetic wraps by definition; the final conversion to the
    // signed result is modular as well (C++20).
    std::uint32_t hash = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[pos]);
        // An ASCII byte is its own code unit: "ab" gives 31 * 97 + 98 = 3105.
        if (byte < 0x80) {
            hash = 31 * hash + byte;
            ++pos;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = detail::decodeUtf8(utf8, pos, codePoint);
        // Stepping one byte keeps the loop moving and retries the next byte, so a truncated E2 82
        // counts as two replacements.
        if (length == 0) {
            codePoint = detail::REPLACEMENT_CHARACTER;
            pos += 1;
        } else {
            pos += length;
        }
        if (codePoint > 0xFFFF) {
            // U+1F600 leaves offset 0xF600, hashed as 0xD83D then 0xDE00.
            const char32_t offset = codePoint - 0x10000;
            hash = 31 * hash + (0xD800 + (offset >> 10));
            hash = 31 * hash + (0xDC00 + (offset & 0x3FF));
        } else {
            hash = 31 * hash + codePoint;
        }
    }
    return static_cast<std::int32_t>(hash);
}

}  // namespace vardenix::modules::records
