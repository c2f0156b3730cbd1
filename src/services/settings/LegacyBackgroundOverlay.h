#pragma once

#include <cstdint>
#include <vector>

#include "modules/records/Record.h"

namespace vardenix::services::settings {

// One background-overlay entry of the settings document: how much the
// background behind the targeted layers darkens. The codes in `target` are
// those of LEGACY_BACKGROUND_OVERLAY_TARGET; they are kept as read, any
// integer included, and interpreted by the mapping.
struct LegacyBackgroundOverlay {
    std::int32_t darken = 0;
    std::vector<std::int32_t> target;
    bool operator==(const LegacyBackgroundOverlay&) const = default;
};
VARDENIX_RECORD(LegacyBackgroundOverlay, (darken, target))

}  // namespace vardenix::services::settings
