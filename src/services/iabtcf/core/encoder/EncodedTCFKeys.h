#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::iabtcf::core::encoder {

// The per-field values of one TC model from which the in-app keys are made:
// integers as they are, everything else as its bits ("0"/"1" text). A field
// that no walked segment carries keeps its default (absent, empty, "AA").
struct EncodedTCFKeys {
    std::optional<std::int32_t> version;
    std::string numCustomPurposes;
    std::optional<std::int32_t> cmpId;
    std::optional<std::int32_t> cmpVersion;
    std::string consentScreen;
    std::string vendorListVersion;
    std::optional<std::int32_t> policyVersion;
    std::string segmentType;
    std::string created;
    std::string lastUpdated;
    std::string consentLanguage;
    std::string publisherCountryCode = "AA";
    std::string isServiceSpecific;
    std::string useNonStandardStacks;
    std::optional<std::int32_t> purposeOneTreatment;
    std::string specialFeatureOptins;
    std::string purposeConsents;
    std::string purposeLegitimateInterests;
    std::string publisherConsents;
    std::string publisherLegitimateInterests;
    std::string publisherCustomConsents;
    std::string publisherCustomLegitimateInterests;
    std::string vendorConsents;
    std::string vendorLegitimateInterests;
    std::string vendorsDisclosed;
    std::string vendorsAllowed;
    std::string publisherRestrictions;
    bool operator==(const EncodedTCFKeys&) const = default;
};
VARDENIX_RECORD(EncodedTCFKeys,
                (version, numCustomPurposes, cmpId, cmpVersion, consentScreen, vendorListVersion, policyVersion,
                 segmentType, created, lastUpdated, consentLanguage, publisherCountryCode, isServiceSpecific,
                 useNonStandardStacks, purposeOneTreatment, specialFeatureOptins, purposeConsents,
                 purposeLegitimateInterests, publisherConsents, publisherLegitimateInterests, publisherCustomConsents,
                 publisherCustomLegitimateInterests, vendorConsents, vendorLegitimateInterests, vendorsDisclosed,
                 vendorsAllowed, publisherRestrictions))

}  // namespace vardenix::services::iabtcf::core::encoder
