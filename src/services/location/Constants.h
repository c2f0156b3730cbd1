#pragma once

#include <array>
#include <string_view>

namespace vardenix::services::location {

struct Constants {
    // The member states of the European Union as ISO 3166-1 alpha-2 codes,
    // upper case. Greece is GR, not EL.
    static constexpr std::array<std::string_view, 27> EU_COUNTRIES = {
        "AT", "BE", "BG", "CY", "CZ", "DE", "DK", "EE", "ES", "FI", "FR", "GR", "HR", "HU",
        "IE", "IT", "LT", "LU", "LV", "MT", "NL", "PL", "PT", "RO", "SE", "SI", "SK"};
};

}  // namespace vardenix::services::location
