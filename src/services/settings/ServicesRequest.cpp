/*
 * Turns a settings document into the sorted, duplicate-free list of consent templates it refers
 * to, and derives file names and ids by hashing text. The list passes from mapServicesHashArray to
 * createServicesJsonHash, so both its entries and their order decide the file name. Nothing is
 * kept between calls; the caller hands each result to the next step.
 */
#include "services/settings/ServicesRequest.h"

#include <algorithm>
#include <set>
#include <utility>

#include "modules/helpers/Helpers.h"
#include "modules/records/JsonWriter.h"
#include "modules/records/RecordJson.h"
#include "platform/foundation/Random.h"

namespace vardenix::services::settings {

LegacySettings& removeDeactivatedServices(LegacySettings& legacySettings)
{
    // Only the flag of a top-level reference is read; its sub-consents go with it because they are
    // held inside it.
    std::erase_if(legacySettings.consentTemplates, [](const LegacyService& service) { return service.isDeactivated; });
    return legacySettings;
}

ServiceHashArrayObject mapHashArrayObject(LegacyBaseServiceInterface legacyService,
                                          const LegacySettings& legacySettings)
{
    return ServiceHashArrayObject{legacyService.templateId(), legacySettings.language, legacyService.version()};
}

std::vector<ServiceHashArrayObject> mapServicesHashArray(const LegacySettings& legacySettings)
{
    std::vector<ServiceHashArrayObject> entries;
    std::set<std::pair<std::string, std::string>> seen;
    const auto add = [&](LegacyBaseServiceInterface reference) {
        // The language is left out of the key because every entry takes it from the same document.
        // References (b, 1), (a, 2), (a, 1), (b, 1) leave three entries, sorted to (a, 2), (a, 1),
        // (b, 1): two versions of one id stay in document order.
        if (seen.emplace(reference.templateId(), reference.version()).second) {
            entries.push_back(mapHashArrayObject(reference, legacySettings));
        }
    };
    for (const LegacyService& service : legacySettings.consentTemplates) {
        add(service);
        for (const LegacyBaseService& subConsent : service.subConsents) {
            add(subConsent);
        }
    }
    // std::string compares its chars as unsigned, so UTF-8 text sorts by
    // code point and a prefix sorts first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ServiceHashArrayObject& a, const ServiceHashArrayObject& b) { return a.id < b.id; });
    return entries;
}

std::string createServicesJsonHash(const std::vector<ServiceHashArrayObject>& servicesHashArray)
{
    return modules::helpers::hashFunction(modules::records::toJson(servicesHashArray));
}

std::string generateIdentityId(platform::Random& random)
{
    return modules::helpers::hashFunction(random.uuidV4());
}

namespace {

// "[id]", built by appending: g++ 12 takes "[" + std::string(...) for an
// overlapping copy when it optimises (-Wrestrict).
std::string bracketed(std::string_view id)
{
    std::string text;
    text.reserve(id.size() + 2);
    text += '[';
    text += id;
    text += ']';
    return text;
}

}  // namespace

std::string generateConsentId(std::string_view settingsId, std::string_view controllerId, std::string_view processorId)
{
    std::string text(settingsId);
    text += '_';
    // With the ids s, c and p the hashed text is s_"[c]"_"[p]", quotes included.
    modules::records::appendJsonString(text, bracketed(controllerId));
    text += '_';
    modules::records::appendJsonString(text, bracketed(processorId));
    return modules::helpers::hashFunction(text);
}

}  // namespace vardenix::services::settings
