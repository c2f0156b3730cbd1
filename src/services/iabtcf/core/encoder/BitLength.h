#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vardenix::services::iabtcf::core::encoder {

// The fixed widths of TC string fields, by field name.
struct BitLength {
    std::string_view name;
    std::int32_t integer;

    static constexpr std::int32_t cmpId = 12, cmpVersion = 12, consentLanguage = 12, consentScreen = 6,
                                  created = 36, isServiceSpecific = 1, lastUpdated = 36, policyVersion = 6,
                                  publisherCountryCode = 12, publisherLegitimateInterests = 24,
                                  publisherConsents = 24, purposeConsents = 24, purposeLegitimateInterests = 24,
                                  purposeOneTreatment = 1, specialFeatureOptins = 12, useNonStandardStacks = 1,
                                  vendorListVersion = 12, version = 6, anyBoolean = 1, encodingType = 1,
                                  maxId = 16, numCustomPurposes = 6, numEntries = 12, numRestrictions = 12,
                                  purposeId = 6, restrictionType = 2, segmentType = 3, singleOrRange = 1,
                                  vendorId = 16;

    static constexpr std::array<std::pair<std::string_view, std::int32_t>, 29> entries{{
        {"cmpId", 12}, {"cmpVersion", 12}, {"consentLanguage", 12}, {"consentScreen", 6}, {"created", 36},
        {"isServiceSpecific", 1}, {"lastUpdated", 36}, {"policyVersion", 6}, {"publisherCountryCode", 12},
        {"publisherLegitimateInterests", 24}, {"publisherConsents", 24}, {"purposeConsents", 24},
        {"purposeLegitimateInterests", 24}, {"purposeOneTreatment", 1}, {"specialFeatureOptins", 12},
        {"useNonStandardStacks", 1}, {"vendorListVersion", 12}, {"version", 6}, {"anyBoolean", 1},
        {"encodingType", 1}, {"maxId", 16}, {"numCustomPurposes", 6}, {"numEntries", 12},
        {"numRestrictions", 12}, {"purposeId", 6}, {"restrictionType", 2}, {"segmentType", 3},
        {"singleOrRange", 1}, {"vendorId", 16},
    }};

    // The entry named exactly `text`, or none (variable-width fields such as
    // "vendorConsents" have none).
    static constexpr std::optional<BitLength> getByName(std::string_view text)
    {
        for (const auto& [entryName, width] : entries)
            if (entryName == text) return BitLength{entryName, width};
        return std::nullopt;
    }
};

}  // namespace vardenix::services::iabtcf::core::encoder
