#pragma once

#include <cstdint>
#include <string_view>

namespace vardenix::modules::records {

// The system's text hash: h = 31 * h + unit over the text's UTF-16 code
// units, starting at 0 and wrapping at 32 bits. The UTF-8 input is decoded to
// code points first and code points above U+FFFF count as their surrogate
// pair, so the hash depends on the characters only. A byte that does not
// begin a well-formed UTF-8 sequence counts as one U+FFFD; no input fails.
std::int32_t textHash(std::string_view utf8);

}  // namespace vardenix::modules::records
