/*
 * Tests the working copy of the TCF data that a context's screens share. The helpers turn short
 * item lists into a full ViewData snapshot, and fillFrom loads it through the four initialize
 * methods. The tests then edit the state as a user would and pass a second snapshot to
 * handleLanguageChange, which must take texts and order from the new data but the choices from the
 * working copy, matched by id. The remaining tests check when a language change is ignored, that
 * snapshot and working copy do not share storage, and that there is one state per context.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/TCFGlobalState.h"
#include "platform/foundation/Context.h"

namespace vardenix::models {
namespace {

using services::settings::Category;
using services::settings::Consent;
using services::settings::Service;
using services::settings::TCFUISettings;
using services::tcf::interfaces::TCFData;
using services::tcf::interfaces::TCFPurpose;
using services::tcf::interfaces::TCFSpecialFeature;
using services::tcf::interfaces::TCFStack;
using services::tcf::interfaces::TCFVendor;
using UI_VARIANT = sdk::UI_VARIANT;

// One TCF item as the tests see it: id, text in the current language, and
// the user's choice.
struct Item {
    std::int32_t id;
    std::string name;
    bool consent;
    bool operator==(const Item&) const = default;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages,
// so a mismatch reads 3:Ads:1 instead of raw bytes.
void PrintTo(const Item& item, std::ostream* out)
{
    *out << item.id << ":" << item.name << ":" << item.consent;
}

// The initializer is positional and must follow the field order of TCFPurpose. The item's single
// choice is used twice, so consent and legitimate interest start out equal.
TCFPurpose purpose(const Item& item)
{
    return TCFPurpose{
        item.name + " text", item.name + " legal", item.id, item.name, item.consent, false, item.consent, true,
        std::nullopt};
}

TCFSpecialFeature specialFeature(const Item& item)
{
    return TCFSpecialFeature{item.name + " text", item.name + " legal", item.id, item.name, item.consent, false,
                             std::nullopt};
}

// As with purposes, one choice sets both flags; a test that needs them to differ changes them
// afterwards. The policy address is derived from the name, so it shows which language a merged
// vendor came from.
TCFVendor vendor(const Item& item)
{
    TCFVendor result;
    result.id = item.id;
    result.name = item.name;
    result.policyUrl = "https://" + item.name;
    result.consent = item.consent;
    result.legitimateInterestConsent = item.consent;
    result.showConsentToggle = true;
    return result;
}

// Each item becomes a purpose, a special feature and a vendor with the same id, so one expected
// list can check the merge of all three kinds.
TCFData tcfData(const std::vector<Item>& items)
{
    TCFData data;
    for (const Item& item : items) {
        data.purposes.push_back(purpose(item));
        data.specialFeatures.push_back(specialFeature(item));
        data.vendors.push_back(vendor(item));
    }
    return data;
}

// Reduces any of the three TCF lists to id, name and consent, in list order, so that a comparison
// also notices a wrong order.
template <class T>
std::vector<Item> itemsOf(const std::vector<T>& list)
{
    std::vector<Item> items;
    for (const T& entry : list) items.push_back({entry.id, entry.name, entry.consent});
    return items;
}

// Both descriptions start out equal, which is the relation the service test expects to find again
// after the merge.
Service service(const std::string& id, const std::string& name, bool status)
{
    Service result;
    result.id = id;
    result.name = name;
    result.description = name + " description";
    result.serviceDescription = result.description;
    result.consent.status = status;
    return result;
}

Category category(const std::string& label, std::vector<Service> services)
{
    Category result = Category::make(label + " description", false, false, label, std::move(services), label);
    return result;
}

// Marks the snapshot as the TCF variant, which handleLanguageChange requires before it merges.
// Tests that need another variant or controller id change the result.
ViewData tcfSnapshot(const std::vector<Item>& items, std::vector<Category> categories, const std::string& title)
{
    ViewData data;
    data.controllerId = "controller-1";
    data.uiVariant = UI_VARIANT::TCF;
    data.tcfData = tcfData(items);
    data.categories = std::move(categories);
    TCFUISettings ui;
    ui.firstLayer.title = title;
    data.tcfUI = ui;
    return data;
}

// What a TCF screen's construction does with its snapshot.
void fillFrom(TCFGlobalState& state, const ViewData& data)
{
    state.initializeTcfData(data.tcfData);
    state.initializeUISettings(data.tcfUI);
    state.initializeCategories(data.categories);
    state.initializeControllerId(data.controllerId);
}

TEST(TCFGlobalStateTest, LanguageChangeCarriesEachChoiceToTheItemWithItsId)
{
    struct Case {
        const char* what;
        std::vector<Item> working;
        std::vector<Item> fresh;
        std::vector<Item> expected;
    };
    // Wherever an id occurs in both lists, the fresh choice is the opposite of the working one, so
    // merely copying the new data would fail. Matching by position would fail too: in the
    // reordered case "Speichern" (id 1) stands second and would take the true of "Ads" instead of
    // its own false.
    const std::vector<Case> cases = {
        {"same items, same order",
         {{1, "Store", false}, {3, "Ads", true}},
         {{1, "Speichern", true}, {3, "Werbung", false}},
         {{1, "Speichern", false}, {3, "Werbung", true}}},
        {"reordered",
         {{1, "Store", false}, {3, "Ads", true}, {7, "Measure", false}},
         {{7, "Messen", true}, {1, "Speichern", true}, {3, "Werbung", false}},
         {{7, "Messen", false}, {1, "Speichern", false}, {3, "Werbung", true}}},
        {"missing from the new language",
         {{1, "Store", false}, {3, "Ads", true}, {7, "Measure", true}},
         {{3, "Werbung", false}, {7, "Messen", false}},
         {{3, "Werbung", true}, {7, "Messen", true}}},
        {"extra item keeps the new data's choice",
         {{3, "Ads", true}},
         {{1, "Speichern", true}, {3, "Werbung", false}, {9, "Neu", false}},
         {{1, "Speichern", true}, {3, "Werbung", true}, {9, "Neu", false}}},
        {"new language has no items", {{1, "Store", true}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TCFGlobalState state;
        fillFrom(state, tcfSnapshot(c.working, {}, "Title"));

        // The state must be filled before this call, because the choices to carry over are read
        // from the working copy.
        state.handleLanguageChange(tcfSnapshot(c.fresh, {}, "Titel"));

        ASSERT_TRUE(state.tcfData.has_value());
        EXPECT_EQ(itemsOf(state.tcfData->purposes), c.expected);
        EXPECT_EQ(itemsOf(state.tcfData->specialFeatures), c.expected);
        EXPECT_EQ(itemsOf(state.tcfData->vendors), c.expected);
    }
}

TEST(TCFGlobalStateTest, LanguageChangeTakesTextsFromTheNewDataAndKeepsBothFlags)
{
    TCFGlobalState state;
    fillFrom(state, tcfSnapshot({{3, "Ads", false}, {10, "Vendor", false}}, {}, "Title"));
    // The user refuses purpose 3 and vendor 10's legitimate interest, accepts vendor 10.
    TCFData& working = *state.getGlobalState();
    working.purposes[0].legitimateInterestConsent = false;
    working.vendors[1].consent = true;
    working.vendors[1].legitimateInterestConsent = false;

    // The order is reversed against the working copy: purpose 3 moves from index 0 to 1 and vendor
    // 10 from index 1 to 0, hence the indexes used below.
    ViewData fresh = tcfSnapshot({{10, "Anbieter", false}, {3, "Werbung", true}}, {}, "Titel");
    // Features and stacks exist only in the new data and hold no user choice, so they are expected
    // to arrive unchanged.
    fresh.tcfData.features.push_back({"Merkmal", "Merkmal rechtlich", 1, "Merkmal"});
    fresh.tcfData.stacks.push_back(TCFStack{"Stapel", 2, "Stapel", {3}, {}});
    fresh.controllerId = "controller-2";
    state.handleLanguageChange(fresh);

    const TCFData& merged = *state.tcfData;
    ASSERT_EQ(merged.purposes.size(), 2U);
    const TCFPurpose& ads = merged.purposes[1];
    EXPECT_EQ(ads.id, 3);
    EXPECT_EQ(ads.description, "Werbung text");
    EXPECT_EQ(ads.descriptionLegal, "Werbung legal");
    // The new data has true for both flags of this purpose, so the two false values can only come
    // from the working copy.
    EXPECT_FALSE(ads.consent);
    EXPECT_FALSE(ads.legitimateInterestConsent);
    EXPECT_TRUE(ads.showLegitimateInterestToggle);

    const TCFVendor& anbieter = merged.vendors[0];
    EXPECT_EQ(anbieter.id, 10);
    EXPECT_EQ(anbieter.policyUrl, "https://Anbieter");
    EXPECT_TRUE(anbieter.consent);
    EXPECT_FALSE(anbieter.legitimateInterestConsent);

    EXPECT_EQ(merged.features, fresh.tcfData.features);
    EXPECT_EQ(merged.stacks, fresh.tcfData.stacks);
    ASSERT_TRUE(state.tcfUI.has_value());
    EXPECT_EQ(state.tcfUI->firstLayer.title, "Titel");
    // The new snapshot carries controller-2, yet the id from the first fill stays: a language
    // change does not replace it.
    EXPECT_EQ(state.controllerId, "controller-1");
}

TEST(TCFGlobalStateTest, LanguageChangeKeepsEachServicesConsentById)
{
    // The history entry makes it visible that the whole consent is carried over, not just its
    // status.
    services::dataFacade::ConsentHistory accepted;
    accepted.status = true;
    accepted.timestamp = 1700000000.5;
    Service maps = service("maps", "Maps", true);
    maps.consent.history = {accepted};

    TCFGlobalState state;
    fillFrom(state, tcfSnapshot({},
                                {category("marketing", {maps, service("ads", "Ads", false)}),
                                 category("functional", {service("chat", "Chat", true)})},
                                "Title"));
    // The user switches chat off on the screen.
    (*state.categories)[1].services[0].consent.status = false;

    // The new language reorders the categories, moves a service and adds one.
    Service karten = service("maps", "Karten", false);
    // This text differs from the description "Karten description". The merge is expected to make
    // the two equal, so "stale" must not survive.
    karten.serviceDescription = "stale";
    const ViewData fresh =
        tcfSnapshot({},
                    {category("funktional", {service("chat", "Chat DE", true), karten}),
                     category("werbung", {service("ads", "Werbung", true), service("new", "Neu", true)})},
                    "Titel");
    state.handleLanguageChange(fresh);

    ASSERT_TRUE(state.categories.has_value());
    const std::vector<Category>& merged = *state.categories;
    ASSERT_EQ(merged.size(), 2U);
    EXPECT_EQ(merged[0].label, "funktional");
    EXPECT_EQ(merged[1].label, "werbung");

    // Gives a place in the merged categories and the service expected there, with the number of
    // its history entries.
    struct Expected {
        std::size_t category, index;
        const char* id;
        const char* name;
        bool status;
        std::size_t history;
    };
    // Chat is false because the user switched it off, although the new data says true. Maps keeps
    // its status and history after moving into chat's category, so the search by id must span all
    // categories. The unknown id "new" keeps the true of the new data.
    const std::vector<Expected> table = {
        {0, 0, "chat", "Chat DE", false, 0},
        {0, 1, "maps", "Karten", true, 1},
        {1, 0, "ads", "Werbung", false, 0},
        {1, 1, "new", "Neu", true, 0},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.id);
        // Checks the bound first, since indexing a vector past its end is undefined.
        ASSERT_LT(e.index, merged[e.category].services.size());
        const Service& s = merged[e.category].services[e.index];
        EXPECT_EQ(s.id, e.id);
        EXPECT_EQ(s.name, e.name);
        EXPECT_EQ(s.serviceDescription, s.description);
        EXPECT_EQ(s.consent.status, e.status);
        EXPECT_EQ(s.consent.history.size(), e.history);
    }
    EXPECT_EQ(merged[0].services[1].consent.history, maps.consent.history);
}

TEST(TCFGlobalStateTest, LanguageChangeOutsideTheTCFVariantLeavesEverythingAsItWas)
{
    const ViewData shown =
        tcfSnapshot({{3, "Ads", true}}, {category("marketing", {service("ads", "Ads", true)})}, "Title");
    // The snapshot still holds TCF items and categories that differ from the shown ones, so a
    // merge that ignored the variant would change the state and be noticed.
    ViewData defaultVariant = tcfSnapshot({{3, "Werbung", false}}, {category("werbung", {})}, "Titel");
    defaultVariant.uiVariant = UI_VARIANT::DEFAULT;
    defaultVariant.tcfUI.reset();

    // A TCF screen shown earlier left its TCF data behind; a default screen
    // now changes the language.
    TCFGlobalState stale;
    fillFrom(stale, shown);
    stale.handleLanguageChange(defaultVariant);
    EXPECT_EQ(stale.tcfData, shown.tcfData);
    EXPECT_EQ(stale.categories, shown.categories);
    EXPECT_EQ(stale.tcfUI, shown.tcfUI);

    // Only categories were filled (a default screen): nothing to re-text.
    TCFGlobalState defaultOnly;
    defaultOnly.initializeCategories(shown.categories);
    defaultOnly.handleLanguageChange(defaultVariant);
    // This snapshot is of the TCF variant, but the state has no TCF data to merge into. Its
    // category list is empty, so applying it anyway would wipe the categories compared next.
    defaultOnly.handleLanguageChange(tcfSnapshot({{3, "Werbung", false}}, {}, "Titel"));
    EXPECT_EQ(defaultOnly.categories, shown.categories);
    EXPECT_FALSE(defaultOnly.tcfData.has_value());
    EXPECT_FALSE(defaultOnly.tcfUI.has_value());
}

TEST(TCFGlobalStateTest, WorkingCopyIsIndependentOfTheSnapshot)
{
    ViewData snapshot =
        tcfSnapshot({{3, "Ads", false}}, {category("marketing", {service("ads", "Ads", false)})}, "Title");
    // A second copy, taken before any edit, is the reference that shows the snapshot was not
    // written to.
    const ViewData original = snapshot;
    TCFGlobalState state;
    fillFrom(state, snapshot);
    EXPECT_EQ(state.tcfData, snapshot.tcfData);
    EXPECT_EQ(state.categories, snapshot.categories);
    EXPECT_EQ(state.tcfUI, snapshot.tcfUI);
    EXPECT_EQ(state.controllerId, "controller-1");

    // Writes through the working copy reach its next reader, not the snapshot.
    state.getGlobalState()->purposes[0].consent = true;
    state.getGlobalState()->vendors[0].consent = true;
    (*state.categories)[0].services[0].consent = Consent{{}, true};
    state.tcfUI->firstLayer.title = "Changed";
    EXPECT_TRUE(state.tcfData->purposes[0].consent);
    // getGlobalState returns the address of the value inside the optional, so edits through the
    // pointer and reads of tcfData see the same object.
    EXPECT_EQ(state.getGlobalState(), &*state.tcfData);
    EXPECT_EQ(snapshot, original);

    // And writes to the snapshot do not reach the working copy.
    snapshot.tcfData.specialFeatures[0].consent = true;
    EXPECT_FALSE(state.tcfData->specialFeatures[0].consent);

    // Initializing with no value clears the earlier settings instead of keeping them.
    state.initializeUISettings(std::nullopt);
    EXPECT_FALSE(state.tcfUI.has_value());
}

TEST(TCFGlobalStateTest, OnePerContextAndTheScreenBuiltLastOwnsIt)
{
    platform::Context context;
    platform::Context other;
    TCFGlobalState& state = TCFGlobalState::of(context);
    // Asking again for the same context returns the same object, so the reference taken above sees
    // everything filled in later.
    EXPECT_EQ(&TCFGlobalState::of(context), &state);
    // The pointer is null until TCF data has been initialized, so a caller has to fill the state
    // or check the result before using it.
    EXPECT_EQ(state.getGlobalState(), nullptr);

    fillFrom(state, tcfSnapshot({{3, "Ads", false}}, {category("marketing", {})}, "First screen"));
    state.getGlobalState()->purposes[0].consent = true;

    // A second screen of the same context starts again from its own snapshot.
    ViewData second = tcfSnapshot({{3, "Ads", false}, {4, "Measure", false}}, {}, "Second screen");
    second.controllerId = "controller-2";
    // Filling again overwrites all four members. Purpose 3 was accepted on the first screen but is
    // false in the second snapshot, and the comparison below expects that false.
    fillFrom(TCFGlobalState::of(context), second);
    EXPECT_EQ(state.tcfData, second.tcfData);
    EXPECT_EQ(state.tcfUI->firstLayer.title, "Second screen");
    // The list is present but empty, taken from the second snapshot; that is not the same as the
    // unset optional of a state never filled.
    EXPECT_EQ(state.categories, std::vector<Category>{});
    EXPECT_EQ(state.controllerId, "controller-2");

    const TCFGlobalState& fresh = TCFGlobalState::of(other);
    EXPECT_FALSE(fresh.tcfData || fresh.categories || fresh.tcfUI || fresh.controllerId);
}

}  // namespace
}  // namespace vardenix::models
