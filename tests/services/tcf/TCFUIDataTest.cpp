/*
 * Tests what a TCF service hands to a consent screen: vendors, stacks, purposes, features and the
 * user's current choices. The fixture builds the service and the services it depends on, one test
 * puts ids straight into the settings, another installs a model made from vendor-list text, and
 * the getters are then compared with whole expected records. Most expectations rest on a small
 * hand-written list with planned gaps; two tests read a full list from the sample fixtures.
 * Settings decide which ids are selected and in what order, the list supplies texts, and the model
 * supplies the choices. The last part checks how HTML character references in names are decoded,
 * alone and through the records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "modules/records/Record.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/TCString.h"
#include "services/iabtcf/core/model/gvl/VendorListReader.h"
#include "services/location/Location.h"
#include "services/settings/SettingsService.h"
#include "services/tcf/HtmlText.h"
#include "services/tcf/TCF.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::tcf {
namespace {

using iabtcf::core::GVL;
using iabtcf::core::TCModel;
using interfaces::IdAndName;
using interfaces::TCFData;
using interfaces::TCFPurpose;
using interfaces::TCFSpecialFeature;
using interfaces::TCFStack;
using interfaces::TCFVendor;
using Ids = std::vector<std::int32_t>;

// A vendor list made for the read side's rules:
// - purposes 1, 2, 3, 5, 6 (no 4, no 8); features 1-3 (no 9); special
//   purposes 1, 2; special features 1-3;
// - stack 1: purposes 2, 3, 6, special feature 1; stack 2: purposes 8, 3, 5,
//   special feature 2; stack 3 (never selected): purpose 1, special feature 3;
// - vendor 10: consent 1, 2; legInt 3; features 2, 1; special purpose 1;
// - vendor 20: consent 1 only; features 2, 9; special purposes 2, 1; special
//   feature 2;
// - vendor 30: consent 4, 5; legInt 2; flexible 2; feature 3; special
//   feature 1;
// - vendor 40: no purposes at all; special feature 3;
// - vendor 50: not selected.
std::string smallList()
{
    // The id is written twice, as the map key and inside the object, so the two cannot differ.
    // entry(1, "Store") gives key "1", name "Store", description "Store text" and legal text
    // "Store legal", which are the strings the tests expect.
    const auto entry = [](int id, const std::string& name) {
        return "\"" + std::to_string(id) + "\":{\"id\":" + std::to_string(id) + ",\"name\":\"" + name +
               "\",\"description\":\"" + name + " text\",\"descriptionLegal\":\"" + name + " legal\"}";
    };
    // Id lists are passed as the raw inside of a JSON array: "8,3,5" becomes [8,3,5] and an empty
    // string becomes []. Their order is kept, and the tests rely on it.
    const auto stack = [](int id, const std::string& purposes, const std::string& specialFeatures) {
        return "\"" + std::to_string(id) + "\":{\"id\":" + std::to_string(id) + ",\"name\":\"Stack " +
               std::to_string(id) + "\",\"description\":\"Stack " + std::to_string(id) + " text\",\"purposes\":[" +
               purposes + "],\"specialFeatures\":[" + specialFeatures + "]}";
    };
    // All six lists are plain strings, so two swapped arguments still compile. Vendor 30's "4,5",
    // "2", "2", "", "3", "1" read as consent, legitimate interest, flexible, special purposes,
    // features and special features.
    const auto vendor = [](int id, const std::string& consent, const std::string& legInt, const std::string& flexible,
                           const std::string& specialPurposes, const std::string& features,
                           const std::string& specialFeatures) {
        return "\"" + std::to_string(id) + "\":{\"id\":" + std::to_string(id) + ",\"name\":\"Vendor " +
               std::to_string(id) + "\",\"purposes\":[" + consent + "],\"legIntPurposes\":[" + legInt +
               "],\"flexiblePurposes\":[" + flexible + "],\"specialPurposes\":[" + specialPurposes +
               "],\"features\":[" + features + "],\"specialFeatures\":[" + specialFeatures +
               "],\"policyUrl\":\"https://v" + std::to_string(id) + ".example/privacy\"}";
    };
    // Some ids are used without an entry of their own: purpose 4 by vendor 30, purpose 8 by stack
    // 2 and feature 9 by vendor 20. Adding texts for them would remove the cases where an item
    // shows under its number.
    return "{\"gvlSpecificationVersion\":2,\"vendorListVersion\":7,\"tcfPolicyVersion\":2,"
           "\"lastUpdated\":\"2023-01-01T00:00:00Z\","
           "\"purposes\":{" +
           entry(1, "Store") + "," + entry(2, "Ads") + "," + entry(3, "Profile") + "," + entry(5, "Measure") + "," +
           entry(6, "Content") +
           "},"
           "\"specialPurposes\":{" +
           entry(1, "Security") + "," + entry(2, "Delivery") +
           "},"
           "\"features\":{" +
           entry(1, "Match") + "," + entry(2, "Link") + "," + entry(3, "Scan") +
           "},"
           "\"specialFeatures\":{" +
           entry(1, "Geo") + "," + entry(2, "Fingerprint") + "," + entry(3, "Other") +
           "},"
           "\"stacks\":{" +
           stack(1, "2,3,6", "1") + "," + stack(2, "8,3,5", "2") + "," + stack(3, "1", "3") +
           "},"
           "\"vendors\":{" +
           vendor(10, "1,2", "3", "", "1", "2,1", "") + "," + vendor(20, "1", "", "", "2,1", "2,9", "2") + "," +
           vendor(30, "4,5", "2", "2", "", "3", "1") + "," + vendor(40, "", "", "", "", "", "3") + "," +
           vendor(50, "2", "", "", "", "1", "") + "}}";
}

// Returns the fixture's bytes unchanged, since the file is opened in binary mode. If it cannot be
// opened, the result is an empty string and nothing is reported here.
std::string realList()
{
    std::ifstream in(::vardenix::testing::SampleBackend::defaultFixtureRoot() / "tcf2/en.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A TCF service whose TC model is built here from a vendor-list document
// (no set-up, no download), with the TCF options the test chooses.
class TCFUIDataTest : public ::testing::Test {
protected:
    // Services are released in the reverse of the order they were built, because each was given
    // references to earlier ones. The queue is drained last, when they are gone but the storage,
    // context and timer still exist, as members are destroyed only after this body ends.
    ~TCFUIDataTest() override
    {
        tcf.reset();
        settings.reset();
        location.reset();
        api.reset();
        queue.runUntilIdle();
    }

    // Puts the settings in place directly, so ids reach the service exactly as given, repeats and
    // unknown ids included. Both vectors are taken by value and moved on, so a caller's shared
    // constants stay intact.
    void selectInSettings(Ids vendorIds, Ids stackIds, bool purposeOneTreatment = false)
    {
        settings::ExtendedSettings loaded;
        settings::TCFOptions options;
        options.vendorIds = std::move(vendorIds);
        options.stackIds = std::move(stackIds);
        options.purposeOneTreatment = purposeOneTreatment;
        loaded.tcf = options;
        loaded.isTcfEnabled = true;
        settings->setSettings(std::move(loaded));
    }

    // Installs a model with the list read from `json`, narrowed to the
    // selected vendors as set-up narrows it.
    TCModel& useList(const std::string& json, const Ids& narrowTo)
    {
        // The list is handed to the GVL already parsed, so the base URL can stay empty.
        GVL::setBaseUrl(*context, "");
        auto gvl = std::make_shared<GVL>(context, std::shared_ptr<const iabtcf::core::model::gvl::VendorList>(
                                                      iabtcf::core::model::gvl::readVendorList(json)));
        // Narrowing comes before the model is built on this list. It also sets the vendors' order:
        // narrowing to 30, 10, 99, 10, 20, 40 leaves 30, 10, 20, 40. An empty id list does not
        // empty the map, as a test below still finds vendor 20 after it.
        gvl->narrowVendorsTo(narrowTo);
        tcf->setTCModel(std::make_shared<TCModel>(*context, gvl));
        // The reference is to the model the service itself holds, so a test can change choices
        // through it and see them in the next call. It should not be used once another model has
        // been installed.
        return *tcf->tcModel();
    }

    // Declaration order matters from here on: members are built top to bottom, and each uses ones
    // above it. The clock feeds the queue, the queue and store feed the context, and the context
    // feeds the storage and the services.
    std::shared_ptr<::vardenix::testing::ManualClock> clock = std::make_shared<::vardenix::testing::ManualClock>();
    platform::MainQueue queue{clock};
    ::vardenix::testing::TempDir store;
    ::vardenix::testing::SampleBackend backend;
    std::shared_ptr<platform::Context> context = backend.makeContext(store, &queue);
    deviceStorage::DeviceStorage storage{std::make_shared<sdk::Storage>(std::nullopt, *context)};
    platform::RepeatingTimer timer{queue, 300000, [] { return true; }};
    // The four services are held by pointer so that the destructor can release them one at a time
    // before it drains the queue. Plain members would outlive that step.
    std::unique_ptr<api::Api> api = std::make_unique<api::Api>(nullptr, nullptr, storage, timer, context);
    std::unique_ptr<location::Location> location = std::make_unique<location::Location>(*api, nullptr);
    std::unique_ptr<settings::SettingsService> settings =
        std::make_unique<settings::SettingsService>(*api, *location, storage, nullptr, context);
    std::unique_ptr<TCF> tcf = std::make_unique<TCF>(*settings, storage, *api, context);
};

// Covers the awkward selections at once: 99 is not in the small list, 10 comes twice, and the
// order is not ascending. Vendor 50 is in the list but left out here, so it must not appear in
// results.
const Ids SELECTED_VENDORS{30, 10, 99, 10, 20, 40};
// 77 is unknown and 2 is repeated. Stack 2 stands before stack 1, which decides the owner of a
// purpose that both contain.
const Ids SELECTED_STACKS{2, 77, 2, 1};

// Keeps order and repeats, so comparing its result checks the sequence as well as the membership.
Ids idsOf(const auto& items)
{
    Ids ids;
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

// Looks up by id. A missing vendor marks the test as failed and yields a default record, so the
// caller can go on without reading past the end. ASSERT_NE could not be used, as it needs a
// function that returns void.
TCFVendor vendorNamed(const TCFData& data, std::int32_t id)
{
    const auto found =
        std::find_if(data.vendors.begin(), data.vendors.end(), [&](const auto& v) { return v.id == id; });
    EXPECT_NE(found, data.vendors.end()) << "vendor " << id;
    return found == data.vendors.end() ? TCFVendor{} : *found;
}

TEST_F(TCFUIDataTest, WithoutAModelOrALoadedListEveryListIsEmpty)
{
    // Vendors and stacks are selected on purpose, so the empty results below come from the missing
    // model and not from empty settings.
    selectInSettings(SELECTED_VENDORS, SELECTED_STACKS, true);
    // Having no model still gives a value, an empty TCFData, rather than no value at all.
    ASSERT_TRUE(tcf->getTCFData().has_value());
    EXPECT_EQ(*tcf->getTCFData(), TCFData{});
    EXPECT_TRUE(tcf->getVendors().empty());
    EXPECT_TRUE(tcf->getStacks().empty());
    EXPECT_TRUE(tcf->getSelectedVendorIds().empty());

    // A model whose latest list was never loaded: its maps are absent.
    GVL::setBaseUrl(*context, "http://127.0.0.1:1/");
    tcf->setTCModel(std::make_shared<TCModel>(*context, std::make_shared<GVL>(context)));
    EXPECT_EQ(*tcf->getTCFData(), TCFData{});
    EXPECT_TRUE(tcf->getSelectedVendorIds().empty());

    // A model without a list.
    tcf->setTCModel(std::make_shared<TCModel>(*context));
    EXPECT_EQ(*tcf->getTCFData(), TCFData{});
}

// The settings are never filled here, while a usable list is installed. Stacks and selected ids
// come from the settings and so are empty, yet vendors come from the model's list and are still
// present.
TEST_F(TCFUIDataTest, SettingsNeverLoadedDoNotFailTheCall)
{
    useList(smallList(), {});
    const auto data = tcf->getTCFData();
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(data->stacks.empty());
    EXPECT_TRUE(tcf->getSelectedVendorIds().empty());
    // No treatment known: purpose 1 is offered like the others.
    EXPECT_EQ(vendorNamed(*data, 20).purposes, (std::vector<IdAndName>{{1, "Store"}}));
}

TEST_F(TCFUIDataTest, SelectedIdsAndStacksFollowTheSettingsAndSkipUnknownIds)
{
    selectInSettings(SELECTED_VENDORS, SELECTED_STACKS);
    useList(smallList(), SELECTED_VENDORS);

    // Only 99 drops out. The repeated 10 stays, because this getter follows the settings entry by
    // entry and does not remove duplicates.
    EXPECT_EQ(tcf->getSelectedVendorIds(), (Ids{30, 10, 10, 20, 40}));
    // Settings 2, 77, 2, 1 give stacks 2, 2, 1: the unknown id is skipped and the repeat kept.
    // Purpose 8 stays among stack 2's ids although the list has no text for it.
    EXPECT_EQ(tcf->getStacks(), (std::vector<TCFStack>{{"Stack 2 text", 2, "Stack 2", {8, 3, 5}, {2}},
                                                       {"Stack 2 text", 2, "Stack 2", {8, 3, 5}, {2}},
                                                       {"Stack 1 text", 1, "Stack 1", {2, 3, 6}, {1}}}));
    // The vendors follow the narrowed map: unknown and repeated ids gone.
    EXPECT_EQ(idsOf(tcf->getVendors()), (Ids{30, 10, 20, 40}));
}

TEST_F(TCFUIDataTest, VendorItemsCarryNamedListsTogglesAndChoices)
{
    selectInSettings(SELECTED_VENDORS, SELECTED_STACKS);
    TCModel& model = useList(smallList(), SELECTED_VENDORS);
    // Vendor 10 gets consent only and vendor 30 legitimate interest only, so a mix-up of the two
    // flags would show in both records.
    model.vendorConsents.set(10);
    model.vendorLegitimateInterests.set(30);

    const auto vendors = tcf->getVendors();
    ASSERT_EQ(idsOf(vendors), (Ids{30, 10, 20, 40}));
    // The records are filled by position, so the values must follow the field order of TCFVendor.
    // The flag before the id is consent and the one after it legitimate interest; the last two say
    // whether the consent and the legitimate interest toggles are shown.
    const struct {
        TCFVendor expected;
        const char* why;
    } cases[] = {
        {{true,
          {{2, "Link"}, {1, "Match"}},
          {},
          10,
          false,
          {{3, "Profile"}},
          "Vendor 10",
          "https://v10.example/privacy",
          {{1, "Store"}, {2, "Ads"}},
          {},
          {{1, "Security"}},
          true,
          true},
         "lists in the vendor's order, consent from the model"},
        {{false,
          {{2, "Link"}, {9, "9"}},
          {},
          20,
          false,
          {},
          "Vendor 20",
          "https://v20.example/privacy",
          {{1, "Store"}},
          {{2, "Fingerprint"}},
          {{2, "Delivery"}, {1, "Security"}},
          true,
          false},
         "a feature without a text shows under its number; no legInt purposes, no legInt toggle"},
        {{false,
          {{3, "Scan"}},
          {},
          30,
          true,
          {{2, "Ads"}},
          "Vendor 30",
          "https://v30.example/privacy",
          {{4, "4"}, {5, "Measure"}},
          {{1, "Geo"}},
          {},
          true,
          true},
         "flexible purposes stay empty; a purpose without a text shows under its number"},
        {{false,
          {},
          {},
          40,
          false,
          {},
          "Vendor 40",
          "https://v40.example/privacy",
          {},
          {{3, "Other"}},
          {},
          false,
          false},
         "no purposes, no toggles"},
    };
    // Cases are matched by id, so their order in the table does not matter; the order of the
    // vendors was checked above.
    for (const auto& c : cases) {
        const auto found =
            std::find_if(vendors.begin(), vendors.end(), [&](const auto& v) { return v.id == c.expected.id; });
        // An ASSERT is needed here, since the next line dereferences the iterator.
        ASSERT_NE(found, vendors.end()) << c.why;
        EXPECT_EQ(*found, c.expected) << c.why << "\n" << modules::records::toString(*found);
    }
}

TEST_F(TCFUIDataTest, DataListsAreDistinctInFirstMentionOrderWithStacksAndChoices)
{
    selectInSettings(SELECTED_VENDORS, SELECTED_STACKS);
    TCModel& model = useList(smallList(), SELECTED_VENDORS);
    // Each choice goes to a different id and kind: consent for purpose 2, legitimate interest for
    // purpose 3, opt-in for special feature 2. Exactly one flag of each kind should therefore be
    // true in the lists below.
    model.purposeConsents.set(2);
    model.purposeLegitimateInterests.set(3);
    model.specialFeatureOptins.set(2);

    const TCFData data = *tcf->getTCFData();
    // Vendors 30, 10, 20: feature 2 is named twice, 9 has no text.
    EXPECT_EQ(idsOf(data.features), (Ids{3, 2, 1, 9}));
    // Feature 9 has no entry in the list, so its number becomes its name and both texts are empty.
    EXPECT_EQ(data.features[3], (interfaces::TCFFeature{"", "", 9, "9"}));
    // Vendor 10 names 1 first, then vendor 20 names 2 and 1, so first mention gives 1, 2 even
    // though vendor 20 lists them the other way round.
    EXPECT_EQ(idsOf(data.specialPurposes), (Ids{1, 2}));
    EXPECT_EQ(data.features[1], (interfaces::TCFFeature{"Link text", "Link legal", 2, "Link"}));

    // Vendors give 4, 5, 2 (30), 1, 2, 3 (10), 1 (20); stacks 2 and 1 add 8,
    // then 6 (only in a stack). Purpose 3 is in both stacks and takes the
    // first in settings order. Purposes 4 and 8 have no text and show under
    // their numbers.
    EXPECT_EQ(data.purposes, (std::vector<TCFPurpose>{
                                 {"", "", 4, "4", false, false, false, true, std::nullopt},
                                 {"Measure text", "Measure legal", 5, "Measure", false, true, false, true, 2},
                                 {"Ads text", "Ads legal", 2, "Ads", true, true, false, true, 1},
                                 {"Store text", "Store legal", 1, "Store", false, false, false, false, std::nullopt},
                                 {"Profile text", "Profile legal", 3, "Profile", false, true, true, true, 2},
                                 {"", "", 8, "8", false, true, false, true, 2},
                                 {"Content text", "Content legal", 6, "Content", false, true, false, true, 1},
                             }));
    // Vendors 30, 20 and 40 name 1, 2 and 3 in that order. Special feature 3 belongs to stack 3,
    // but that stack is not selected, so it has no stack id.
    EXPECT_EQ(data.specialFeatures, (std::vector<TCFSpecialFeature>{
                                        {"Geo text", "Geo legal", 1, "Geo", false, true, 1},
                                        {"Fingerprint text", "Fingerprint legal", 2, "Fingerprint", true, true, 2},
                                        {"Other text", "Other legal", 3, "Other", false, false, std::nullopt},
                                    }));
    // Since both sides must match, the repeated stack 2 is present here too; only the purpose and
    // feature lists are made distinct.
    EXPECT_EQ(data.stacks, tcf->getStacks());
    EXPECT_EQ(data.vendors, tcf->getVendors());
}

// With the treatment on, purpose 1 disappears from the overall list and from each vendor checked,
// while the remaining order 4, 5, 2, 3, 8, 6 is unchanged.
TEST_F(TCFUIDataTest, PurposeOneTreatmentLeavesPurposeOneOutButKeepsTheToggle)
{
    selectInSettings(SELECTED_VENDORS, SELECTED_STACKS, true);
    useList(smallList(), SELECTED_VENDORS);

    const TCFData data = *tcf->getTCFData();
    EXPECT_EQ(idsOf(data.purposes), (Ids{4, 5, 2, 3, 8, 6}));
    const TCFVendor both = vendorNamed(data, 10);
    EXPECT_EQ(both.purposes, (std::vector<IdAndName>{{2, "Ads"}}));
    EXPECT_TRUE(both.showConsentToggle);
    const TCFVendor onlyOne = vendorNamed(data, 20);
    EXPECT_TRUE(onlyOne.purposes.empty());
    // Consent for purpose 1 is the only purpose vendor 20 declares, so its shown list is empty.
    // The toggle must still appear, which means it cannot be worked out from the shortened list.
    EXPECT_TRUE(onlyOne.showConsentToggle);
}

// Guards against keeping results between calls: the model is changed after a first read, and the
// second read must show it.
TEST_F(TCFUIDataTest, ChoicesAreReadAtEveryCall)
{
    selectInSettings(SELECTED_VENDORS, SELECTED_STACKS);
    TCModel& model = useList(smallList(), SELECTED_VENDORS);
    const TCFData before = *tcf->getTCFData();
    // Two reads with no change between them must be equal, so reading has no effect on later
    // results.
    EXPECT_EQ(*tcf->getTCFData(), before);

    model.vendorConsents.set(20);
    model.purposeConsents.set(4);
    const TCFData after = *tcf->getTCFData();
    EXPECT_TRUE(vendorNamed(after, 20).consent);
    EXPECT_FALSE(vendorNamed(after, 10).consent);
    // Purpose 4 is at the front because vendor 30 is first and names it first. The earlier result
    // must stay false, as it is a snapshot and not a view of the model.
    EXPECT_TRUE(after.purposes.front().consent);
    EXPECT_FALSE(before.purposes.front().consent);
}

TEST_F(TCFUIDataTest, TheRealListForThePublishersSelection)
{
    const Ids vendorIds{8, 10, 21, 28, 32, 50, 52};
    selectInSettings(vendorIds, {1, 42});
    TCModel& model = useList(realList(), vendorIds);
    model.vendorConsents.set(8);

    const TCFData data = *tcf->getTCFData();
    // The result must hold these vendors in exactly the selected order, with none missing.
    EXPECT_EQ(idsOf(data.vendors), vendorIds);
    EXPECT_EQ(idsOf(data.stacks), (Ids{1, 42}));
    EXPECT_TRUE(vendorNamed(data, 8).consent);
    EXPECT_FALSE(vendorNamed(data, 10).consent);

    const auto& list = *model.getGvl();
    for (const TCFStack& stack : data.stacks) {
        EXPECT_EQ(stack.purposeIds, list.stacks()->find(stack.id)->purposes) << stack.id;
        EXPECT_EQ(stack.name, list.stacks()->find(stack.id)->name) << stack.id;
    }
    // Ids are distinct when putting them in a set loses none: 1, 2, 2 would give a set of two
    // against a list of three.
    const auto distinct = [](const Ids& ids) {
        return std::unordered_set<std::int32_t>(ids.begin(), ids.end()).size() == ids.size();
    };
    EXPECT_TRUE(distinct(idsOf(data.features)));
    EXPECT_TRUE(distinct(idsOf(data.purposes)));
    EXPECT_TRUE(distinct(idsOf(data.specialFeatures)));
    EXPECT_TRUE(distinct(idsOf(data.specialPurposes)));
    for (const TCFPurpose& purpose : data.purposes) {
        // Works out the owner again, independently of the service: the first stack in settings
        // order that contains the purpose. With none, the purpose must have no stack id and not
        // count as part of a stack.
        const auto holder = std::find_if(data.stacks.begin(), data.stacks.end(), [&](const TCFStack& s) {
            return std::find(s.purposeIds.begin(), s.purposeIds.end(), purpose.id) != s.purposeIds.end();
        });
        const std::optional<std::int32_t> expected =
            holder == data.stacks.end() ? std::nullopt : std::optional<std::int32_t>(holder->id);
        EXPECT_EQ(purpose.stackId, expected) << purpose.id;
        EXPECT_EQ(purpose.isPartOfASelectedStack, expected.has_value()) << purpose.id;
        // Purpose 1 is the one purpose without a legitimate interest toggle.
        EXPECT_EQ(purpose.showLegitimateInterestToggle, purpose.id != 1);
    }

    // The consent screen's working copy: each list written and read back.
    TCFData copy{modules::records::fromJson<std::vector<interfaces::TCFFeature>>(
                     modules::records::toJson(data.features), modules::records::ReadMode::Strict),
                 modules::records::fromJson<std::vector<TCFPurpose>>(modules::records::toJson(data.purposes),
                                                                     modules::records::ReadMode::Strict),
                 modules::records::fromJson<std::vector<TCFSpecialFeature>>(
                     modules::records::toJson(data.specialFeatures), modules::records::ReadMode::Strict),
                 modules::records::fromJson<std::vector<interfaces::TCFSpecialPurpose>>(
                     modules::records::toJson(data.specialPurposes), modules::records::ReadMode::Strict),
                 modules::records::fromJson<std::vector<TCFStack>>(modules::records::toJson(data.stacks),
                                                                   modules::records::ReadMode::Strict),
                 modules::records::fromJson<std::vector<TCFVendor>>(modules::records::toJson(data.vendors),
                                                                    modules::records::ReadMode::Strict)};
    // The copy must equal the original in all six lists, so a field lost or altered on the way
    // through JSON would fail here.
    EXPECT_EQ(copy, data);
}

// What a browser would show for the list's HTML-escaped texts, and only
// that: a text that holds no character reference comes through unchanged.
TEST(HtmlText, ReferencesBecomeTheirCharactersAndAllElseStays)
{
    // Each pair is the input and the text expected from it. The numeric rows mark the limits:
    // eight digits still decode to a plus sign, nine or ten do not, and zero, the surrogate D800
    // and 110000 hex (1114112), one past the last Unicode code point, stay as written. The
    // expected character for nbsp is U+00A0, not an ordinary space.
    const std::pair<const char*, const char*> cases[] = {
        {"OS Data Solutions GmbH &amp; Co. KG", "OS Data Solutions GmbH & Co. KG"},
        {"Groupe Canal&#43;", "Groupe Canal+"},
        {"Canal&#x2B; and &#X2b;", "Canal+ and +"},
        {"&lt;b&gt; &quot;q&quot; &apos;a&apos;", "<b> \"q\" 'a'"},
        {"A&nbsp;B", "A\u00a0B"},
        {"&#233;t&#xE9; &#x1F600;", "\u00e9t\u00e9 \U0001F600"},
        // Decoded once: what a reference gives is never read again.
        {"&amp;amp; &amp;#43;", "&amp; &#43;"},
        // Not references: kept as they stand.
        {"Rebold Marketing & Communication SLU", "Rebold Marketing & Communication SLU"},
        {"&", "&"},
        {"a && b", "a && b"},
        {"&amp", "&amp"},
        {"&copy; &unknown;", "&copy; &unknown;"},
        {"&#; &#x; &#xZZ; &#12a;", "&#; &#x; &#xZZ; &#12a;"},
        {"&#0; &#xD800; &#x110000; &#1114112;", "&#0; &#xD800; &#x110000; &#1114112;"},
        {"&#000000043; &#0000000043;", "&#000000043; &#0000000043;"},
        {"&#00000043;", "+"},
        {"end &", "end &"},
        {"&amp;&amp;&#43;", "&&+"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(decodeHtmlEntities(text), shown) << text;
    }
}

// The real list names 15 vendors HTML-escaped (14 of them not deleted). The records the screen and
// the host read hold the characters; the list itself (what the CMP API
// serves) and the TC string, which carries ids only, stay as they were.
TEST_F(TCFUIDataTest, TheRealListsEscapedVendorNamesReachTheRecordsDecoded)
{
    const std::string json = realList();
    // A separate parse of the same text. It supplies the expected names and is untouched by
    // whatever happens to the model's own list.
    const auto raw = iabtcf::core::model::gvl::readVendorList(json);
    Ids all;
    std::size_t live = 0;
    int escapedInList = 0;
    // Collects every id, deleted vendors included, and counts those not deleted. A name counts as
    // escaped when decoding changes it, so a lone ampersand does not add to the number.
    for (const auto& [key, vendor] : *raw->vendors()) {
        all.push_back(vendor.id);
        live += vendor.deletedDate ? 0 : 1;
        escapedInList += decodeHtmlEntities(vendor.name) != vendor.name ? 1 : 0;
    }
    // Ties the test to the fixture's content: a different list file may need new values here and
    // in the count of 14 below.
    EXPECT_EQ(escapedInList, 15);
    selectInSettings(all, {});
    TCModel& model = useList(json, all);
    // The CMP values and consents are set before the first encoding, so both encodings compared in
    // this test start from the same model state.
    model.setCmpId(iabtcf::core::model::StringOrNumber::Int(314));
    model.setCmpVersion(iabtcf::core::model::StringOrNumber::Int(3));
    model.setAllVendorConsents();
    // Taken before the records are read and compared at the end, to show that building them leaves
    // the encoded model alone.
    const std::string before = iabtcf::core::TCString::encodeAll(model).tcString;

    const TCFData data = *tcf->getTCFData();
    // Deleted vendors are never shown (one of the 15 is).
    ASSERT_EQ(data.vendors.size(), live);
    // Searches for the forms that must be gone from a shown name. For numeric references the
    // opening two characters are enough, which covers decimal and hexadecimal ones.
    const auto isReference = [](const std::string& text) {
        for (const char* reference : {"&amp;", "&#", "&lt;", "&gt;", "&quot;", "&apos;", "&nbsp;"}) {
            if (text.find(reference) != std::string::npos) return true;
        }
        return false;
    };
    int escaped = 0;
    for (const TCFVendor& vendor : data.vendors) {
        // The reference points into the separate parse, which lives until the test ends.
        const std::string& listed = raw->vendors()->find(vendor.id)->name;
        SCOPED_TRACE(listed);
        EXPECT_FALSE(isReference(vendor.name)) << vendor.name;
        EXPECT_EQ(vendor.name, decodeHtmlEntities(listed));
        // The model's list must still hold the escaped name, so decoding has to work on the
        // record's copy and not on the list.
        EXPECT_EQ(model.getGvl()->vendors()->find(vendor.id)->name, listed);
        if (vendor.name != listed) ++escaped;
    }
    // Without this count the loop would also pass on a list with no escaped names. Fifteen are
    // escaped and one of those is deleted, which leaves 14.
    EXPECT_EQ(escaped, 14);
    EXPECT_EQ(vendorNamed(data, 1231).name, "Groupe Canal+");
    EXPECT_EQ(iabtcf::core::TCString::encodeAll(model).tcString, before);
}

}  // namespace
}  // namespace vardenix::services::tcf
