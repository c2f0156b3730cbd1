/*
 * Carries one batch of values for the IAB in-app keys as plain data, with no checks and no logic
 * of its own. The fields are independent: filling one neither requires nor alters another, and a
 * freshly built value has all of them null.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::iabtcf::core {

// The values of the IAB in-app keys, one field per key, each named exactly
// like its key. A null field means "leave that key as it is".
struct IABTCF_KEYS {
    std::optional<std::int32_t> IABTCF_CmpSdkID;
    std::optional<std::int32_t> IABTCF_CmpSdkVersion;
    std::optional<std::int32_t> IABTCF_PolicyVersion;
    // Kept as an optional integer and not a bool, so that 0 and "not given" stay two different
    // states.
    std::optional<std::int32_t> IABTCF_gdprApplies;
    std::optional<std::string> IABTCF_PublisherCC;
    std::optional<std::int32_t> IABTCF_PurposeOneTreatment;
    std::optional<std::int32_t> IABTCF_UseNonStandardStacks;
    std::optional<std::string> IABTCF_TCString;
    std::optional<std::string> IABTCF_VendorConsents;
    std::optional<std::string> IABTCF_VendorLegitimateInterests;
    std::optional<std::string> IABTCF_PurposeConsents;
    std::optional<std::string> IABTCF_PurposeLegitimateInterests;
    std::optional<std::string> IABTCF_SpecialFeaturesOptIns;
    std::optional<std::string> IABTCF_PublisherRestrictions;
    std::optional<std::string> IABTCF_PublisherConsent;
    std::optional<std::string> IABTCF_PublisherLegitimateInterests;
    std::optional<std::string> IABTCF_PublisherCustomPurposesConsents;
    std::optional<std::string> IABTCF_PublisherCustomPurposesLegitimateInterests;
    // Compares field by field; a null field equals only another null field, so it differs from one
    // that holds 0 or an empty text.
    bool operator==(const IABTCF_KEYS&) const = default;
};
// Names the struct's eighteen fields in declaration order. The list is separate from the struct,
// so a field added, renamed or removed above has to be changed here as well.
VARDENIX_RECORD(IABTCF_KEYS,
                (IABTCF_CmpSdkID, IABTCF_CmpSdkVersion, IABTCF_PolicyVersion, IABTCF_gdprApplies, IABTCF_PublisherCC,
                 IABTCF_PurposeOneTreatment, IABTCF_UseNonStandardStacks, IABTCF_TCString, IABTCF_VendorConsents,
                 IABTCF_VendorLegitimateInterests, IABTCF_PurposeConsents, IABTCF_PurposeLegitimateInterests,
                 IABTCF_SpecialFeaturesOptIns, IABTCF_PublisherRestrictions, IABTCF_PublisherConsent,
                 IABTCF_PublisherLegitimateInterests, IABTCF_PublisherCustomPurposesConsents,
                 IABTCF_PublisherCustomPurposesLegitimateInterests))

}  // namespace vardenix::services::iabtcf::core
