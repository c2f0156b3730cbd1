#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/settings/LegacyBaseServiceInterface.h"
#include "services/settings/LegacySettings.h"
#include "services/settings/ServiceHashArrayObject.h"

namespace vardenix::platform {
class Random;
}

namespace vardenix::services::settings {

// The consent templates a settings document needs, and the name of the file
// that holds them. A settings load calls removeDeactivatedServices, then
// mapServicesHashArray on the result, then createServicesJsonHash on that
// list, and fetches the consent-template file of that name.
//
// Apart from removeDeactivatedServices, which changes the document it is
// given, and the random ids, these functions are pure.

// Drops every consent-template reference whose isDeactivated is true, with
// its sub-consents; the others keep their order and their sub-consents.
// Returns the same document.
LegacySettings& removeDeactivatedServices(LegacySettings& legacySettings);

// The request entry of one reference (a template reference or a sub-consent
// reference): its templateId and version in the document's language.
ServiceHashArrayObject mapHashArrayObject(LegacyBaseServiceInterface legacyService,
                                          const LegacySettings& legacySettings);

// The request list of a document: each template reference followed by its
// sub-consents, in document order; only the first entry of each (id,
// version) pair is kept; then a stable sort by id, compared byte by byte
// (for UTF-8 text, by code point), a prefix before the longer text.
std::vector<ServiceHashArrayObject> mapServicesHashArray(const LegacySettings& legacySettings);

// The consent-template file name of a request list: the lower-case
// hexadecimal SHA-256 of the list's compact JSON text. The empty list is
// written as "[]".
std::string createServicesJsonHash(const std::vector<ServiceHashArrayObject>& servicesHashArray);

// A new random identity id: the SHA-256 (lower-case hexadecimal) of the text
// of a fresh version-4 UUID drawn from `random`. Serves as controller id when
// none is known and as every service's processor id. Throws what `random`
// throws when it has no randomness.
std::string generateIdentityId(platform::Random& random);

// A consent id for the host application: the SHA-256 of settingsId, "_",
// the JSON text of "[" + controllerId + "]", "_" and the JSON text of
// "[" + processorId + "]" (each a quoted, escaped JSON string).
std::string generateConsentId(std::string_view settingsId, std::string_view controllerId, std::string_view processorId);

}  // namespace vardenix::services::settings
