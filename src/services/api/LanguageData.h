#pragma once

#include <string>
#include <vector>

#include "modules/records/Record.h"

namespace vardenix::services::api {

// The languages file of a settings id and version. Both keys are required;
// only `languagesAvailable` is used.
struct LanguageData {
    // Language codes the settings exist in.
    std::vector<std::string> languagesAvailable;
    std::vector<std::string> editableLanguages;
    bool operator==(const LanguageData&) const = default;
};
VARDENIX_RECORD(LanguageData, (languagesAvailable, editableLanguages))

}  // namespace vardenix::services::api
