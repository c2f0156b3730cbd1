#pragma once

#include <optional>
#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::settings {

// A sub-consent reference inside a consent-template reference. All three
// keys may be absent: each then holds the empty text (description too; it
// is null only when the document says null).
struct LegacyBaseService {
    std::optional<std::string> description = std::string();
    std::string templateId;
    std::string version;
    bool operator==(const LegacyBaseService&) const = default;
};
VARDENIX_RECORD(LegacyBaseService, (description, templateId, version))
VARDENIX_RECORD_RULES(LegacyBaseService, field(&Self::description).optional(std::string()),
                      field(&Self::templateId).optional(), field(&Self::version).optional())

}  // namespace vardenix::services::settings
