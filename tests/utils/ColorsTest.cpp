/*
 * Runs a table of text and factor pairs through `uiColorWithHex`, then checks `contrastRatio` and
 * `withContrastAgainst`. Each table row becomes a test of its own, in which the text gives the
 * starting channels and the factor tints red, green and blue toward 255. Separate tests take
 * factors outside 0 to 1, which yield an extended colour instead of clamped channels, and colours
 * that have to be moved until a contrast ratio holds. The tests share no state, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "utils/Colors.h"

namespace vardenix::utils {
namespace {

// Channels on the 0 to 255 scale with alpha last. Eight-digit text puts alpha first, so
// "#80FF0000" is expected as {255, 0, 0, 128}.
struct Rgba {
    int red, green, blue, alpha;
};

struct ColorCase {
    // Serves as failure message and, through the name generator below, as test suffix. Two rows
    // must therefore differ in more than blanks or punctuation, since googletest rejects duplicate
    // names.
    const char* name;
    std::string text;
    // 1.0 leaves the colour as read. The other finite factors in the table are the share of the
    // way to 255, so 0.98 is nearly white while 1.0 is no tint at all.
    double factor;
    Rgba expected;
};

class ColorTableTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorTableTest, ReadsTheTextAndTintsTowardWhite)
{
    const ColorCase& c = GetParam();
    const QColor color = uiColorWithHex(c.text, c.factor);
    // Fatal, because the channel values below are only meaningful for a plain RGB colour. Rows
    // with unreadable text expect one too.
    ASSERT_EQ(color.spec(), QColor::Rgb) << c.name;
    EXPECT_EQ(color.red(), c.expected.red) << c.name;
    EXPECT_EQ(color.green(), c.expected.green) << c.name;
    EXPECT_EQ(color.blue(), c.expected.blue) << c.name;
    EXPECT_EQ(color.alpha(), c.expected.alpha) << c.name;
}

// Three, six and eight units are read; the other lengths in the table give opaque white. In a text
// of accepted length the scan keeps what precedes the first non-hex character: "#12345G" yields
// 0x12345, split as 01, 23, 45, or 1, 35, 69. For the tint, "#0045A5" at 0.84 gives 255 * 0.84 =
// 214.2, 69 + 186 * 0.84 = 225.24 and 165 + 90 * 0.84 = 240.6, rounded to 214, 225, 241.
INSTANTIATE_TEST_SUITE_P(
    Colors, ColorTableTest,
    ::testing::Values(ColorCase{"six digits", "#0045A5", 1.0, {0, 69, 165, 255}},
                      ColorCase{"without the sign", "0045A5", 1.0, {0, 69, 165, 255}},
                      ColorCase{"lower case", "#0045a5", 1.0, {0, 69, 165, 255}},
                      ColorCase{"secondary tint", "#0045A5", 0.2, {51, 106, 183, 255}},
                      ColorCase{"tertiary tint", "#0045A5", 0.84, {214, 225, 241, 255}},
                      ColorCase{"quaternary tint", "#0045A5", 0.98, {250, 251, 253, 255}},
                      ColorCase{"font grey tint", "#303030", 0.2, {89, 89, 89, 255}},
                      ColorCase{"font grey tertiary", "#303030", 0.84, {222, 222, 222, 255}},
                      ColorCase{"three digits white", "#fff", 1.0, {255, 255, 255, 255}},
                      ColorCase{"three digits times 17", "#123", 1.0, {17, 34, 51, 255}},
                      ColorCase{"eight digits carry alpha", "#80FF0000", 1.0, {255, 0, 0, 128}},
                      ColorCase{"alpha is never tinted", "#80FF0000", 0.98, {255, 250, 250, 128}},
                      // 30 + 225 * 0.98 = 250.5 and 80 + 175 * 0.98 = 251.5: halves go to the even neighbour.
                      ColorCase{"half to even", "#1E501E", 0.98, {250, 252, 250, 255}},
                      ColorCase{"four digits", "#FFFF", 1.0, {255, 255, 255, 255}},
                      ColorCase{"empty", "", 1.0, {255, 255, 255, 255}},
                      ColorCase{"ten digits", "#0045A5FF00", 1.0, {255, 255, 255, 255}},
                      ColorCase{"non-hex start, six", "#GGGGGG", 1.0, {0, 0, 0, 255}},
                      ColorCase{"non-hex start, eight is transparent", "#GGGGGGGG", 1.0, {0, 0, 0, 0}},
                      ColorCase{"scan stops at the first non-digit", "#12345G", 1.0, {1, 35, 69, 255}},
                      ColorCase{"a colour word", "red", 1.0, {0, 0, 0, 255}},
                      ColorCase{"a colour word, tinted", "red", 0.2, {51, 51, 51, 255}},
                      ColorCase{"blanks and a semicolon trimmed", "  #0045A5;", 1.0, {0, 69, 165, 255}},
                      ColorCase{"a blank inside stays", "#00 45A5", 1.0, {255, 255, 255, 255}},
                      // "0x" counts in the length: six units, the value 0x1234.
                      ColorCase{"prefix counted in six", "0x1234", 1.0, {0, 18, 52, 255}},
                      ColorCase{"prefix counted in eight", "0X0045A5", 1.0, {0, 69, 165, 0}},
                      ColorCase{"prefix makes seven", "0x045A5", 1.0, {255, 255, 255, 255}},
                      // Letters of other scripts are alphanumeric: they are not trimmed and count in the length.
                      ColorCase{"a trailing letter of another script stays", "#0045A\u00e9", 1.0, {0, 4, 90, 255}},
                      ColorCase{
                          "trailing symbols outside the BMP trimmed", "#0045A5\U0001F600", 1.0, {0, 69, 165, 255}},
                      ColorCase{"a NaN factor tints to zero", "#0045A5", std::nan(""), {0, 0, 0, 255}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            // googletest accepts only letters, digits and underscores in a suffix, so "six digits"
            // becomes "six_digits". The cast is needed because `std::isalnum` is undefined for
            // negative `char` values.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(ColorsTest, FactorsOutsideZeroToOneAreNotClamped)
{
    const QColor brighter = uiColorWithHex("#0045A5", 1.5);
    // 0 -> 382.5 -> 382; 69 -> 348; 165 -> 300. Out of range: an extended colour
    // (Qt keeps its components as half floats, hence the tolerance).
    EXPECT_EQ(brighter.spec(), QColor::ExtendedRgb);
    // The float getters count 1.0 as 255 and can exceed it in an extended colour, so the scaled
    // value shows what an 8-bit channel could not hold.
    EXPECT_NEAR(brighter.redF() * 255, 382, 0.5);
    EXPECT_NEAR(brighter.greenF() * 255, 348, 0.5);
    EXPECT_NEAR(brighter.blueF() * 255, 300, 0.5);
    EXPECT_FLOAT_EQ(brighter.alphaF(), 1.0f);

    const QColor darker = uiColorWithHex("#FFFFFF", -1.0);
    EXPECT_NEAR(darker.redF() * 255, 255, 0.25);  // 255 is the fixed point of every factor

    const QColor belowZero = uiColorWithHex("#000000", -0.1);  // 255 * -0.1 = -25.5 -> -26 (even)
    EXPECT_NEAR(belowZero.redF() * 255, -26, 0.1);
}

// The guidelines' figures: 21 for black on white, 1 for a colour on itself,
// 4.54 for the grey #767676 on white; the order of the two does not matter.
TEST(ContrastTest, RatiosAreTheGuidelinesFigures)
{
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor("#767676"), Qt::white), 4.54, 0.01);
    EXPECT_NEAR(contrastRatio(QColor("#0045A5"), QColor("#0045A5")), 1.0, 1e-9);
}

// A colour is moved only as far as the ratio asks, toward black on a light
// colour and toward white on a dark one.
TEST(ContrastTest, AColourIsMovedJustFarEnough)
{
    struct Case {
        QColor color, against;
        double ratio;
    };
    // The first two rows are light and must darken, the third is dark and must lighten, and the
    // fourth already has a ratio of about 7 and must come back unchanged.
    const Case cases[] = {
        {QColor("#D6D6D6"), Qt::white, 3.0},
        {QColor("#FAFBFD"), QColor("#FAFBFD"), 3.0},
        {QColor("#303030"), QColor("#202020"), 4.5},
        {QColor("#595959"), Qt::white, 3.0},
    };
    for (const Case& c : cases) {
        const QColor moved = withContrastAgainst(c.color, c.against, c.ratio);
        // No tolerance here: the colour finally returned, after any rounding of its channels, has
        // to meet the ratio itself.
        EXPECT_GE(contrastRatio(moved, c.against), c.ratio) << c.color.name().toStdString();
        if (contrastRatio(c.color, c.against) >= c.ratio) {
            EXPECT_EQ(moved, c.color.toRgb());
        } else {
            // One step less would not do.
            EXPECT_LT(contrastRatio(moved, c.against), c.ratio + 0.3) << c.color.name().toStdString();
        }
    }
    // No pair of colours exceeds 21, so 30 cannot be met. The move then ends at its limit, which
    // is black when starting from white.
    EXPECT_EQ(withContrastAgainst(Qt::white, Qt::white, 30.0), QColor(Qt::black));
}

}  // namespace
}  // namespace vardenix::utils
