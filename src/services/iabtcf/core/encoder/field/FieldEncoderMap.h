/*
 * Maps a field's label to the kind of encoder its bits need, as a compile-time lookup. The label
 * is first resolved to a model field and then sorted by a switch; an empty result means that there
 * is no encoder to use.
 */
#pragma once

#include <optional>
#include <string_view>

#include "services/iabtcf/core/model/Fields.h"

namespace vardenix::services::iabtcf::core::encoder::field {

// The encoders of the TC string's fields.
enum class FieldEncoder { IntEncoder, DateEncoder, LangEncoder, BooleanEncoder, FixedVectorEncoder, VendorVectorEncoder, PurposeRestrictionVectorEncoder };

// The encoder that serves each TC model field (and "segmentType").
struct FieldEncoderMap {
    static constexpr std::optional<FieldEncoder> get(std::string_view fieldName)
    {
        // Handled before the lookup because it is part of a segment's header and not a field of
        // the model.
        if (fieldName == "segmentType") return FieldEncoder::IntEncoder;
        const std::optional<model::Fields> field = model::fieldByLabel(fieldName);
        // An unknown label gives an empty result and not an error, so the caller has to test for
        // it.
        if (!field) return std::nullopt;
        using model::Fields;
        switch (*field) {
        case Fields::version:
        case Fields::cmpId:
        case Fields::cmpVersion:
        case Fields::consentScreen:
        case Fields::vendorListVersion:
        case Fields::policyVersion:
        case Fields::numCustomPurposes: return FieldEncoder::IntEncoder;
        case Fields::created:
        case Fields::lastUpdated: return FieldEncoder::DateEncoder;
        case Fields::consentLanguage:
        case Fields::publisherCountryCode: return FieldEncoder::LangEncoder;
        case Fields::isServiceSpecific:
        case Fields::useNonStandardStacks:
        case Fields::purposeOneTreatment: return FieldEncoder::BooleanEncoder;
        case Fields::specialFeatureOptins:
        case Fields::purposeConsents:
        case Fields::purposeLegitimateInterests:
        case Fields::publisherConsents:
        case Fields::publisherLegitimateInterests:
        case Fields::publisherCustomConsents:
        case Fields::publisherCustomLegitimateInterests: return FieldEncoder::FixedVectorEncoder;
        case Fields::vendorConsents:
        case Fields::vendorLegitimateInterests:
        case Fields::vendorsDisclosed:
        case Fields::vendorsAllowed: return FieldEncoder::VendorVectorEncoder;
        case Fields::publisherRestrictions: return FieldEncoder::PurposeRestrictionVectorEncoder;
        // A known field without an encoder, which the caller cannot tell from an unknown label.
        case Fields::supportOOB: return std::nullopt;
        }
        // Reached only by a value outside the cases above. Without a default case, compilers can
        // warn when a new field is not listed.
        return std::nullopt;
    }
};

}  // namespace vardenix::services::iabtcf::core::encoder::field
