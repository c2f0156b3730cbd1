// The read side of the TCF service: the records the TCF consent screen shows,
// built afresh from the TC model, its vendor list and the TCF settings on
// every call. Nothing here changes the model, the list or the settings.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/TCModel.h"
#include "services/settings/SettingsService.h"
#include "services/tcf/Constants.h"
#include "services/tcf/HtmlText.h"
#include "services/tcf/TCF.h"

namespace vardenix::services::tcf {

using interfaces::IdAndName;
using interfaces::TCFData;
using interfaces::TCFFeature;
using interfaces::TCFPurpose;
using interfaces::TCFSpecialFeature;
using interfaces::TCFSpecialPurpose;
using interfaces::TCFStack;
using interfaces::TCFVendor;

namespace {

using iabtcf::core::GVL;
using iabtcf::core::TCModel;
using iabtcf::core::model::gvl::IdMap;

// The settings service throws std::logic_error while no settings were ever
// loaded; the screen may still ask for its data then (the facade passes the
// call through unchecked), and every list is empty in that state anyway.
template <class Read, class T>
T settingOr(Read read, T fallback)
{
    try {
        return read();
    } catch (const std::logic_error&) {
        return fallback;
    }
}

// The vendor list attached to the model, or none.
const GVL* attachedList(const std::shared_ptr<TCModel>& model)
{
    return model ? model->getGvl().get() : nullptr;
}

// The entry of `map` for `id`, looked up by the id itself (the map finds the
// id's canonical decimal key without building the text); none when the map
// is absent or has no entry.
template <class T>
const T* entryOf(const std::shared_ptr<const IdMap<T>>& map, std::int32_t id)
{
    return map ? map->find(id) : nullptr;
}

// Every text of the list that the records carry goes through here: the
// list holds some of them HTML-escaped ("Canal&#43;"), the records hold
// what a person reads.
std::string shown(const std::string& text)
{
    return decodeHtmlEntities(text);
}

// The name an id shows under: its entry's, or its number when the current
// texts have no entry for it (a translation may lack one; the id still
// counts).
template <class T>
std::string nameOf(const T* entry, std::int32_t id)
{
    return entry ? shown(entry->name) : std::to_string(id);
}

// One IdAndName per id, in the order and with the repetitions of `ids`.
template <class T>
std::vector<IdAndName> namedIds(const std::vector<std::int32_t>& ids, const std::shared_ptr<const IdMap<T>>& names,
                                std::optional<std::int32_t> leaveOut = std::nullopt)
{
    std::vector<IdAndName> named;
    named.reserve(ids.size());
    for (const std::int32_t id : ids) {
        if (leaveOut && id == *leaveOut) continue;
        named.push_back(IdAndName{id, nameOf(entryOf(names, id), id)});
    }
    return named;
}

// Ids in order of first occurrence, each once. Purpose and feature ids are
// small, so they are marked in a bit table; others go to a hash set.
class DistinctIds {
public:
    // Only positive ids: no purpose, feature or vendor has another.
    void add(std::int32_t id)
    {
        if (id <= 0) return;
        if (id < kSmall) {
            if (small_[static_cast<std::size_t>(id)]) return;
            small_[static_cast<std::size_t>(id)] = true;
            ids_.push_back(id);
        } else if (seen_.insert(id).second) {
            ids_.push_back(id);
        }
    }
    template <class Range, class Project>
    void addEach(const Range& range, Project project)
    {
        for (const auto& element : range) add(project(element));
    }
    void remove(std::int32_t id)
    {
        if (id >= 0 && id < kSmall) {
            if (!small_[static_cast<std::size_t>(id)]) return;
            small_[static_cast<std::size_t>(id)] = false;
        } else if (seen_.erase(id) == 0) {
            return;
        }
        std::erase(ids_, id);
    }
    std::vector<std::int32_t> take() { return std::move(ids_); }

private:
    static constexpr std::int32_t kSmall = 1024;
    std::vector<bool> small_ = std::vector<bool>(kSmall, false);
    std::unordered_set<std::int32_t> seen_;
    std::vector<std::int32_t> ids_;
};

std::int32_t idOf(const IdAndName& item)
{
    return item.id;
}

std::int32_t itself(std::int32_t id)
{
    return id;
}

// The first stack, in the given order, whose ids (as `idsOf` answers them)
// hold `id`.
template <class IdsOf>
const TCFStack* firstStackHolding(const std::vector<TCFStack>& stacks, std::int32_t id, IdsOf idsOf)
{
    for (const TCFStack& stack : stacks) {
        const std::vector<std::int32_t>& ids = idsOf(stack);
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) return &stack;
    }
    return nullptr;
}

}  // namespace

