#pragma once

#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::settings {

// One publisher category of the settings document. Every key is required
// and none may be null.
struct LegacyCategory {
    std::string categorySlug;
    std::string description;
    bool isEssential = false;
    bool isHidden = false;
    std::string label;
    bool operator==(const LegacyCategory&) const = default;
};
VARDENIX_RECORD(LegacyCategory, (categorySlug, description, isEssential, isHidden, label))

}  // namespace vardenix::services::settings
