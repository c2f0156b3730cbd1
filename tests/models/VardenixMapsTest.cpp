/*
 * Tests the mapping from TCF data and service categories to the rows a screen lists. TCF items
 * come back sorted by id, each row holding the item and its checked flags; categories keep their
 * input order and get a flag derived from their services. A stack has no consent of its own, so
 * its flag is worked out from the purposes and special features it names, which must therefore be
 * in the same TCFData. The last test fixes the hash and text form of the row records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/VardenixMaps.h"

namespace vardenix::models {
namespace {

using services::settings::Category;
using services::settings::Service;
using services::tcf::interfaces::TCFData;
using services::tcf::interfaces::TCFPurpose;
using services::tcf::interfaces::TCFSpecialFeature;
using services::tcf::interfaces::TCFStack;
using services::tcf::interfaces::TCFVendor;

// Fields not set here keep their defaults. Consent and legitimate interest are separate arguments,
// so a test can make them differ.
TCFPurpose purpose(std::int32_t id, const std::string& name, bool consent = false, bool legitimate = false)
{
    TCFPurpose item;
    item.id = id;
    item.name = name;
    item.consent = consent;
    item.legitimateInterestConsent = legitimate;
    return item;
}

TCFSpecialFeature feature(std::int32_t id, const std::string& name, bool consent = false)
{
    TCFSpecialFeature item;
    item.id = id;
    item.name = name;
    item.consent = consent;
    return item;
}

// The initializer is positional: the first text stays empty, and the purpose ids come before the
// feature ids.
TCFStack stack(std::int32_t id, const std::string& name, std::vector<std::int32_t> purposeIds = {},
               std::vector<std::int32_t> featureIds = {})
{
    return {"", id, name, std::move(purposeIds), std::move(featureIds)};
}

TCFVendor vendor(std::int32_t id, const std::string& name, bool consent = false, bool legitimate = false)
{
    TCFVendor item;
    item.id = id;
    item.name = name;
    item.consent = consent;
    item.legitimateInterestConsent = legitimate;
    return item;
}

// Each row type keeps its item under a different member name, so the caller passes a function that
// picks the name.
template <class Row, class Name>
std::vector<std::string> namesOf(const std::vector<Row>& rows, Name name)
{
    std::vector<std::string> names;
    for (const auto& row : rows) {
        names.push_back(name(row));
    }
    return names;
}

TEST(VardenixMaps, EmptyInputGivesEmptyLists)
{
    // Empty lists are valid input and give empty rows, not an error.
    const TCFData empty;
    EXPECT_TRUE(VardenixMaps::mapPurposes(empty).empty());
    EXPECT_TRUE(VardenixMaps::mapStacks(empty).empty());
    EXPECT_TRUE(VardenixMaps::mapSpecialFeatures(empty).empty());
    EXPECT_TRUE(VardenixMaps::mapVendors(empty).empty());
    EXPECT_TRUE(VardenixMaps::mapCategories({}).empty());
}

// Ids 3, 1, 2, 1: sorted ascending, the two 1s in input order, the source untouched.
TEST(VardenixMaps, SortsStablyByIdAndLeavesTheSourceAlone)
{
    TCFData data;
    // Id 1 occurs twice, with the suffixes a and b recording the input order. An unstable sort
    // could return p1b before p1a, which ids alone would not reveal.
    data.purposes = {purpose(3, "p3"), purpose(1, "p1a"), purpose(2, "p2"), purpose(1, "p1b")};
    data.stacks = {stack(3, "s3"), stack(1, "s1a"), stack(2, "s2"), stack(1, "s1b")};
    data.specialFeatures = {feature(3, "f3"), feature(1, "f1a"), feature(2, "f2"), feature(1, "f1b")};
    data.vendors = {vendor(3, "v3"), vendor(1, "v1a"), vendor(2, "v2"), vendor(1, "v1b")};
    // The copy is compared at the end, which would expose a mapping that sorted the caller's lists
    // in place.
    const TCFData original = data;

    using Names = std::vector<std::string>;
    EXPECT_EQ(namesOf(VardenixMaps::mapPurposes(data), [](const auto& r) { return r.purpose.name; }),
              (Names{"p1a", "p1b", "p2", "p3"}));
    EXPECT_EQ(namesOf(VardenixMaps::mapStacks(data), [](const auto& r) { return r.stack.name; }),
              (Names{"s1a", "s1b", "s2", "s3"}));
    EXPECT_EQ(namesOf(VardenixMaps::mapSpecialFeatures(data), [](const auto& r) { return r.specialFeature.name; }),
              (Names{"f1a", "f1b", "f2", "f3"}));
    EXPECT_EQ(namesOf(VardenixMaps::mapVendors(data), [](const auto& r) { return r.vendor.name; }),
              (Names{"v1a", "v1b", "v2", "v3"}));
    EXPECT_EQ(data, original);
}

TEST(VardenixMaps, RowsCarryTheItemsConsents)
{
    TCFData data;
    // The two flags are opposite in each purpose and in the vendor, so a row that mixed them up
    // would not compare equal.
    data.purposes = {purpose(1, "p", true, false), purpose(2, "q", false, true)};
    data.specialFeatures = {feature(1, "f", true)};
    data.vendors = {vendor(7, "v", false, true)};

    const auto purposes = VardenixMaps::mapPurposes(data);
    // The ids are already ascending, so sorting moves nothing and row 0 belongs to item 0.
    EXPECT_EQ(purposes[0], (PurposeProps{true, false, data.purposes[0]}));
    EXPECT_EQ(purposes[1], (PurposeProps{false, true, data.purposes[1]}));
    EXPECT_EQ(VardenixMaps::mapSpecialFeatures(data)[0], (SpecialFeatureProps{true, data.specialFeatures[0]}));
    EXPECT_EQ(VardenixMaps::mapVendors(data)[0], (VendorProps{false, true, data.vendors[0]}));
}

TEST(VardenixMaps, StackIsOnWhenANamedPurposeOrFeatureHasConsent)
{
    TCFData data;
    // Purpose 1 has legitimate interest but no consent, which is what the third case relies on.
    data.purposes = {purpose(1, "off", false, true), purpose(2, "on", true)};
    data.specialFeatures = {feature(1, "on", true), feature(2, "off")};
    struct Case {
        const char* name;
        TCFStack stack;
        bool checked;
    };
    // One consenting item is enough: ids {1, 2} name one purpose that is off and one that is on,
    // and the stack is checked. Ids without a matching item count as no consent. The stack ids
    // ascend from 1 to 6, so the sorted rows line up with the cases.
    const std::vector<Case> cases{
        {"purposes off, one feature on", stack(1, "", {1}, {1}), true},
        {"one purpose on", stack(2, "", {1, 2}, {}), true},
        {"legitimate interest does not count", stack(3, "", {1}, {2}), false},
        {"empty id lists", stack(4, "", {}, {}), false},
        {"ids that match no item", stack(5, "", {9}, {9}), false},
        // Purpose and feature ids are separate namespaces.
        {"feature id 2 is not purpose 2", stack(6, "", {}, {2}), false},
    };
    for (const auto& c : cases) {
        data.stacks.push_back(c.stack);
    }
    const auto rows = VardenixMaps::mapStacks(data);
    // Stops the test if a row is missing, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rows[i].checked, cases[i].checked) << cases[i].name;
    }
}

TEST(VardenixMaps, CategoryRulesKeepInputOrder)
{
    Service consented;
    consented.consent.status = true;
    // A default service has no consent, so it serves as the refused one.
    const Service refused;
    // The labels are not in alphabetical order, so any sorting by label would show up in the rows.
    const std::vector<Category> categories{
        Category::make("", false, false, "z-consented", {refused, consented}, "z"),
        Category::make("", true, false, "essential-refused", {refused}, "e"),
        Category::make("", false, true, "refused-hidden", {refused, refused}, "r"),
        Category::make("", false, false, "empty", {}, "n"),
    };
    const auto rows = VardenixMaps::mapCategories(categories);
    ASSERT_EQ(rows.size(), 4U);
    // One consenting service out of two is enough to check the category.
    EXPECT_EQ(rows[0], (CategoryProps{categories[0], true}));
    // The first flag given to make marks the category as essential, and that alone checks it
    // although its only service is refused.
    EXPECT_EQ(rows[1], (CategoryProps{categories[1], true}));
    // The second flag does not check a category whose services are all refused.
    EXPECT_EQ(rows[2], (CategoryProps{categories[2], false}));
    // Without services there is nothing that could consent, so a category that is not essential
    // stays unchecked.
    EXPECT_EQ(rows[3], (CategoryProps{categories[3], false}));
}

TEST(RowRecords, HashAndTextFormFollowTheFieldOrder)
{
    TCFStack item = stack(4, "S", {1}, {});
    const auto itemHash = static_cast<std::uint32_t>(modules::records::hashOf(item));
    // True hashes as 1 and comes first, so it is the part multiplied by 31. The arithmetic is
    // unsigned so that it wraps, and only the result is converted to signed.
    EXPECT_EQ(modules::records::hashOf(StackProps{true, item}), static_cast<std::int32_t>(1U * 31U + itemHash));

    const auto category = Category::make("d", true, false, "L", {}, "s");
    const auto categoryHash = static_cast<std::uint32_t>(modules::records::hashOf(category));
    // Here the category is the first field, so its hash is multiplied and the flag is added last;
    // exchanging the two fields would change the result.
    EXPECT_EQ(modules::records::hashOf(CategoryProps{category, true}),
              static_cast<std::int32_t>(categoryHash * 31U + 1U));
    // The nested record appears in its own text form, so the expected text is built from it and
    // does not depend on the fields of Category.
    EXPECT_EQ(modules::records::toString(CategoryProps{category, false}),
              "CategoryProps(category=" + modules::records::toString(category) + ", checked=false)");
    EXPECT_EQ(modules::records::toString(PurposeProps{true, false, purpose(1, "n")}),
              "PurposeProps(checked=true, legitimateInterestChecked=false, purpose=" +
                  modules::records::toString(purpose(1, "n")) + ")");
}

}  // namespace
}  // namespace vardenix::models