std::vector<TCFVendor> TCF::getVendors() const
{
    const GVL* list = attachedList(tcModel_);
    if (!list || !list->vendors()) return {};
    const TCModel& model = *tcModel_;

    // Read once, and only when a vendor declares purpose 1.
    std::optional<bool> purposeOneTreatment;
    const auto purposeToLeaveOut = [&](const std::vector<std::int32_t>& purposes) -> std::optional<std::int32_t> {
        if (std::find(purposes.begin(), purposes.end(), Constants::PURPOSE_ONE_ID) == purposes.end()) {
            return std::nullopt;
        }
        if (!purposeOneTreatment) {
            purposeOneTreatment = settingOr([&] { return settings_.getTCFPurposeOneTreatment(); }, false);
        }
        return *purposeOneTreatment ? std::optional<std::int32_t>(Constants::PURPOSE_ONE_ID) : std::nullopt;
    };

    std::vector<TCFVendor> vendors;
    vendors.reserve(list->vendors()->size());
    for (const auto& [key, vendor] : *list->vendors()) {
        TCFVendor item;
        item.consent = model.vendorConsents.has(vendor.id);
        item.features = namedIds(vendor.features, list->features());
        item.id = vendor.id;
        item.legitimateInterestConsent = model.vendorLegitimateInterests.has(vendor.id);
        item.legitimateInterestPurposes = namedIds(vendor.legIntPurposes, list->purposes());
        item.name = shown(vendor.name);
        item.policyUrl = vendor.policyUrl;
        item.purposes = namedIds(vendor.purposes, list->purposes(), purposeToLeaveOut(vendor.purposes));
        item.specialFeatures = namedIds(vendor.specialFeatures, list->specialFeatures());
        item.specialPurposes = namedIds(vendor.specialPurposes, list->specialPurposes());
        item.showConsentToggle = !vendor.purposes.empty();
        item.showLegitimateInterestConsentToggle = !vendor.legIntPurposes.empty();
        vendors.push_back(std::move(item));
    }
    return vendors;
}

std::vector<TCFStack> TCF::getStacks() const
{
    const GVL* list = attachedList(tcModel_);
    if (!list) return {};
    const auto stackIds = settingOr([&] { return settings_.getTCFStacksIds(); }, std::vector<std::int32_t>{});
    std::vector<TCFStack> stacks;
    for (const std::int32_t id : stackIds) {
        // What a stack holds comes from the list; only its texts from the
        // current language.
        const auto* declared = entryOf(list->declaredStacks(), id);
        if (!declared) continue;
        const auto* texts = entryOf(list->stacks(), id);
        stacks.push_back(TCFStack{texts ? shown(texts->description) : std::string(), id, nameOf(texts, id),
                                  declared->purposes, declared->specialFeatures});
    }
    return stacks;
}

std::vector<std::int32_t> TCF::getSelectedVendorIds() const
{
    const GVL* list = attachedList(tcModel_);
    if (!list || !list->vendors()) return {};
    auto ids = settingOr([&] { return settings_.getTCFVendorIds(); }, std::vector<std::int32_t>{});
    std::erase_if(ids, [&](std::int32_t id) { return !list->vendors()->find(id); });
    return ids;
}

// The purpose and special-feature ids the UI offers: those the selected
// vendors declare (purpose one left out under its special treatment) and
// those of the selected stacks, taken from the list's declarations and never
// from the texts, each once in
// order of first mention. Read straight from the vendor list: every
// decision calls them, and building the vendor items of a full list for a
// handful of ids costs more than the decision itself.
std::vector<std::int32_t> TCF::getPurposeIdsFromVendorsAndStacks() const
{
    const GVL* list = attachedList(tcModel_);
    if (!list) return {};
    DistinctIds ids;
    if (list->vendors()) {
        for (const auto& [key, vendor] : *list->vendors()) {
            ids.addEach(vendor.purposes, itself);
            ids.addEach(vendor.legIntPurposes, itself);
        }
    }
    for (const TCFStack& stack : getStacks()) ids.addEach(stack.purposeIds, itself);
    if (settingOr([&] { return settings_.getTCFPurposeOneTreatment(); }, false)) ids.remove(Constants::PURPOSE_ONE_ID);
    return ids.take();
}

