#pragma once

#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::api {

// One entry of a controller id's consents history. Every key is required
// and none may be null; every value but `status` is a quoted text, the
// timestamp included.
struct UserConsentResponse {
    std::string consentId;
    // True when consent was given.
    bool status = false;
    // The consent-template id the entry belongs to.
    std::string templateId;
    // A decimal number in a text: the entry's time.
    std::string timestamp;
    // A wire value of CONSENT_ACTION.
    std::string action;
    // A wire value of CONSENT_TYPE.
    std::string updatedBy;
    std::string settingsVersion;
    bool operator==(const UserConsentResponse&) const = default;
};
VARDENIX_RECORD(UserConsentResponse, (consentId, status, templateId, timestamp, action, updatedBy, settingsVersion))

}  // namespace vardenix::services::api
