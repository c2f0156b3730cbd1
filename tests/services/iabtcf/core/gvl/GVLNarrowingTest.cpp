/*
 * Checks how narrowing picks vendors and how the queries by purpose and feature follow that
 * choice. The fixture builds its loader from a small list in memory, so no test here downloads
 * anything. Narrowing changes only the loader: the ids asked for, the vendor map and the indexes
 * behind the queries, while the list itself stays whole and can fill further loaders. Since a
 * narrowed loader does not regain vendors by narrowing again, tests read the full state first or
 * build a new loader.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/iabtcf/core/GVL.h"
#include "tests/services/iabtcf/core/gvl/GVLTestSupport.h"

namespace vardenix::services::iabtcf::core::gvltest {
namespace {

using errors::GVLError;
using Ids = std::vector<std::int32_t>;
using Keys = std::vector<std::string>;

class GVLNarrowingTest : public GVLTest {
protected:
    void SetUp() override
    {
        // Empty but set, which is all that a loader with a given list asks for. The one test
        // without a list sets its own address.
        GVL::setBaseUrl(*context, "");
        list = model::gvl::readVendorList(smallVendorList());
        gvl = std::make_unique<GVL>(context, std::shared_ptr<const model::gvl::VendorList>(list));
    }

    // Shared with the loaders and kept by the fixture, so tests can build more loaders from it and
    // compare it after narrowing.
    std::shared_ptr<model::gvl::VendorList> list;
    std::unique_ptr<GVL> gvl;
};

TEST_F(GVLNarrowingTest, NarrowingSelectsExistingLiveVendorsInTheGivenOrder)
{
    struct Case {
        const char* name;
        std::vector<Ids> narrowings;  // applied in turn
        Ids vendorIds;
        Keys vendors;
    };
    // Vendor 8 is deleted in the small list, so its id is selected while the map lacks it. In the
    // last row the first narrowing leaves 1 and 2 in the map; asking for 1, 2 and 3 afterwards
    // records all three ids but cannot bring vendor 3 back.
    const std::vector<Case> cases = {
        {"population selects every live vendor", {}, {1, 2, 3, 7, 8}, {"1", "2", "3", "7"}},
        {"empty means all", {{}}, {1, 2, 3, 7, 8}, {"1", "2", "3", "7"}},
        {"order given, repeats once", {{7, 3, 7}}, {7, 3}, {"7", "3"}},
        {"a deleted vendor is selected but absent", {{8, 1}}, {8, 1}, {"1"}},
        {"an unknown id is selected but absent", {{99, 2}}, {99, 2}, {"2"}},
        {"a second narrowing reads the narrowed map", {{1, 2}, {1, 2, 3}}, {1, 2, 3}, {"1", "2"}},
    };
    for (const Case& c : cases) {
        // A new loader for each row, because narrowings build on one another.
        GVL fresh(context, std::shared_ptr<const model::gvl::VendorList>(list));
        for (const Ids& ids : c.narrowings) fresh.narrowVendorsTo(ids);
        EXPECT_EQ(fresh.vendorIds(), c.vendorIds) << c.name;
        EXPECT_EQ(keysOf(*fresh.vendors()), c.vendors) << c.name;
        // Every index names selected vendors only.
        for (std::int32_t purpose = 1; purpose <= 3; ++purpose) {
            // A leftover entry in an index would return a vendor that is no longer selected, so
            // each answer is checked against the vendor map.
            for (const auto& [key, vendor] : fresh.getVendorsWithConsentPurpose(purpose)) {
                EXPECT_NE(fresh.vendors()->find(key), nullptr) << c.name << " purpose " << purpose << " " << key;
            }
        }
    }
}

TEST_F(GVLNarrowingTest, ANewPopulationRestoresEveryVendor)
{
    gvl->narrowVendorsTo({1});
    // Built from the same list after the narrowing, so a change made to the shared list would show
    // up here.
    GVL again(context, std::shared_ptr<const model::gvl::VendorList>(list));
    EXPECT_EQ(keysOf(*again.vendors()), (Keys{"1", "2", "3", "7"}));
    // The list it was built from is not changed by narrowing.
    EXPECT_EQ(keysOf(*list->vendors()), (Keys{"1", "2", "3", "7", "8"}));
}

TEST_F(GVLNarrowingTest, EveryQueryAnswersTheSelectedVendorsThatDeclareTheId)
{
    using Query = GVL::VendorAnswer (GVL::*)(std::int32_t) const;
    struct Case {
        const char* name;
        Query query;
        std::int32_t id;
        Keys all;       // after the population (every live vendor)
        Keys narrowed;  // after narrowing to 3, 2, 8
    };
    // Each query goes through a member pointer, so one table covers all of them. Legitimate
    // interest in purpose 2 is declared by vendors 1 and 2; after narrowing to 3, 2 and 8 only
    // vendor 2 is left. Vendor 8 appears in no answer since it is deleted, and an id nobody
    // declares gives an empty answer, not an error.
    const std::vector<Case> cases = {
        {"consent 1", &GVL::getVendorsWithConsentPurpose, 1, {"1", "3"}, {"3"}},
        {"consent 2", &GVL::getVendorsWithConsentPurpose, 2, {"2"}, {"2"}},
        {"legInt 2, also on consent", &GVL::getVendorsWithLegIntPurpose, 2, {"1", "2"}, {"2"}},
        {"legInt 1", &GVL::getVendorsWithLegIntPurpose, 1, {"7"}, {}},
        {"flexible 2", &GVL::getVendorsWithFlexiblePurpose, 2, {"1"}, {}},
        {"flexible 1", &GVL::getVendorsWithFlexiblePurpose, 1, {"7"}, {}},
        {"special purpose 1", &GVL::getVendorsWithSpecialPurpose, 1, {"1"}, {}},
        {"special purpose 2", &GVL::getVendorsWithSpecialPurpose, 2, {"3"}, {"3"}},
        {"feature 2", &GVL::getVendorsWithFeature, 2, {"2"}, {"2"}},
        {"feature the list lacks", &GVL::getVendorsWithFeature, 9, {}, {}},
        {"special feature 1", &GVL::getVendorsWithSpecialFeature, 1, {"1"}, {}},
        {"special feature 2", &GVL::getVendorsWithSpecialFeature, 2, {"3"}, {"3"}},
        {"purpose nobody declares", &GVL::getVendorsWithConsentPurpose, 4, {}, {}},
    };
    // Has to run before the narrowing below, which this loader could not undo by narrowing again.
    for (const Case& c : cases) EXPECT_EQ(keysOf((gvl.get()->*c.query)(c.id)), c.all) << c.name;

    gvl->narrowVendorsTo({3, 2, 8});
    for (const Case& c : cases) EXPECT_EQ(keysOf((gvl.get()->*c.query)(c.id)), c.narrowed) << c.name;

    // A query answers the vendor records themselves.
    const auto answer = gvl->getVendorsWithSpecialPurpose(2);
    EXPECT_EQ(*answer.find(3), *list->vendors()->find(3));
}

TEST_F(GVLNarrowingTest, ALoaderWithoutItsListRefusesToNarrow)
{
    GVL::setBaseUrl(*context, "https://cdn.example/");
    // Never waited on, so it stays without a list for the whole test.
    GVL downloading(context);
    struct Case {
        const char* name;
        std::function<void()> call;
        // The member that the message has to name first.
        const char* named;
    };
    const std::vector<Case> cases = {
        {"narrow", [&] { downloading.narrowVendorsTo({1}); }, "fullVendorList"},
        {"vendorIds", [&] { (void)downloading.vendorIds(); }, "vendorIds"},
        {"consent", [&] { (void)downloading.getVendorsWithConsentPurpose(1); }, "byPurposeVendorMap"},
        {"special purpose", [&] { (void)downloading.getVendorsWithSpecialPurpose(1); }, "bySpecialPurposeVendorMap"},
        {"feature", [&] { (void)downloading.getVendorsWithFeature(1); }, "byFeatureVendorMap"},
        {"special feature", [&] { (void)downloading.getVendorsWithSpecialFeature(1); }, "bySpecialFeatureVendorMap"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name << " did not fail";
        } catch (const GVLError& error) {
            // The space after the name makes sure the whole name matches, not just the beginning
            // of a longer one.
            EXPECT_TRUE(error.message().starts_with(std::string(c.named) + " ")) << c.name << ": " << error.message();
        }
    }
}

TEST_F(GVLNarrowingTest, TheRealListNarrowsToSelectedVendors)
{
    // Replaces the fixture's loader, so the checks below run on the real list.
    gvl = std::make_unique<GVL>(context, std::shared_ptr<const model::gvl::VendorList>(
                                             model::gvl::readVendorList(readDataFile("tcf2/en.json"))));
    gvl->narrowVendorsTo({8, 10, 21, 28, 32, 50, 52});
    EXPECT_EQ(keysOf(*gvl->vendors()), (Keys{"8", "10", "21", "28", "32", "50", "52"}));
    for (const auto& [key, vendor] : gvl->getVendorsWithFlexiblePurpose(2)) {
        // Compares the index with the vendor's own declaration: a vendor returned for flexible
        // purpose 2 must list 2 itself.
        const auto& flexible = vendor.flexiblePurposes;
        EXPECT_NE(std::find(flexible.begin(), flexible.end(), 2), flexible.end()) << key;
    }
    EXPECT_NE(gvl->getVendorsWithConsentPurpose(1).find(8), nullptr);
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core::gvltest
