#pragma once

#include <string>
#include <vector>

#include "modules/records/Record.h"

namespace vardenix::services::api {

// One consent the backend saved.
struct ConsentData {
    std::string consentId;
    bool operator==(const ConsentData&) const = default;
};
VARDENIX_RECORD(ConsentData, (consentId))

// The consents saved by one mutation; may be empty.
struct ConsentsList {
    std::vector<ConsentData> data;
    bool operator==(const ConsentsList&) const = default;
};
VARDENIX_RECORD(ConsentsList, (data))

// The payload of the save mutation's answer.
struct SaveConsents {
    ConsentsList saveConsents;
    bool operator==(const SaveConsents&) const = default;
};
VARDENIX_RECORD(SaveConsents, (saveConsents))

}  // namespace vardenix::services::api
