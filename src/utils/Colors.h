#pragma once

#include <QColor>
#include <string_view>

namespace vardenix::utils {

// A colour from a hexadecimal colour text (UTF-8), lightened toward white by
// `tintFactor`:
// 1. Everything that is not a Unicode letter, mark or digit is trimmed from
//    both ends ("  #0045A5;" -> "0045A5"); what is inside stays.
// 2. The hexadecimal number at the start is read as an unsigned 32-bit value,
//    after an optional "0x"/"0X" prefix, up to the first other character; a
//    text that does not start with a hex digit reads as 0.
// 3. By the trimmed length in UTF-16 units (a prefix counts): 8 is AARRGGBB,
//    6 RRGGBB and 3 RGB (each digit times 17), all opaque but 8; any other
//    length gives opaque white.
// 4. A factor other than exactly 1.0 moves red, green and blue that fraction
//    of the way to 255, rounded half to even: rint((255 - c) * f + c). Alpha
//    is never tinted. Nothing is clamped: channels outside 0..255 make an
//    extended-range colour (a NaN channel, from a NaN factor, becomes 0).
// Never fails and prints nothing.
QColor uiColorWithHex(std::string_view text, double tintFactor = 1.0);

}  // namespace vardenix::utils

namespace vardenix::utils {

// The contrast ratio of two opaque colours as accessibility guidelines
// measure it: (L1 + 0.05) / (L2 + 0.05) of their relative luminances, the
// lighter over the darker; 1 for equal colours, 21 for black on white.
// Alpha is ignored.
double contrastRatio(const QColor& first, const QColor& second);

// `color` moved toward black (or toward white, when `against` is dark) in
// small steps until it stands at `ratio` or more against `against`; the
// colour itself when it already does. Ends at black (white) when no step
// reaches it.
QColor withContrastAgainst(const QColor& color, const QColor& against, double ratio);

}  // namespace vardenix::utils
