/*
 * Checks a map whose entries are found by key text and by 32-bit id. The first test looks up mixed
 * keys both ways and then overwrites two of them. The second lets two maps take entries from one
 * source, then changes each of them and checks that the others keep their values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "services/iabtcf/core/model/gvl/IdMap.h"

namespace vardenix::services::iabtcf::core::gvltest {
namespace {

using model::gvl::IdMap;

TEST(IdMapTest, FindsCanonicalKeysByIdAndEveryKeyByText)
{
    // Small, negative, huge and non-canonical keys, mixed, so that each way
    // of holding an id is used next to the others.
    const std::vector<std::string> keys = {"1", "2147483647", "-4", "0", "007", "abc", "900", "-0", "5", "+6"};
    IdMap<std::string> map;
    for (const std::string& key : keys) map.put(key, "value " + key);

    std::vector<std::string> order;
    for (const auto& [key, value] : map) order.push_back(key);
    EXPECT_EQ(order, keys);

    struct Case {
        std::int32_t id;
        const char* found;  // nullptr: none
    };
    // Both 007 and +6 denote a number but are not the text that number prints as, so ids 7 and 6
    // find nothing. Likewise -0, put after 0, must not take its place: id 0 still gives "value 0".
    const std::vector<Case> byId = {
        {1, "value 1"},   {std::numeric_limits<std::int32_t>::max(), "value 2147483647"},
        {-4, "value -4"}, {0, "value 0"},
        {7, nullptr},     {900, "value 900"},
        {5, "value 5"},   {6, nullptr},
        {2, nullptr},     {std::numeric_limits<std::int32_t>::min(), nullptr},
    };
    for (const Case& c : byId) {
        const std::string* found = map.find(c.id);
        if (c.found) {
            ASSERT_NE(found, nullptr) << c.id;
            EXPECT_EQ(*found, c.found) << c.id;
        } else {
            EXPECT_EQ(found, nullptr) << c.id;
        }
    }
    for (const std::string& key : keys) EXPECT_EQ(*map.find(std::string_view(key)), "value " + key) << key;
    EXPECT_EQ(map.find(std::string_view("7")), nullptr);

    // A repeated key keeps its place and takes the new value.
    map.put("-4", "again");
    map.put("abc", "again");
    EXPECT_EQ(*map.find(-4), "again");
    EXPECT_EQ(*map.find(std::string_view("abc")), "again");
    EXPECT_EQ(map.size(), keys.size());
}

TEST(IdMapTest, SharedEntriesNeverShowAChangeInAnotherMap)
{
    IdMap<std::vector<std::int32_t>> full;
    for (std::int32_t id = 1; id <= 40; ++id) full.put(id, {id});

    IdMap<std::vector<std::int32_t>> selection;
    // putFrom returns whether the source holds the id; 41 lies beyond the 1 to 40 put above.
    // Taking 30 before 3 makes 30 the first entry, whatever the order in full.
    EXPECT_TRUE(selection.putFrom(full, 30));
    EXPECT_TRUE(selection.putFrom(full, 3));
    EXPECT_FALSE(selection.putFrom(full, 41));
    EXPECT_EQ(selection.begin()->first, "30");
    EXPECT_EQ(*selection.find(3), std::vector<std::int32_t>{3});

    IdMap<std::vector<std::int32_t>> copy = full;
    EXPECT_EQ(copy, full);
    // Entry 3 becomes {3, 99} in selection and entry 30 becomes {0} in copy; neither write may
    // reach full.
    selection.find(3)->push_back(99);
    copy.put(30, {0});
    EXPECT_EQ(*full.find(3), std::vector<std::int32_t>{3});
    EXPECT_EQ(*full.find(30), std::vector<std::int32_t>{30});
    EXPECT_EQ(*selection.find(30), std::vector<std::int32_t>{30});
    EXPECT_NE(copy, full);
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core::gvltest
