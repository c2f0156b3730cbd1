#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vardenix::services::iabtcf::core::model {

// The names of the TC model's fields; each entry's label is its own name.
enum class Fields {
    cmpId,
    cmpVersion,
    consentLanguage,
    consentScreen,
    created,
    supportOOB,
    isServiceSpecific,
    lastUpdated,
    numCustomPurposes,
    policyVersion,
    publisherCountryCode,
    publisherCustomConsents,
    publisherCustomLegitimateInterests,
    publisherLegitimateInterests,
    publisherConsents,
    publisherRestrictions,
    purposeConsents,
    purposeLegitimateInterests,
    purposeOneTreatment,
    specialFeatureOptins,
    useNonStandardStacks,
    vendorConsents,
    vendorLegitimateInterests,
    vendorListVersion,
    vendorsAllowed,
    vendorsDisclosed,
    version,
};

inline constexpr std::array<std::string_view, 27> kFieldLabels{
    "cmpId", "cmpVersion", "consentLanguage", "consentScreen", "created", "supportOOB", "isServiceSpecific",
    "lastUpdated", "numCustomPurposes", "policyVersion", "publisherCountryCode", "publisherCustomConsents",
    "publisherCustomLegitimateInterests", "publisherLegitimateInterests", "publisherConsents",
    "publisherRestrictions", "purposeConsents", "purposeLegitimateInterests", "purposeOneTreatment",
    "specialFeatureOptins", "useNonStandardStacks", "vendorConsents", "vendorLegitimateInterests",
    "vendorListVersion", "vendorsAllowed", "vendorsDisclosed", "version"};

constexpr std::string_view label(Fields field) { return kFieldLabels[static_cast<std::size_t>(field)]; }
constexpr int ordinal(Fields field) { return static_cast<int>(field); }

constexpr std::optional<Fields> fieldByLabel(std::string_view text)
{
    for (std::size_t i = 0; i < kFieldLabels.size(); ++i)
        if (kFieldLabels[i] == text) return static_cast<Fields>(i);
    return std::nullopt;
}

}  // namespace vardenix::services::iabtcf::core::model
