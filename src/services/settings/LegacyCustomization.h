#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::settings {

// The brand colour, a hexadecimal colour text such as "#0045A5".
struct LegacyCustomizationColor {
    std::string primary;
    bool operator==(const LegacyCustomizationColor&) const = default;
};
VARDENIX_RECORD(LegacyCustomizationColor, (primary))

// The consent screen's font. The backend may send the size as a JSON number
// or as the same digits in quotes; either way it must fit in 32 bits.
struct LegacyCustomizationFont {
    std::string family;
    std::int32_t size = 0;
    bool operator==(const LegacyCustomizationFont&) const = default;
};
VARDENIX_RECORD(LegacyCustomizationFont, (family, size))
VARDENIX_RECORD_RULES(LegacyCustomizationFont,
                      field(&Self::size).decoder(&::vardenix::modules::records::int32FromNumberOrDigits))

// The look of the consent screen. All three keys must be present; each may
// be null, and the mapping then puts its own defaults in place.
struct LegacyCustomization {
    std::optional<LegacyCustomizationColor> color;
    std::optional<LegacyCustomizationFont> font;
    std::optional<std::string> logoUrl;
    bool operator==(const LegacyCustomization&) const = default;
};
VARDENIX_RECORD(LegacyCustomization, (color, font, logoUrl))

}  // namespace vardenix::services::settings
