/*
 * Turns the model's TC model into the maps and flags of a TCData answer. The constructor fills it
 * in stages and returns early when the GDPR does not apply or no TC model exists, leaving the
 * remaining fields at their defaults. Id vectors go through createVectorField and publisher
 * restrictions through restrictionMap. InAppTCData runs the same constructor and then drops one
 * field.
 */
#include "services/iabtcf/cmpApi/response/TCData.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>

#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/cmpApi/response/InAppTCData.h"
#include "services/iabtcf/core/TCModel.h"

namespace vardenix::services::iabtcf::cmpApi::response {

namespace {

// Purpose id to vendor id to type, walking the vendors in ascending order and
// each vendor's restrictions in creation order.
Restrictions restrictionMap(const core::model::PurposeRestrictionVector& restrictions)
{
    Restrictions::MapOfMap purposes;
    if (restrictions.getNumRestrictions() == 0) return Restrictions{std::move(purposes)};
    std::vector<std::int32_t> vendors = restrictions.getVendors();
    // The sort fixes the order of the answer. If vendor 2 restricts purpose 3 and vendor 5
    // restricts purposes 1 and 3 in that order, the result is 3 with vendors 2 and 5, then 1 with
    // vendor 5.
    std::sort(vendors.begin(), vendors.end());
    for (std::int32_t vendorId : vendors) {
        const std::string vendorKey = std::to_string(vendorId);
        for (const core::model::PurposeRestriction& restriction : restrictions.getRestrictions(vendorId)) {
            const std::optional<std::int32_t> purposeId = restriction.getPurposeId();
            // A restriction without a purpose id is kept, under the key "null".
            const std::string purposeKey = purposeId ? std::to_string(*purposeId) : "null";
            const core::model::RestrictionType type = restriction.restrictionType();
            auto purpose = std::find_if(purposes.begin(), purposes.end(),
                                        [&](const auto& entry) { return entry.first == purposeKey; });
            if (purpose == purposes.end()) {
                purposes.emplace_back(purposeKey, Restrictions::VendorTypes{});
                // emplace_back may move the entries and invalidate the iterator, so it is taken
                // again.
                purpose = std::prev(purposes.end());
            }
            auto& vendorTypes = purpose->second;
            auto vendor = std::find_if(vendorTypes.begin(), vendorTypes.end(),
                                       [&](const auto& entry) { return entry.first == vendorKey; });
            if (vendor == vendorTypes.end()) {
                vendorTypes.emplace_back(vendorKey, type);
            } else {
                // A later restriction for the same purpose and vendor replaces the type but keeps
                // the entry's place.
                vendor->second = type;
            }
        }
    }
    return Restrictions{std::move(purposes)};
}

}  // namespace

TCData::TCData(const CmpApiModel& model, const std::optional<std::vector<std::int64_t>>& vendorIds,
               std::optional<std::int32_t> listenerId_)
    : Response(model), listenerId(listenerId_), eventStatus(model.eventStatus), cmpStatus(model.cmpStatus)
{
    // gdprApplies is optional, so an unknown value returns here just as false does.
    if (model.gdprApplies != true) return;
    // Becomes an empty text rather than none when the model has no string, so tcString is always
    // set once the GDPR applies.
    tcString = model.tcString.value_or("");
    // A TC string that failed to decode on the first update leaves the GDPR
    // applying without a model: only the string can be told then.
    if (!model.tcModel) return;
    const core::TCModel& tc = *model.tcModel;
    isServiceSpecific = tc.getIsServiceSpecific();
    useNonStandardStacks = tc.getUserNonStandardStacks();
    purposeOneTreatment = tc.getPurposeOneTreatment();
    publisherCC = tc.getPublisherCountryCode();
    // Left without a value on purpose: this makes createVectorField list the whole vector instead
    // of a selection.
    const std::optional<std::vector<std::int64_t>> all;
    outOfBand =
        OutOfBand{createVectorField(tc.vendorsAllowed, vendorIds), createVectorField(tc.vendorsDisclosed, vendorIds)};
    purpose =
        ConsentData{createVectorField(tc.purposeConsents, all), createVectorField(tc.purposeLegitimateInterests, all)};
    vendor = ConsentData{createVectorField(tc.vendorConsents, vendorIds),
                         createVectorField(tc.vendorLegitimateInterests, vendorIds)};
    specialFeatureOptins = createVectorField(tc.specialFeatureOptins, all);
    publisher = PublisherData{createVectorField(tc.publisherConsents, all),
                              createVectorField(tc.publisherLegitimateInterests, all),
                              ConsentData{createVectorField(tc.publisherCustomConsents, all),
                                          createVectorField(tc.publisherCustomLegitimateInterests, all)},
                              restrictionMap(tc.publisherRestrictions)};
}

// With a list, answers just those ids: for 3, 3, 9 and a vector holding 3, the result is "3" true
// and "9" false. A given but empty list yields an empty map, not the whole vector.
BooleanVectorOrString TCData::createVectorField(const core::model::Vector& vector,
                                                const std::optional<std::vector<std::int64_t>>& vendorIds)
{
    BooleanVectorOrString::MapStringBool entries;
    if (vendorIds) {
        std::unordered_set<std::int64_t> seen;
        entries.reserve(vendorIds->size());
        for (std::int64_t id : *vendorIds) {
            if (!seen.insert(id).second) continue;
            // Checked before the cast, which would wrap a larger id onto another one: 4294967299
            // would become 3. Such an id is still listed, as false.
            const bool fits =
                id >= std::numeric_limits<std::int32_t>::min() && id <= std::numeric_limits<std::int32_t>::max();
            entries.emplace_back(std::to_string(id), fits && vector.has(static_cast<std::int32_t>(id)));
        }
    } else {
        // The clamp keeps a negative highest id from turning into a huge unsigned size.
        entries.reserve(static_cast<std::size_t>(std::max(vector.getMaxId(), 0)));
        vector.forEach([&](bool present, std::int32_t id) { entries.emplace_back(std::to_string(id), present); });
    }
    return BooleanVectorOrString{std::move(entries)};
}

InAppTCData::InAppTCData(const CmpApiModel& model, const std::optional<std::vector<std::int64_t>>& vendorIds)
    : TCData(model, vendorIds, std::nullopt)
{
    // The base constructor may have filled this, so it can be cleared only afterwards.
    outOfBand.reset();
}

}  // namespace vardenix::services::iabtcf::cmpApi::response
