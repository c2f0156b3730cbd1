/*
 * Fills the screen's working copy with deep copies and, on a language change, rebuilds it from new
 * data while carrying the user's choices over by id. The initialize methods each overwrite one
 * field. A language change needs TCF data stored beforehand: it copies the new lists, lays the old
 * choices on them, and puts the merged lists and categories in place only once they are complete.
 * The state lives in the context, so callers asking the same context share one object.
 */
#include "models/TCFGlobalState.h"

#include <unordered_map>
#include <utility>

#include "modules/records/Record.h"
#include "platform/foundation/Context.h"

namespace vardenix::models {

namespace {

using modules::records::ReadMode;
using services::settings::Consent;
using namespace services::tcf::interfaces;

template <class Item>
std::vector<Item> copyList(const std::vector<Item>& items)
{
    return modules::records::fromJson<std::vector<Item>>(modules::records::toJson(items), ReadMode::Strict);
}

// The braces fill TCFData by position, so the order of the lists here must match the one it
// expects.
TCFData copyTcfData(const TCFData& data)
{
    return TCFData{copyList(data.features),        copyList(data.purposes), copyList(data.specialFeatures),
                   copyList(data.specialPurposes), copyList(data.stacks),   copyList(data.vendors)};
}

std::vector<services::settings::Category> copyCategories(const std::vector<services::settings::Category>& categories)
{
    return services::settings::readCategoriesJson(services::settings::writeCategoriesJson(categories),
                                                  ReadMode::Strict);
}

// The working items by id; the first of a repeated id wins, as it is the
// one a pane showing the list found first.
template <class Item>
std::unordered_map<std::int32_t, const Item*> byId(const std::vector<Item>& items)
{
    // Holds pointers into `items` instead of copies, so the map is valid only while that vector is
    // neither changed nor destroyed.
    std::unordered_map<std::int32_t, const Item*> found;
    for (const Item& item : items) found.try_emplace(item.id, &item);
    return found;
}

// Gives each new item the choices of the working item with its id.
template <class Item, class KeepChoices>
void keepChoices(std::vector<Item>& fresh, const std::vector<Item>& working, KeepChoices keep)
{
    // With working ids 7 and 9 and new ids 9 and 12, item 9 takes over the old choice, 12 keeps
    // its own and 7 is gone.
    const auto choices = byId(working);
    for (Item& item : fresh) {
        if (auto it = choices.find(item.id); it != choices.end()) keep(item, *it->second);
    }
}

}  // namespace

TCFGlobalState& TCFGlobalState::of(const platform::Context& context)
{
    return context.processState().get<TCFGlobalState>();
}

void TCFGlobalState::initializeTcfData(const TCFData& data)
{
    tcfData = copyTcfData(data);
}

void TCFGlobalState::initializeUISettings(const std::optional<TCFUISettings>& settings)
{
    if (!settings) {
        tcfUI.reset();
        return;
    }
    tcfUI = services::settings::readTCFUISettingsJson(services::settings::writeTCFUISettingsJson(*settings),
                                                      ReadMode::Lenient);
}

void TCFGlobalState::initializeCategories(const std::vector<Category>& categoryList)
{
    categories = copyCategories(categoryList);
}

void TCFGlobalState::initializeControllerId(std::string id)
{
    controllerId = std::move(id);
}

void TCFGlobalState::handleLanguageChange(const ViewData& newData)
{
    if (newData.uiVariant != sdk::UI_VARIANT::TCF || !tcfData) return;

    initializeUISettings(newData.tcfUI);

    TCFData merged = copyTcfData(newData.tcfData);
    keepChoices(merged.purposes, tcfData->purposes, [](TCFPurpose& item, const TCFPurpose& mine) {
        item.consent = mine.consent;
        item.legitimateInterestConsent = mine.legitimateInterestConsent;
    });
    keepChoices(merged.specialFeatures, tcfData->specialFeatures,
                [](TCFSpecialFeature& item, const TCFSpecialFeature& mine) { item.consent = mine.consent; });
    keepChoices(merged.vendors, tcfData->vendors, [](TCFVendor& item, const TCFVendor& mine) {
        item.consent = mine.consent;
        item.legitimateInterestConsent = mine.legitimateInterestConsent;
    });
    // Must follow the merges, which read the old items through pointers into `tcfData`. The
    // assignment reuses the stored object, so a pointer from getGlobalState() stays valid, while
    // pointers to its old items do not.
    tcfData = std::move(merged);

    // Gathered across all categories, so a service that moved to another one is still found. For a
    // repeated id the first consent wins; without stored categories the map stays empty and the
    // new consents stand.
    std::unordered_map<std::string, Consent> consents;
    if (categories) {
        for (const Category& category : *categories) {
            for (const auto& service : category.services) consents.try_emplace(service.id, service.consent);
        }
    }
    std::vector<Category> mergedCategories = copyCategories(newData.categories);
    for (Category& category : mergedCategories) {
        for (auto& service : category.services) {
            // Rebuilt as the system builds every service: one description for both twins.
            service.serviceDescription = service.description;
            if (auto it = consents.find(service.id); it != consents.end()) service.consent = it->second;
        }
    }
    categories = std::move(mergedCategories);
}

}  // namespace vardenix::models
