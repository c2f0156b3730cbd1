/*
 * Pins the text form, the hash and the equality of ServiceSection, whose content is either one
 * text or a list of texts and whose description may be absent.
 */
#include <gtest/gtest.h>

#include "models/ServiceSection.h"
#include "modules/records/TextHash.h"

namespace vardenix::models {
namespace {

using Texts = std::vector<std::string>;

TEST(ServiceSection, TextFormShowsTheFiveFieldsInOrder)
{
    EXPECT_EQ(toString({"Data Purposes", "tags", "Purposes", "Why", Texts{"a", "b"}}),
              "ServiceSection(category=Data Purposes, type=tags, title=Purposes, description=Why, content=[a, b])");
    EXPECT_EQ(toString({"Opt Out", "url", "Opt out", std::nullopt, "https://o"}),
              "ServiceSection(category=Opt Out, type=url, title=Opt out, description=null, content=https://o)");
}

TEST(ServiceSection, HashCombinesFieldsInOrder)
{
    using modules::records::textHash;
    // The hashes are taken as unsigned because the sums below overflow: unsigned arithmetic wraps
    // by definition, signed overflow would be undefined.
    const auto h = [](const std::string& text) { return static_cast<std::uint32_t>(textHash(text)); };
    const ServiceSection text{"k", "url", "t", "", "c"};
    std::uint32_t expected = ((((h("k") * 31U + h("url")) * 31U + h("t")) * 31U + h("")) * 31U + h("c"));
    EXPECT_EQ(hashOf(text), static_cast<std::int32_t>(expected));

    // A list hashes as 1 extended over its texts; an absent description as 0.
    const ServiceSection list{"k", "tags", "t", std::nullopt, Texts{"a"}};
    // The list ["a"] contributes 1 * 31 + h("a"), and the absent description adds 0 but still
    // costs its multiplication by 31, so later fields keep their weight.
    expected = ((((h("k") * 31U + h("tags")) * 31U + h("t")) * 31U + 0U) * 31U + (31U + h("a")));
    EXPECT_EQ(hashOf(list), static_cast<std::int32_t>(expected));

    // The text "a" and the list ["a"] are different contents.
    EXPECT_NE((ServiceSection{"k", "t", "t", "", "a"}), (ServiceSection{"k", "t", "t", "", Texts{"a"}}));
}

}  // namespace
}  // namespace vardenix::models
