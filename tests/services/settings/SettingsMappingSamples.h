#pragma once

// Small wire documents for the mapping tests, built as records. Every text
// of a sample consent template names its template and key
// ("A@1:linkToDpa"), so a field taken from the wrong key or the wrong
// template shows in the result.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/records/Record.h"
#include "services/settings/LegacyHashService.h"
#include "services/settings/LegacySettings.h"
#include "tests/services/settings/SettingsWireSamples.h"

namespace vardenix::services::settings::mappingSamples {

inline LegacyHashService consentTemplate(const std::string& id, const std::string& version)
{
    const std::string tag = id + "@" + version + ":";
    LegacyHashService t;
    t.description = tag + "description";
    t.templateId = id;
    t.version = version;
    t.addressOfProcessingCompany = tag + "addressOfProcessingCompany";
    t.cookiePolicyURL = tag + "cookiePolicyURL";
    t.dataCollectedList = {tag + "dataCollected1", tag + "dataCollected2"};
    t.dataProtectionOfficer = tag + "dataProtectionOfficer";
    t.dataProcessor = tag + "dataProcessor";
    t.dataProcessors = {tag + "dataProcessors1", tag + "dataProcessors2"};
    t.dataPurposes = {tag + "dataPurposes"};
    t.dataPurposesList = {tag + "dataPurposesList1", tag + "dataPurposesList2"};
    t.dataRecipientsList = {tag + "dataRecipients"};
    t.descriptionOfService = tag + "descriptionOfService";
    t.language = "en";
    t.languagesAvailable = {"en", "de"};
    t.legalBasisList = {tag + "legalBasis1", tag + "legalBasis2"};
    t.legalGround = tag + "legalGround";
    t.linkToDpa = tag + "linkToDpa";
    t.locationOfProcessing = tag + "locationOfProcessing";
    t.nameOfProcessingCompany = tag + "nameOfProcessingCompany";
    t.optOutUrl = tag + "optOutUrl";
    t.policyOfProcessorUrl = tag + "policyOfProcessorUrl";
    t.privacyPolicyURL = tag + "privacyPolicyURL";
    t.processingCompany = tag + "processingCompany";
    t.retentionPeriodDescription = tag + "retentionPeriodDescription";
    t.retentionPeriodList = {tag + "retention1"};
    t.technologyUsed = {tag + "technology"};
    t.thirdCountryTransfer = tag + "thirdCountryTransfer";
    return t;
}

inline LegacyBaseService subConsent(std::string id, std::string version,
                                    std::optional<std::string> description = std::nullopt)
{
    return LegacyBaseService{std::move(description), std::move(id), std::move(version)};
}

inline LegacyService reference(std::string id, std::string version, std::string categorySlug)
{
    return LegacyService{
        std::nullopt, std::move(id), std::move(version), std::move(categorySlug), false, false, false, {}};
}

// A reference changed by `change`, for the fields a case sets apart.
template <class Change>
LegacyService reference(std::string id, std::string version, std::string categorySlug, Change&& change)
{
    LegacyService service = reference(std::move(id), std::move(version), std::move(categorySlug));
    change(service);
    return service;
}

inline LegacyCategory category(std::string slug, bool isEssential = false, bool isHidden = false)
{
    return LegacyCategory{slug, "about " + slug, isEssential, isHidden, "Label " + slug};
}

// A complete settings document as the backend client reads it: label texts
// "L:<key>", TCF texts "T:<key>", TCF off (see SettingsWireSamples.h).
inline LegacySettings document()
{
    return readLegacySettings(samples::text(samples::settingsObject()));
}

inline LegacySettings document(std::vector<LegacyCategory> categories, std::vector<LegacyService> references)
{
    LegacySettings settings = document();
    settings.categories = std::move(categories);
    settings.consentTemplates = std::move(references);
    return settings;
}

inline bool isIdentityId(const std::string& text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace vardenix::services::settings::mappingSamples
