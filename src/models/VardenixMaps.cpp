/*
 * Builds display rows by pairing each source item with the on/off flags computed from its
 * consents. The TCF lists go through sortedById, whose result is a private copy, so items can be
 * moved into their rows without touching the caller's data. Categories skip that step: they keep
 * their order and are copied from the caller's list. Empty input gives an empty list.
 */
#include "models/VardenixMaps.h"

#include <algorithm>

namespace vardenix::models {

namespace {

using services::tcf::interfaces::TCFData;

template <class Item>
std::vector<Item> sortedById(const std::vector<Item>& items)
{
    // Sorting needs a copy because the input is const; ids 3, 1, 1 come out as 1, 1, 3, with the
    // two 1s in their original order.
    std::vector<Item> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Item& a, const Item& b) { return a.id < b.id; });
    return sorted;
}

bool contains(const std::vector<std::int32_t>& ids, std::int32_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::vector<PurposeProps> VardenixMaps::mapPurposes(const TCFData& tcfData)
{
    std::vector<PurposeProps> rows;
    rows.reserve(tcfData.purposes.size());
    for (auto& purpose : sortedById(tcfData.purposes)) {
        // The flags are read before the purpose is moved into the row, so they never depend on a
        // moved-from object.
        const bool consent = purpose.consent;
        const bool legitimateInterest = purpose.legitimateInterestConsent;
        rows.push_back({consent, legitimateInterest, std::move(purpose)});
    }
    return rows;
}

std::vector<StackProps> VardenixMaps::mapStacks(const TCFData& tcfData)
{
    std::vector<StackProps> rows;
    rows.reserve(tcfData.stacks.size());
    for (auto& stack : sortedById(tcfData.stacks)) {
        // With purposeIds 2 and 3, consent on purpose 3 alone is enough to turn the stack on. Both
        // tests must finish before the stack is moved below, since they read its id lists.
        const bool purposeOn = std::any_of(tcfData.purposes.begin(), tcfData.purposes.end(), [&](const auto& purpose) {
            return purpose.consent && contains(stack.purposeIds, purpose.id);
        });
        const bool featureOn = std::any_of(
            tcfData.specialFeatures.begin(), tcfData.specialFeatures.end(),
            [&](const auto& feature) { return feature.consent && contains(stack.specialFeatureIds, feature.id); });
        rows.push_back({purposeOn || featureOn, std::move(stack)});
    }
    return rows;
}

std::vector<SpecialFeatureProps> VardenixMaps::mapSpecialFeatures(const TCFData& tcfData)
{
    std::vector<SpecialFeatureProps> rows;
    rows.reserve(tcfData.specialFeatures.size());
    for (auto& feature : sortedById(tcfData.specialFeatures)) {
        const bool consent = feature.consent;
        rows.push_back({consent, std::move(feature)});
    }
    return rows;
}

std::vector<CategoryProps> VardenixMaps::mapCategories(const std::vector<services::settings::Category>& categories)
{
    std::vector<CategoryProps> rows;
    rows.reserve(categories.size());
    for (const auto& category : categories) {
        // A category that is not essential and has no services is off, because any_of is false for
        // an empty range.
        const bool checked =
            category.isEssential || std::any_of(category.services.begin(), category.services.end(),
                                                [](const auto& service) { return service.consent.status; });
        rows.push_back({category, checked});
    }
    return rows;
}

std::vector<VendorProps> VardenixMaps::mapVendors(const TCFData& tcfData)
{
    std::vector<VendorProps> rows;
    rows.reserve(tcfData.vendors.size());
    for (auto& vendor : sortedById(tcfData.vendors)) {
        const bool consent = vendor.consent;
        const bool legitimateInterest = vendor.legitimateInterestConsent;
        rows.push_back({consent, legitimateInterest, std::move(vendor)});
    }
    return rows;
}

}  // namespace vardenix::models
