/*
 * Pins the hashes of texts, records and lists to fixed numbers and checks that they fit equality.
 * textHash is tested alone first, because the record hashes are built on it: hashOf combines field
 * hashes by multiplying by 31 and adding the next. The later tests cover values that are equal but
 * differ in their bits, and the effect of order. Changing the order of fields or the hash of one
 * kind of value breaks the expected numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "sdk/PublicRecords.h"
#include "sdk/VardenixView.h"
#include "tests/modules/records/RecordTestRecords.h"

namespace vardenix::modules::records {
namespace {

using samples::Colour;
using samples::Item;
using samples::Tag;

// Each UTF-16 unit is added to 31 times the hash so far. For the mixed text the units are 61,
// 20AC, D83D and DE00, and the hash goes 97, 11371, 407858, 12700430. Ill-formed bytes count as
// U+FFFD, so the two overlong bytes give FFFD * 31 + FFFD, which is FFFD * 32.
TEST(RecordHash, TextHashRunsOverUtf16CodeUnits)
{
    struct Case {
        const char* label;
        std::string text;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"one ASCII letter", "a", 97},
        {"ASCII word", "hello", 99162322},
        {"two-byte UTF-8 is one unit", "\xC3\xA9", 0xE9},
        // U+1F600 is the pair D83D DE00: 31 * 0xD83D + 0xDE00.
        {"supplementary character as surrogate pair", "\xF0\x9F\x98\x80", 1772899},
        {"mixed widths", "a\xE2\x82\xAC\xF0\x9F\x98\x80", 12700430},
        {"stray byte is U+FFFD", "\xFF", 0xFFFD},
        {"truncated sequence", "a\xC3", 97 * 31 + 0xFFFD},
        {"overlong form is one U+FFFD per byte", "\xC0\xAF", 0xFFFD * 32},
        {"encoded surrogate is one U+FFFD per byte", "\xED\xA0\x80", 0xFFFD * (31 * 31 + 31 + 1)},
        {"above U+10FFFF", "\xF4\x90\x80\x80", static_cast<std::int32_t>(0xFFFDu * (29791u + 961u + 31u + 1u))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textHash(c.text), c.expected) << c.label;
    }
}

TEST(RecordHash, RecordsHashByTheThirtyOneRule)
{
    Item full;
    full.name = "na\xC3\xAFve \xF0\x9F\x98\x80";
    full.enabled = true;
    full.count = -7;
    // The upper half is 1 and the lower half 5. The JVM folding gives 1 xor 5 = 4, so a hash that
    // dropped the upper half would be found out.
    full.big = (std::int64_t{1} << 32) + 5;
    full.ratio = 1.5;
    full.colour = Colour::BLUE;
    full.note = "note";
    full.tags = {"a", "b"};
    full.tag = Tag{"t"};
    full.children = {Tag{"x"}, Tag{"y"}};

    struct Case {
        const char* label;
        std::int32_t actual;
        std::int32_t expected;
    };
    // hashOf is called inside the table because the records have different types and only their
    // hashes share one. The partly set UserOptions goes 99, 3069, 95139, 2949310, 91428610: null
    // adds 0, true adds 1 and false adds 0, so null and false hash alike. A list starts from 1,
    // which gives the leading 31 in the last entry.
    const std::vector<Case> cases = {
        // hash("x") = 120; 31 * 120 + 1 (true) = 3721.
        {"UserDecision", hashOf(sdk::UserDecision{"x", true}), 3721},
        {"UserDecision refused", hashOf(sdk::UserDecision{"x", false}), 3720},
        {"UserOptions all null", hashOf(sdk::UserOptions{}), 0},
        {"UserOptions partly set", hashOf(sdk::UserOptions{"c", std::nullopt, std::nullopt, true, false}), 91428610},
        {"InitialUIValues by ordinals", hashOf(sdk::InitialUIValues{sdk::INITIAL_VIEW::NONE, sdk::UI_VARIANT::TCF}),
         32},
        {"UserAgentInfo", hashOf(sdk::UserAgentInfo{"Linux", "6.1", "1.7.1", "com.example"}), -1577481851},
        {"CustomAssets without fonts", hashOf(sdk::CustomAssets{}), 0},
        // Empty lists hash as 1, null as 0: ((...(0)...) * 31 + 1) * 31 + 0) * 31 + 1.
        {"Item with defaults, null and empty lists", hashOf(Item{}), 962},
        {"Item with every kind of field", hashOf(full), 1570974356},
        {"list of records", hashOf(std::vector<Tag>{Tag{"a"}, Tag{"b"}}), (31 + 97) * 31 + 98},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.label;
    }
}

TEST(RecordHash, EqualRecordsHashAlikeWhateverTheirHistory)
{
    Item positiveZero;
    Item negativeZero;
    // The two zeros compare equal but differ in the sign bit, so hashing the raw bits would give
    // equal records different hashes.
    negativeZero.ratio = -0.0;
    ASSERT_EQ(positiveZero, negativeZero);
    EXPECT_EQ(hashOf(positiveZero), hashOf(negativeZero));

    Item nanA;
    nanA.ratio = std::numeric_limits<double>::quiet_NaN();
    Item nanB;
    // Negation flips the sign bit of the NaN, and the hash must not depend on it. Only the hashes
    // are compared here.
    nanB.ratio = -std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(hashOf(nanA), hashOf(nanB));

    // 64-bit integers fold their halves: -1 and 0 collide, as on the JVM.
    Item minusOne;
    minusOne.big = -1;
    EXPECT_EQ(hashOf(minusOne), hashOf(Item{}));

    const sdk::CustomAssets fonts{QFont("Inter", 14), QFont("Inter", 14, QFont::Bold)};
    EXPECT_EQ(hashOf(fonts), hashOf(sdk::CustomAssets{fonts}));
    // Same two fonts, swapped between the fields. Unequal hashes are not a general promise, as
    // collisions are possible; they hold for these values.
    EXPECT_NE(hashOf(fonts), hashOf(sdk::CustomAssets{fonts.customFontBold, fonts.customFontRegular}));
}

TEST(RecordHash, ListOrderChangesEqualityAndHash)
{
    // The list a, b hashes to (31 + 97) * 31 + 98 = 4066 and b, a to (31 + 98) * 31 + 97 = 4096.
    Item ab;
    ab.tags = {"a", "b"};
    Item ba;
    ba.tags = {"b", "a"};
    EXPECT_NE(ab, ba);
    EXPECT_NE(hashOf(ab), hashOf(ba));
}

}  // namespace
}  // namespace vardenix::modules::records
