/*
 * Builds a compile-time table that ties the fields of the TC model to their bit layout, their
 * access functions and their in-app key. Data leaves the model through an entry's `get`, or
 * through `encoded` where that is set, and comes back as a Decoded value handed to `set`. The
 * table is indexed by the enumerator's number, so a static_assert compares its order and names
 * with the described enumeration before the lookups rely on them. At the end, two functions in the
 * model namespace turn a field into its name and a name back into its field. The table is
 * constant; the state that changes is in the TCModel passed to the entry's functions.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>

#include "services/iabtcf/core/IABTCF_KEYS.h"
#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/model/Fields.h"

namespace vardenix::services::iabtcf::core::encoder::field {

// How a field's bits are laid out in a TC string.
enum class FieldEncoder {
    // Held by supportOOB alone. That entry's `get`, `set` and `encoded` are all null, so code that
    // walks the whole table has to test for this kind or for the null pointers before calling
    // through them.
    None,
    // The setters of these fields take the std::int32_t alternative of Decoded, while
    // IntEncoder::decode returns 64 bits, so the value has to be narrowed before it is put into
    // the variant.
    IntEncoder,
    // Used with 36 bits. Counted in deciseconds, 2^36 steps last about 217 years from 1970, where
    // 32 bits would run out after less than 14.
    DateEncoder,
    // Used with 12 bits, which leaves 6 per letter. "EN" has the distances 4 and 13 from "A" and
    // so becomes 000100 001101.
    LangEncoder,
    // Its entries all have a width of 1, and their setters expect the bool alternative of Decoded,
    // not an integer 0 or 1.
    BooleanEncoder,
    // The width doubles as the highest id that can be stored: with 24 bits, id 24 sets the last
    // bit and id 25 is dropped without an error. It comes from the entry, or from the model for
    // the two custom-purpose fields.
    FixedVectorEncoder,
    // Paired with Width::Variable, because the section's length is known only once its own header
    // and ranges have been worked through.
    VendorVectorEncoder,
    // Also paired with Width::Variable: the section's length follows from the restriction count
    // and the vendor ranges it carries.
    PurposeRestrictionVectorEncoder
};

// Where a field's width comes from: its own fixed count of bits, the
// model's custom-purpose count, or the field's encoding itself.
enum class Width { Fixed, CustomPurposes, Variable };

// The form a field's value takes among the in-app key values: its
// integer, its bits as "0"/"1" text, its text as it stands, or (vendor
// vectors) one bit per id up to the highest.
enum class KeyForm { Integer, Bits, Text, IdBits };

// A value read from a TC string, before it goes into the model.
using Decoded =
    std::variant<std::int32_t, bool, model::Date, std::string, model::Vector, model::PurposeRestrictionVector>;

// Everything the codec knows about one field of the TC model.
struct FieldDescription {
    // Has to equal the entry's own position in the table, since `describe` finds entries by index
    // and does not search for this value.
    model::Fields field;
    // Spelled exactly like the enumerator, which `complete` checks. It views a string literal, so
    // it stays valid for the whole run of the program.
    std::string_view name;
    // Has to agree with `set`: the kind decides which alternative of Decoded is produced, and the
    // std::get inside `set` throws std::bad_variant_access when it meets another one.
    FieldEncoder encoder;
    // Look at this before `width`, which holds a real bit count under Fixed alone.
    Width sizing;
    // It is 0 for CustomPurposes and Variable entries, where it means "not from here" and not "no
    // bits". The supportOOB entry is Fixed with 0, as it takes up no bits at all.
    std::int32_t width;  // bits, when sizing is Fixed
    // The model's value of the field (vectors by reference); null for a
    // field the model does not hand out.
    model::TCModelPropType (*get)(TCModel&);
    // Stores a decoded value in the model.
    void (*set)(TCModel&, Decoded&&);
    // The value written into a TC string when it is not the field's own.
    model::TCModelPropType (*encoded)(TCModel&);
    // Does not tell whether the field has a key: `created` has Bits and `version` has Integer, yet
    // both leave the two member pointers null.
    KeyForm keyForm;
    // The in-app key the field's key value goes to, if any: its text and
    // the member of IABTCF_KEYS that holds it (one of the two pointers).
    std::string_view key;
    // Applied to an IABTCF_KEYS object with `.*`. This pointer, not keyForm, tells that the key is
    // stored as an integer: useNonStandardStacks has the form Bits and still sets it.
    std::optional<std::int32_t> IABTCF_KEYS::*intKey;
    // Null whenever intKey is set. Both are null for a field without an in-app key, so test the
    // pointer before applying it.
    std::optional<std::string> IABTCF_KEYS::*textKey;
};

// The descriptions, one per field in the enumeration's order (indexed by
// it). A friend of TCModel, so its entries reach the stored fields.
struct FieldTable {
    using P = model::TCModelPropType;
    using SN = model::StringOrNumber;

    // Wraps a decoded integer for the model setters that take a StringOrNumber. It throws
    // std::bad_variant_access if the value holds anything but std::int32_t. The `version` entry
    // does without it, as its setter is given the plain integer.
    static SN intSN(Decoded&& value) { return SN::Int(std::get<std::int32_t>(value)); }
    // Picks the alternative by position, so index 5 has to stay the vector one in TCModelPropType.
    // The result refers to the model's own vector and must not outlive the model.
    static P vector(model::Vector& v) { return P(std::in_place_index<5>, v); }

    // clang-format off
    static constexpr std::array<FieldDescription, 27> entries{{
        {model::Fields::cmpId, "cmpId", FieldEncoder::IntEncoder, Width::Fixed, 12,
         [](TCModel& m) { return P(std::in_place_index<4>, m.cmpId_); },
         [](TCModel& m, Decoded&& v) { m.setCmpId(intSN(std::move(v))); }, nullptr,
         KeyForm::Integer, "IABTCF_CmpSdkID", &IABTCF_KEYS::IABTCF_CmpSdkID, nullptr},
        {model::Fields::cmpVersion, "cmpVersion", FieldEncoder::IntEncoder, Width::Fixed, 12,
         [](TCModel& m) { return P(std::in_place_index<4>, m.cmpVersion_); },
         [](TCModel& m, Decoded&& v) { m.setCmpVersion(intSN(std::move(v))); }, nullptr,
         KeyForm::Integer, "IABTCF_CmpSdkVersion", &IABTCF_KEYS::IABTCF_CmpSdkVersion, nullptr},
        {model::Fields::consentLanguage, "consentLanguage", FieldEncoder::LangEncoder, Width::Fixed, 12,
         [](TCModel& m) { return P(std::in_place_index<3>, m.consentLanguage_); },
         [](TCModel& m, Decoded&& v) { m.setConsentLanguage(std::get<std::string>(v)); }, nullptr,
         KeyForm::Bits, {}, nullptr, nullptr},
        {model::Fields::consentScreen, "consentScreen", FieldEncoder::IntEncoder, Width::Fixed, 6,
         [](TCModel& m) { return P(std::in_place_index<4>, m.consentScreen_); },
         [](TCModel& m, Decoded&& v) { m.setConsentScreen(intSN(std::move(v))); }, nullptr,
         KeyForm::Bits, {}, nullptr, nullptr},
        {model::Fields::created, "created", FieldEncoder::DateEncoder, Width::Fixed, 36,
         [](TCModel& m) { return P(std::in_place_index<2>, m.created); },
         [](TCModel& m, Decoded&& v) { m.created = std::get<model::Date>(v); }, nullptr,
         KeyForm::Bits, {}, nullptr, nullptr},
        // Not part of any segment: the model answers it through its getter.
        {model::Fields::supportOOB, "supportOOB", FieldEncoder::None, Width::Fixed, 0, nullptr, nullptr, nullptr,
         KeyForm::Bits, {}, nullptr, nullptr},
        {model::Fields::isServiceSpecific, "isServiceSpecific", FieldEncoder::BooleanEncoder, Width::Fixed, 1,
         [](TCModel& m) { return P(std::in_place_index<1>, m.isServiceSpecific_); },
         [](TCModel& m, Decoded&& v) { m.setIsServiceSpecific(std::get<bool>(v)); }, nullptr,
         KeyForm::Bits, {}, nullptr, nullptr},
        {model::Fields::lastUpdated, "lastUpdated", FieldEncoder::DateEncoder, Width::Fixed, 36,
         [](TCModel& m) { return P(std::in_place_index<2>, m.lastUpdated); },
         [](TCModel& m, Decoded&& v) { m.lastUpdated = std::get<model::Date>(v); }, nullptr,
         KeyForm::Bits, {}, nullptr, nullptr},
        // The stored count; a TC string carries the count the custom-purpose
        // bit fields after it are written with.
        {model::Fields::numCustomPurposes, "numCustomPurposes", FieldEncoder::IntEncoder, Width::Fixed, 6,
         [](TCModel& m) { return P(std::in_place_index<0>, m.numCustomPurposes_); },
         [](TCModel& m, Decoded&& v) { m.setNumCustomPurposes(intSN(std::move(v))); },
         [](TCModel& m) { return P(std::in_place_index<4>, m.getNumCustomPurposes()); },
         KeyForm::Bits, {}, nullptr, nullptr},
        {model::Fields::policyVersion, "policyVersion", FieldEncoder::IntEncoder, Width::Fixed, 6,
         [](TCModel& m) { return P(std::in_place_index<4>, m.policyVersion_); },
         [](TCModel& m, Decoded&& v) { m.setPolicyVersion(intSN(std::move(v))); }, nullptr,
         KeyForm::Integer, "IABTCF_PolicyVersion", &IABTCF_KEYS::IABTCF_PolicyVersion, nullptr},
        {model::Fields::publisherCountryCode, "publisherCountryCode", FieldEncoder::LangEncoder, Width::Fixed, 12,
         [](TCModel& m) { return P(std::in_place_index<3>, m.publisherCountryCode_); },
         [](TCModel& m, Decoded&& v) { m.setPublisherCountryCode(std::get<std::string>(v)); }, nullptr,
         KeyForm::Text, "IABTCF_PublisherCC", nullptr, &IABTCF_KEYS::IABTCF_PublisherCC},
        {model::Fields::publisherCustomConsents, "publisherCustomConsents", FieldEncoder::FixedVectorEncoder,
         Width::CustomPurposes, 0,
         [](TCModel& m) { return vector(m.publisherCustomConsents); },
         [](TCModel& m, Decoded&& v) { m.publisherCustomConsents = std::get<model::Vector>(std::move(v)); }, nullptr,
         KeyForm::Bits, "IABTCF_PublisherCustomPurposesConsents", nullptr,
         &IABTCF_KEYS::IABTCF_PublisherCustomPurposesConsents},
        {model::Fields::publisherCustomLegitimateInterests, "publisherCustomLegitimateInterests",
         FieldEncoder::FixedVectorEncoder, Width::CustomPurposes, 0,
         [](TCModel& m) { return vector(m.publisherCustomLegitimateInterests); },
         [](TCModel& m, Decoded&& v) {
             // Moving the variant makes std::get yield an rvalue, so the vector can be moved into
             // the model instead of copied. The caller's Decoded value should not be read
             // afterwards.
             m.publisherCustomLegitimateInterests = std::get<model::Vector>(std::move(v));
         }, nullptr,
         KeyForm::Bits, "IABTCF_PublisherCustomPurposesLegitimateInterests", nullptr,
         &IABTCF_KEYS::IABTCF_PublisherCustomPurposesLegitimateInterests},
        {model::Fields::publisherLegitimateInterests, "publisherLegitimateInterests",
         FieldEncoder::FixedVectorEncoder, Width::Fixed, 24,
         [](TCModel& m) { return vector(m.publisherLegitimateInterests); },
         [](TCModel& m, Decoded&& v) { m.publisherLegitimateInterests = std::get<model::Vector>(std::move(v)); },
         nullptr, KeyForm::Bits, "IABTCF_PublisherLegitimateInterests", nullptr,
         &IABTCF_KEYS::IABTCF_PublisherLegitimateInterests},
        {model::Fields::publisherConsents, "publisherConsents", FieldEncoder::FixedVectorEncoder, Width::Fixed, 24,
         [](TCModel& m) { return vector(m.publisherConsents); },
         [](TCModel& m, Decoded&& v) { m.publisherConsents = std::get<model::Vector>(std::move(v)); }, nullptr,
         KeyForm::Bits, "IABTCF_PublisherConsent", nullptr, &IABTCF_KEYS::IABTCF_PublisherConsent},
        {model::Fields::publisherRestrictions, "publisherRestrictions",
         FieldEncoder::PurposeRestrictionVectorEncoder, Width::Variable, 0,
         [](TCModel& m) { return P(std::in_place_index<6>, m.publisherRestrictions); },
         [](TCModel& m, Decoded&& v) {
             // Replaces the model's restrictions as a whole; nothing is merged with those held
             // before. The moved variant lets their contents be taken over without a copy.
             m.publisherRestrictions = std::get<model::PurposeRestrictionVector>(std::move(v));
         }, nullptr,
         KeyForm::Bits, "IABTCF_PublisherRestrictions", nullptr, &IABTCF_KEYS::IABTCF_PublisherRestrictions},
        {model::Fields::purposeConsents, "purposeConsents", FieldEncoder::FixedVectorEncoder, Width::Fixed, 24,
         [](TCModel& m) { return vector(m.purposeConsents); },
         [](TCModel& m, Decoded&& v) { m.purposeConsents = std::get<model::Vector>(std::move(v)); }, nullptr,
         KeyForm::Bits, "IABTCF_PurposeConsents", nullptr, &IABTCF_KEYS::IABTCF_PurposeConsents},
        {model::Fields::purposeLegitimateInterests, "purposeLegitimateInterests", FieldEncoder::FixedVectorEncoder,
         Width::Fixed, 24,
         [](TCModel& m) { return vector(m.purposeLegitimateInterests); },
         [](TCModel& m, Decoded&& v) { m.purposeLegitimateInterests = std::get<model::Vector>(std::move(v)); },
         nullptr, KeyForm::Bits, "IABTCF_PurposeLegitimateInterests", nullptr,
         &IABTCF_KEYS::IABTCF_PurposeLegitimateInterests},
        {model::Fields::purposeOneTreatment, "purposeOneTreatment", FieldEncoder::BooleanEncoder, Width::Fixed, 1,
         [](TCModel& m) { return P(std::in_place_index<1>, m.purposeOneTreatment_); },
         [](TCModel& m, Decoded&& v) { m.setPurposeOneTreatment(std::get<bool>(v)); }, nullptr,
         KeyForm::Integer, "IABTCF_PurposeOneTreatment", &IABTCF_KEYS::IABTCF_PurposeOneTreatment, nullptr},
        {model::Fields::specialFeatureOptins, "specialFeatureOptins", FieldEncoder::FixedVectorEncoder,
         Width::Fixed, 12,
         [](TCModel& m) { return vector(m.specialFeatureOptins); },
         [](TCModel& m, Decoded&& v) { m.specialFeatureOptins = std::get<model::Vector>(std::move(v)); }, nullptr,
         KeyForm::Bits, "IABTCF_SpecialFeaturesOptIns", nullptr, &IABTCF_KEYS::IABTCF_SpecialFeaturesOptIns},
        // Its key is an integer made from its one bit.
        {model::Fields::useNonStandardStacks, "useNonStandardStacks", FieldEncoder::BooleanEncoder, Width::Fixed, 1,
         [](TCModel& m) { return P(std::in_place_index<1>, m.useNonStandardStacks_); },
         [](TCModel& m, Decoded&& v) { m.setUseNonStandardStacks(std::get<bool>(v)); }, nullptr,
         KeyForm::Bits, "IABTCF_UseNonStandardStacks", &IABTCF_KEYS::IABTCF_UseNonStandardStacks, nullptr},
        {model::Fields::vendorConsents, "vendorConsents", FieldEncoder::VendorVectorEncoder, Width::Variable, 0,
         [](TCModel& m) { return vector(m.vendorConsents); },
         [](TCModel& m, Decoded&& v) { m.vendorConsents = std::get<model::Vector>(std::move(v)); }, nullptr,
         KeyForm::IdBits, "IABTCF_VendorConsents", nullptr, &IABTCF_KEYS::IABTCF_VendorConsents},
        {model::Fields::vendorLegitimateInterests, "vendorLegitimateInterests", FieldEncoder::VendorVectorEncoder,
         Width::Variable, 0,
         [](TCModel& m) { return vector(m.vendorLegitimateInterests); },
         [](TCModel& m, Decoded&& v) { m.vendorLegitimateInterests = std::get<model::Vector>(std::move(v)); },
         nullptr, KeyForm::IdBits, "IABTCF_VendorLegitimateInterests", nullptr,
         &IABTCF_KEYS::IABTCF_VendorLegitimateInterests},
        {model::Fields::vendorListVersion, "vendorListVersion", FieldEncoder::IntEncoder, Width::Fixed, 12,
         [](TCModel& m) { return P(std::in_place_index<4>, m.vendorListVersion_); },
         [](TCModel& m, Decoded&& v) { m.setVendorListVersion(intSN(std::move(v))); }, nullptr,
         KeyForm::Bits, {}, nullptr, nullptr},
        {model::Fields::vendorsAllowed, "vendorsAllowed", FieldEncoder::VendorVectorEncoder, Width::Variable, 0,
         [](TCModel& m) { return vector(m.vendorsAllowed); },
         [](TCModel& m, Decoded&& v) { m.vendorsAllowed = std::get<model::Vector>(std::move(v)); }, nullptr,
         KeyForm::Bits, {}, nullptr, nullptr},
        {model::Fields::vendorsDisclosed, "vendorsDisclosed", FieldEncoder::VendorVectorEncoder, Width::Variable, 0,
         [](TCModel& m) { return vector(m.vendorsDisclosed); },
         [](TCModel& m, Decoded&& v) { m.vendorsDisclosed = std::get<model::Vector>(std::move(v)); }, nullptr,
         KeyForm::Bits, {}, nullptr, nullptr},
        {model::Fields::version, "version", FieldEncoder::IntEncoder, Width::Fixed, 6,
         [](TCModel& m) { return P(std::in_place_index<0>, m.version_); },
         [](TCModel& m, Decoded&& v) { m.setVersion(std::get<std::int32_t>(v)); }, nullptr,
         KeyForm::Integer, {}, nullptr, nullptr},
    }};
    // clang-format on

    static constexpr bool complete()
    {
        using Enumerators = boost::describe::describe_enumerators<model::Fields>;
        // Comes first so that the indexing below stays within the table when the enumeration has
        // grown. Too few initialisers for the array's 27 places would still pass here, but the
        // value-initialised rest then fails the name comparison.
        if (boost::mp11::mp_size<Enumerators>::value != entries.size()) return false;
        bool ok = true;
        std::size_t i = 0;
        // Visits the enumerators in the order they are described, with `i` as the matching table
        // position. The lambda cannot leave the loop early, so the outcome is gathered in `ok`.
        boost::mp11::mp_for_each<Enumerators>([&](auto e) {
            // Once false, `ok` stays false and the remaining entries are not compared. The
            // enumerator's name is a C string; wrapping it in a string_view compares the
            // characters instead of the addresses.
            ok = ok && entries[i].field == e.value && entries[i].name == std::string_view(e.name);
            ++i;
        });
        return ok;
    }
};

// Placed after the struct because a constexpr member function cannot be evaluated before its class
// is complete. Adding, renaming or moving an enumerator without the same change in the table stops
// the build here.
static_assert(FieldTable::complete(), "every field of the TC model has its entry, in the enumeration's order");

// Returns a reference into the static table, so it can be kept for as long as the program runs.
// The index is not checked at run time: the argument has to be a real enumerator, not a number
// cast to Fields.
constexpr const FieldDescription& describe(model::Fields field)
{
    // Works because the enumerators count up from 0 without gaps. `created`, for example, is
    // number 4 and reaches the fifth entry, with its 36 bits.
    return FieldTable::entries[static_cast<std::size_t>(field)];
}

}  // namespace vardenix::services::iabtcf::core::encoder::field

namespace vardenix::services::iabtcf::core::model {

// Declared in the model's namespace but defined here, since it needs the table. It takes over the
// precondition of `describe`: the field must be a real enumerator.
constexpr std::string_view label(Fields field)
{
    return encoder::field::describe(field).name;
}

// The reverse of `label`: for a field f, fieldByLabel(label(f)) gives f again. Names are unique
// because enumerators are, so the first match is the sole one.
constexpr std::optional<Fields> fieldByLabel(std::string_view text)
{
    // Compares whole names, case included: "cmpId" is found, "cmpid" is not. "supportOOB" is found
    // too, so a result does not mean that the field can be encoded or set.
    for (const auto& entry : encoder::field::FieldTable::entries)
        if (entry.name == text) return entry.field;
    // An unknown name needs an answer outside the enumeration, because the value 0 is already a
    // real field, cmpId. Callers have to test the optional before using it.
    return std::nullopt;
}

}  // namespace vardenix::services::iabtcf::core::model
