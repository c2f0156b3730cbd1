/*
 * Holds the value records that TCF::getTCFData fills from the TC model, the vendor list and the
 * settings. The four purpose-like items derive from PurposeItem, which reaches their public fields
 * by name to provide the BasePurpose accessors, equality, hash and text form; the stack, vendor
 * and id-name records are aggregates with defaulted equality. Items, stacks and vendors refer to
 * one another by id, and TCFData gathers them into one snapshot. A later decision does not change
 * a snapshot already handed out; the caller has to ask for a new one.
 */
#pragma once

// What the TCF consent screen shows: the purposes, features, stacks and
// vendors of the publisher's vendor list in the current language, with the
// user's current choices. Plain value records that check nothing; every JSON
// key is always written and always required (no field has a default), so a
// record written and read back is equal to itself.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/records/Record.h"
#include "services/tcf/interfaces/BasePurpose.h"

namespace vardenix::services::tcf::interfaces {

// Built once per distinct feature id over the listed vendors, in order of first mention: vendors
// declaring 1, 2 and then 2, 3 give items 1, 2, 3.
struct TCFFeature final : detail::PurposeItem<TCFFeature> {
    std::string description;
    std::string descriptionLegal;
    std::int32_t id = 0;
    // Falls back to the id as text when the current language has no entry: feature 3 then shows as
    // "3" with both descriptions empty.
    std::string name;

    TCFFeature() = default;
    // The virtual base keeps the item from being an aggregate, so building it in place needs this
    // constructor. The two leading strings share a type, and swapping them would still compile.
    TCFFeature(std::string description, std::string descriptionLegal, std::int32_t id, std::string name)
        : description(std::move(description)),
          descriptionLegal(std::move(descriptionLegal)),
          id(id),
          name(std::move(name))
    {
    }
};
// sameFields walks the described members, so a field left off this list would no longer count in
// equality.
VARDENIX_RECORD(TCFFeature, (description, descriptionLegal, id, name))

struct TCFPurpose final : detail::PurposeItem<TCFPurpose> {
    std::string description;
    std::string descriptionLegal;
    std::int32_t id = 0;
    std::string name;
    bool consent = false;
    bool isPartOfASelectedStack = false;
    bool legitimateInterestConsent = false;
    // False for purpose 1 and true for the others, whether or not a vendor claims legitimate
    // interest for them.
    bool showLegitimateInterestToggle = false;
    // The builder sets it exactly when isPartOfASelectedStack; later writers
    // may change either alone.
    std::optional<std::int32_t> stackId;

    TCFPurpose() = default;
    TCFPurpose(std::string description, std::string descriptionLegal, std::int32_t id, std::string name, bool consent,
               bool isPartOfASelectedStack, bool legitimateInterestConsent, bool showLegitimateInterestToggle,
               std::optional<std::int32_t> stackId)
        : description(std::move(description)),
          descriptionLegal(std::move(descriptionLegal)),
          id(id),
          name(std::move(name)),
          consent(consent),
          isPartOfASelectedStack(isPartOfASelectedStack),
          legitimateInterestConsent(legitimateInterestConsent),
          showLegitimateInterestToggle(showLegitimateInterestToggle),
          stackId(stackId)
    {
    }
};
VARDENIX_RECORD(TCFPurpose, (description, descriptionLegal, id, name, consent, isPartOfASelectedStack,
                             legitimateInterestConsent, showLegitimateInterestToggle, stackId))

struct TCFSpecialFeature final : detail::PurposeItem<TCFSpecialFeature> {
    std::string description;
    std::string descriptionLegal;
    std::int32_t id = 0;
    std::string name;
    // Comes from the model's special-feature opt-ins, which are kept apart from the purpose
    // consents.
    bool consent = false;
    bool isPartOfASelectedStack = false;
    // The first selected stack, in settings order, that holds the id: with stacks 4 {1} and 7 {1,
    // 2}, feature 1 gets 4 and feature 2 gets 7.
    std::optional<std::int32_t> stackId;

