/*
 * Checks that the getStackViewItem functions give the right type, id, title, descriptions, checked
 * status and switch state for whatever element they are handed. readAll calls all seven getters on
 * one element and packs the answers into a Read, so a single equality check covers a whole row.
 * The tests go from supported kinds, through values that must fall back to the unknown result, to
 * a vector of mixed rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "utils/StackViewItems.h"

namespace vardenix::utils {
namespace {

using models::CategoryProps;
using models::PurposeProps;
using models::SpecialFeatureProps;
using models::StackProps;
using models::VendorProps;
using services::settings::Category;
using services::tcf::interfaces::TCFFeature;
using services::tcf::interfaces::TCFPurpose;
using services::tcf::interfaces::TCFSpecialFeature;
using services::tcf::interfaces::TCFSpecialPurpose;
using services::tcf::interfaces::TCFStack;
using services::tcf::interfaces::TCFVendor;

struct Read {
    std::string type, id, title, description, descriptionLegal;
    bool checked = false;
    bool switchEnabled = false;
    bool operator==(const Read&) const = default;
};

// GoogleTest finds this through argument-dependent lookup and uses it to print both sides of a
// failed EXPECT_EQ; without it, a Read would show up as raw bytes.
std::ostream& operator<<(std::ostream& out, const Read& r)
{
    return out << r.type << "|" << r.id << "|" << r.title << "|" << r.description << "|" << r.descriptionLegal << "|"
               << r.checked << "|" << r.switchEnabled;
}

// Being a template, this passes the element on with its static type intact, so each getter sees
// exactly what the test wrote rather than a converted StackViewItem.
template <class T>
Read readAll(const T& element)
{
    return {getStackViewItemType(element),
            getStackViewItemId(element),
            getStackViewItemTitle(element),
            getStackViewItemDescription(element),
            getStackViewItemDescriptionLegal(element),
            getStackViewItemCheckedStatus(element),
            getStackViewItemSwitchEnabled(element)};
}

TCFPurpose purpose()
{
    TCFPurpose item;
    item.id = 3;
    item.name = "P";
    item.description = "pd";
    item.descriptionLegal = "pl";
    item.consent = true;  // the row's own flag is what counts
    return item;
}

// Converts implicitly to PurposeProps yet is a different type, which shows whether the getters
// match exact types.
struct Derived : PurposeProps {};

// Fallback for unrecognised elements: the id is "-1", the texts are empty, and the switch is
// enabled although the row is unchecked.
const Read unknown{"Unknown", "-1", "", "", "", false, true};

TEST(StackViewItems, EveryKindReadsItsOwnFields)
{
    TCFStack stackItem{"sd", 12, "S", {1}, {}};
    TCFSpecialFeature featureItem;
    featureItem.id = -5;
    featureItem.name = "F";
    featureItem.description = "fd";
    featureItem.descriptionLegal = "fl";
    auto category = Category::make("cd", true, false, "C", {}, "marketing");
    TCFVendor vendorItem;
    vendorItem.id = 755;
    vendorItem.name = "V";
    vendorItem.policyUrl = "https://v";

    EXPECT_EQ(readAll(PurposeProps{false, true, purpose()}), (Read{"purpose", "3", "P", "pd", "pl", false, true}));
    EXPECT_EQ(readAll(StackProps{true, stackItem}), (Read{"stack", "12", "S", "sd", "", true, true}));
    EXPECT_EQ(readAll(SpecialFeatureProps{true, featureItem}),
              (Read{"specialFeature", "-5", "F", "fd", "fl", true, true}));
    // An essential category has its switch disabled; clearing isEssential below turns the last
    // expected value from false to true.
    EXPECT_EQ(readAll(CategoryProps{category, true}), (Read{"category", "marketing", "C", "cd", "", true, false}));
    category.isEssential = false;
    EXPECT_EQ(readAll(CategoryProps{category, false}), (Read{"category", "marketing", "C", "cd", "", false, true}));
    // Vendor rows are a mixed case: id and title are read, but the type stays "Unknown" and
    // policyUrl appears in neither description.
    EXPECT_EQ(readAll(VendorProps{true, false, vendorItem}), (Read{"Unknown", "755", "V", "", "", true, true}));
    EXPECT_EQ(readAll(TCFFeature{"d", "l", 2, "N"}), (Read{"tcfFeature", "2", "N", "d", "l", false, true}));
    EXPECT_EQ(readAll(TCFSpecialPurpose{"d", "l", 0, "N"}),
              (Read{"tcfSpecialPurpose", "0", "N", "d", "l", false, true}));
}

TEST(StackViewItems, EverythingElseReadsAsUnknown)
{
    // A bare purpose is unknown even though its consent is true; it is only read when wrapped in
    // PurposeProps.
    EXPECT_EQ(readAll(purpose()), unknown);
    EXPECT_EQ(readAll(TCFStack{"d", 1, "S", {}, {}}), unknown);
    EXPECT_EQ(readAll(TCFVendor{}), unknown);
    EXPECT_EQ(readAll(TCFSpecialFeature{}), unknown);
    EXPECT_EQ(readAll(Derived{}), unknown);
    EXPECT_EQ(readAll(std::string("purpose")), unknown);
    EXPECT_EQ(readAll(nullptr), unknown);
    EXPECT_EQ(readAll(std::monostate{}), unknown);
    // An empty optional falls back to unknown, while an engaged one is read through to its value,
    // giving id "4".
    EXPECT_EQ(readAll(std::optional<TCFFeature>{}), unknown);
    EXPECT_EQ(readAll(std::optional<TCFFeature>(TCFFeature{"", "", 4, "F"})).id, "4");
}

TEST(StackViewItems, MixedRowsReadThroughOneType)
{
    // The default-constructed item in the middle must yield "Unknown:-1" without disturbing its
    // neighbours.
    const std::vector<StackViewItem> rows{PurposeProps{true, false, purpose()}, StackViewItem{},
                                          TCFFeature{"", "", 8, "F"}};
    std::vector<std::string> kinds;
    for (const auto& row : rows) {
        kinds.push_back(getStackViewItemType(row) + ":" + getStackViewItemId(row));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"purpose:3", "Unknown:-1", "tcfFeature:8"}));
}

}  // namespace
}  // namespace vardenix::utils
