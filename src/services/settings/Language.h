#pragma once

#include <optional>
#include <string>
#include <vector>

#include "modules/records/Record.h"

namespace vardenix::services::settings {

// A set of language codes with the current one. Held by the consent-screen
// settings of either variant (the screen's languages and its language
// selector) and by every service (the languages its template exists in;
// `isSelectorEnabled` is then null). Every key is required, also
// "isSelectorEnabled", whose value may be null.
struct Language {
    std::vector<std::string> available;
    // Whether the consent screen offers its language selector; null for a service.
    std::optional<bool> isSelectorEnabled;
    std::string selected;
    bool operator==(const Language&) const = default;
};
VARDENIX_RECORD(Language, (available, isSelectorEnabled, selected))

}  // namespace vardenix::services::settings