std::vector<std::int32_t> TCF::getSpecialFeatureIdsFromVendorsAndStacks() const
{
    const GVL* list = attachedList(tcModel_);
    if (!list) return {};
    DistinctIds ids;
    if (list->vendors()) {
        for (const auto& [key, vendor] : *list->vendors()) ids.addEach(vendor.specialFeatures, itself);
    }
    for (const TCFStack& stack : getStacks()) ids.addEach(stack.specialFeatureIds, itself);
    return ids.take();
}

std::optional<TCFData> TCF::getTCFData() const
{
    TCFData data;
    const GVL* list = attachedList(tcModel_);
    if (!list) return data;
    const TCModel& model = *tcModel_;

    // The vendor items and stacks are built once; features and special
    // purposes come from the items, purposes and special features from the
    // same collectors the decisions use.
    std::vector<TCFVendor> vendors = getVendors();
    std::vector<TCFStack> stacks = getStacks();

    DistinctIds featureIds;
    DistinctIds specialPurposeIds;
    for (const TCFVendor& vendor : vendors) {
        featureIds.addEach(vendor.features, idOf);
        specialPurposeIds.addEach(vendor.specialPurposes, idOf);
    }

    // An id the current texts lack shows under its number, without texts.
    const auto textsOf = [](const auto* entry) {
        return entry ? std::pair(shown(entry->description), shown(entry->descriptionLegal))
                     : std::pair(std::string(), std::string());
    };
    for (const std::int32_t id : featureIds.take()) {
        const auto* feature = entryOf(list->features(), id);
        auto [description, legal] = textsOf(feature);
        data.features.emplace_back(std::move(description), std::move(legal), id, nameOf(feature, id));
    }

    const auto purposeIdsOfStack = [](const TCFStack& stack) -> const std::vector<std::int32_t>& {
        return stack.purposeIds;
    };
    for (const std::int32_t id : getPurposeIdsFromVendorsAndStacks()) {
        const TCFStack* stack = firstStackHolding(stacks, id, purposeIdsOfStack);
        const auto* purpose = entryOf(list->purposes(), id);
        auto [description, legal] = textsOf(purpose);
        data.purposes.emplace_back(std::move(description), std::move(legal), id, nameOf(purpose, id),
                                   model.purposeConsents.has(id), stack != nullptr,
                                   model.purposeLegitimateInterests.has(id), id != Constants::PURPOSE_ONE_ID,
                                   stack ? std::optional<std::int32_t>(stack->id) : std::nullopt);
    }

    const auto specialFeatureIdsOfStack = [](const TCFStack& stack) -> const std::vector<std::int32_t>& {
        return stack.specialFeatureIds;
    };
    for (const std::int32_t id : getSpecialFeatureIdsFromVendorsAndStacks()) {
        const TCFStack* stack = firstStackHolding(stacks, id, specialFeatureIdsOfStack);
        const auto* feature = entryOf(list->specialFeatures(), id);
        auto [description, legal] = textsOf(feature);
        data.specialFeatures.emplace_back(std::move(description), std::move(legal), id, nameOf(feature, id),
                                          model.specialFeatureOptins.has(id), stack != nullptr,
                                          stack ? std::optional<std::int32_t>(stack->id) : std::nullopt);
    }

    for (const std::int32_t id : specialPurposeIds.take()) {
        const auto* purpose = entryOf(list->specialPurposes(), id);
        auto [description, legal] = textsOf(purpose);
        data.specialPurposes.emplace_back(std::move(description), std::move(legal), id, nameOf(purpose, id));
    }

    data.stacks = std::move(stacks);
    data.vendors = std::move(vendors);
    return data;
}

}  // namespace vardenix::services::tcf
