#pragma once

#include <optional>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "services/settings/LegacyBaseService.h"

namespace vardenix::services::settings {

// A consent-template reference of the settings document: one template the
// publisher uses, with the publisher's choices for it. Every key is
// required; only description may be null.
struct LegacyService {
    std::optional<std::string> description;
    std::string templateId;
    std::string version;
    std::string categorySlug;
    bool defaultConsentStatus = false;
    bool isDeactivated = false;
    bool isHidden = false;
    std::vector<LegacyBaseService> subConsents;
    bool operator==(const LegacyService&) const = default;
};
VARDENIX_RECORD(LegacyService, (description, templateId, version, categorySlug, defaultConsentStatus, isDeactivated,
                                isHidden, subConsents))

}  // namespace vardenix::services::settings