    TCFSpecialFeature() = default;
    TCFSpecialFeature(std::string description, std::string descriptionLegal, std::int32_t id, std::string name,
                      bool consent, bool isPartOfASelectedStack, std::optional<std::int32_t> stackId)
        : description(std::move(description)),
          descriptionLegal(std::move(descriptionLegal)),
          id(id),
          name(std::move(name)),
          consent(consent),
          isPartOfASelectedStack(isPartOfASelectedStack),
          stackId(stackId)
    {
    }
};
VARDENIX_RECORD(TCFSpecialFeature, (description, descriptionLegal, id, name, consent, isPartOfASelectedStack, stackId))

struct TCFSpecialPurpose final : detail::PurposeItem<TCFSpecialPurpose> {
    std::string description;
    std::string descriptionLegal;
    // Collected from the vendors alone, since stacks hold no special purposes.
    std::int32_t id = 0;
    std::string name;

    TCFSpecialPurpose() = default;
    TCFSpecialPurpose(std::string description, std::string descriptionLegal, std::int32_t id, std::string name)
        : description(std::move(description)),
          descriptionLegal(std::move(descriptionLegal)),
          id(id),
          name(std::move(name))
    {
    }
};
VARDENIX_RECORD(TCFSpecialPurpose, (description, descriptionLegal, id, name))

struct TCFStack {
    // getStacks fills this record by position, so the field order matters: exchanging the two id
    // vectors would compile and swap their meaning.
    std::string description;
    std::int32_t id = 0;
    std::string name;
    // Copied from the list's declaration unfiltered. Under purpose-one treatment it may hold 1
    // while TCFData::purposes has no such item, so a lookup by id must allow for a miss.
    std::vector<std::int32_t> purposeIds;
    std::vector<std::int32_t> specialFeatureIds;
    bool operator==(const TCFStack&) const = default;
};
VARDENIX_RECORD(TCFStack, (description, id, name, purposeIds, specialFeatureIds))

struct IdAndName {
    std::int32_t id = 0;
    std::string name;
    bool operator==(const IdAndName&) const = default;
};
VARDENIX_RECORD(IdAndName, (id, name))

struct TCFVendor {
    bool consent = false;
    std::vector<IdAndName> features;
    std::vector<IdAndName> flexiblePurposes;
    std::int32_t id = 0;
    bool legitimateInterestConsent = false;
    // Purpose 1 is not filtered here; the purpose-one treatment applies to `purposes`.
    std::vector<IdAndName> legitimateInterestPurposes;
    std::string name;
    std::string policyUrl;
    std::vector<IdAndName> purposes;
    std::vector<IdAndName> specialFeatures;
    std::vector<IdAndName> specialPurposes;
    // Decided from the declared purposes before purpose 1 is left out, so it can be true while
    // `purposes` is empty.
    bool showConsentToggle = false;
    bool showLegitimateInterestConsentToggle = false;
    bool operator==(const TCFVendor&) const = default;
};
VARDENIX_RECORD(TCFVendor, (consent, features, flexiblePurposes, id, legitimateInterestConsent,
                            legitimateInterestPurposes, name, policyUrl, purposes, specialFeatures, specialPurposes,
                            showConsentToggle, showLegitimateInterestConsentToggle))

struct TCFData {
    std::vector<TCFFeature> features;
    std::vector<TCFPurpose> purposes;
    std::vector<TCFSpecialFeature> specialFeatures;
    std::vector<TCFSpecialPurpose> specialPurposes;
    std::vector<TCFStack> stacks;
    std::vector<TCFVendor> vendors;
    // Vectors compare element by element, so equal items in another order make the records
    // unequal.
    bool operator==(const TCFData&) const = default;
};
VARDENIX_RECORD(TCFData, (features, purposes, specialFeatures, specialPurposes, stacks, vendors))

}  // namespace vardenix::services::tcf::interfaces
