#pragma once

#include <cstddef>
#include <string_view>

namespace vardenix::modules::records::detail {

// The code point a UTF-8 decoder yields for a byte that begins no
// well-formed sequence.
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the well-formed UTF-8 sequence that starts at `pos` and returns its
// length in bytes (1 to 4), storing the code point in `codePoint`. Returns 0
// when the byte at `pos` starts no well-formed sequence: a stray continuation
// byte, a truncated sequence, an overlong form, a surrogate or a value above
// U+10FFFF. The caller then treats that single byte as U+FFFD.
std::size_t decodeUtf8(std::string_view text, std::size_t pos, char32_t& codePoint) noexcept;

}  // namespace vardenix::modules::records::detail
