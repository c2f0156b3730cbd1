/*
 * Checks that the public records act as plain values: enumerators keep their ordinals, and
 * equality and hash both follow content, down to a single changed field.
 */
#include <gtest/gtest.h>

#include "modules/records/Record.h"
#include "sdk/PublicRecords.h"
#include "sdk/VardenixView.h"

namespace vardenix::sdk {
namespace {

using modules::records::enumOrdinal;
using modules::records::hashOf;

// Swapping two enumerators, or adding one ahead of them, fails here.
TEST(RecordPublic, EnumerationsKeepTheirDeclarationOrder)
{
    EXPECT_EQ(enumOrdinal(INITIAL_VIEW::FIRST_LAYER), 0);
    EXPECT_EQ(enumOrdinal(INITIAL_VIEW::NONE), 1);
    EXPECT_EQ(enumOrdinal(UI_VARIANT::DEFAULT), 0);
    EXPECT_EQ(enumOrdinal(UI_VARIANT::TCF), 1);
}

TEST(RecordPublic, DecisionsWithTheSameContentAreEqualAndHashAlike)
{
    UserDecision first{"service-1", true};
    const UserDecision second{"service-1", true};
    EXPECT_EQ(first, second);
    EXPECT_EQ(hashOf(first), hashOf(second));
    first.status = false;
    EXPECT_NE(first, second);
    // Unequal records may share a hash in general; this holds for these two values.
    EXPECT_NE(hashOf(first), hashOf(second));
}

TEST(RecordPublic, CustomAssetsCompareFontsByTheirContent)
{
    const CustomAssets assets{QFont("Inter", 14), QFont("Inter", 14, QFont::Bold)};
    CustomAssets other = assets;
    EXPECT_EQ(other, assets);
    // The copy must own its bold font: were it shared, both sides would become 15 points and still
    // compare equal.
    other.customFontBold->setPointSize(15);
    EXPECT_NE(other, assets);
    EXPECT_NE(hashOf(other), hashOf(assets));
}

}  // namespace
}  // namespace vardenix::sdk
