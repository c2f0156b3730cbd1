#pragma once

// The consent state of the loaded settings as the device keeps it between
// runs. JSON keys equal the field names and are written in field order.
// A stored record names its session and its services: "controllerId" and
// "services" are required, and a text without either is no record (it is
// kept aside as one that does not parse). Its other keys may be absent (they
// then take their empty value); every key of StorageService is required.

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "modules/records/Record.h"
#include "services/dataFacade/ConsentHistory.h"

namespace vardenix::services::deviceStorage {

// One service's stored consent.
struct StorageService {
    // The service's consent history, oldest first, in the history entries' JSON form.
    std::vector<dataFacade::ConsentHistory> history;
    // The consent-template id.
    std::string id;
    std::string processorId;
    // True when consent is given.
    bool status = false;
    bool operator==(const StorageService&) const = default;
};
VARDENIX_RECORD(StorageService, (history, id, processorId, status))

struct StorageSettings {
    std::string controllerId;
    // The settings id.
    std::string id;
    // The settings language code.
    std::string language;
    std::vector<StorageService> services;
    // The settings version.
    std::string version;
    bool operator==(const StorageSettings&) const = default;

    // True exactly when each of the four texts is non-empty (blanks count as
    // a value) and at least one service is stored: a record without services
    // never counts as stored settings.
    bool isObjectWithValues() const
    {
        return !controllerId.empty() && !id.empty() && !language.empty() && !version.empty() && !services.empty();
    }
};
VARDENIX_RECORD(StorageSettings, (controllerId, id, language, services, version))
VARDENIX_RECORD_RULES(StorageSettings, field(&Self::id).optional(), field(&Self::language).optional(),
                      field(&Self::version).optional())

// A record lists each service id once: of services listed under one id, the
// first one is the service's and the others are dropped. Reading and writing
// both keep to it, so a record written back reads as the same record.
inline bool hasRepeatedServices(const StorageSettings& settings)
{
    std::unordered_set<std::string_view> seen;
    seen.reserve(settings.services.size());
    for (const auto& service : settings.services) {
        if (!seen.insert(service.id).second) return true;
    }
    return false;
}

// Drops the repeated services; answers whether there were any.
inline bool dropRepeatedServices(StorageSettings& settings)
{
    if (!hasRepeatedServices(settings)) return false;
    std::unordered_set<std::string> seen;
    settings.services.erase(
        std::remove_if(settings.services.begin(), settings.services.end(),
                       [&](const StorageService& service) { return !seen.insert(service.id).second; }),
        settings.services.end());
    return true;
}

}  // namespace vardenix::services::deviceStorage
