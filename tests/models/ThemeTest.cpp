/*
 * Checks how computeTheme derives the nine colours of a Theme from a screen's localized settings
 * and its base values. Each test puts a primary colour into a ScreenState, computes the theme and
 * compares channels; the computed theme also stays in the state, where hasTheme and theme find it.
 * The settings must be set before the call, since it throws without them. One test covers the
 * equality, hash and text form of the record.
 */
#include <gtest/gtest.h>

#include <string>

#include "models/Theme.h"
#include "services/settings/UISettings.h"
#include "utils/ScreenValues.h"

namespace vardenix::models {
namespace {

using utils::ScreenState;

// Replaces the whole settings object, so everything except the primary colour is back at its
// default.
void showPrimary(ScreenState& state, const std::string& primary)
{
    services::settings::UISettings settings;
    settings.customization.color.primary = primary;
    state.setLocalizedSettings(settings);
}

struct Rgb {
    int red, green, blue;
};

void expectRgb(const QColor& color, Rgb expected, const char* field)
{
    EXPECT_EQ(color.red(), expected.red) << field;
    EXPECT_EQ(color.green(), expected.green) << field;
    EXPECT_EQ(color.blue(), expected.blue) << field;
    EXPECT_EQ(color.alpha(), 255) << field;
}

// The secondary brand colour fits a move of one fifth toward white: 0 + 0.2 * 255 = 51, 69 + 0.2 *
// 186 = 106.2, rounded to 106, and 165 + 0.2 * 90 = 183.
void expectDefaultTheme(const Theme& theme)
{
    expectRgb(theme.backgroundColor, {255, 255, 255}, "backgroundColor");
    expectRgb(theme.brandColor, {0, 69, 165}, "brandColor");
    expectRgb(theme.brandSecondaryColor, {51, 106, 183}, "brandSecondaryColor");
    expectRgb(theme.brandTertiaryColor, {214, 225, 241}, "brandTertiaryColor");
    expectRgb(theme.brandQuaternaryColor, {250, 251, 253}, "brandQuaternaryColor");
    expectRgb(theme.fontColor, {48, 48, 48}, "fontColor");
    expectRgb(theme.fontSecondaryColor, {89, 89, 89}, "fontSecondaryColor");
    expectRgb(theme.fontTertiaryColor, {222, 222, 222}, "fontTertiaryColor");
    expectRgb(theme.fontQuaternaryColor, {245, 245, 245}, "fontQuaternaryColor");
}

TEST(ThemeTest, TheDefaultColoursAndABlankPrimaryGiveTheBuiltInTheme)
{
    // A primary of nothing but spaces or tabs counts as not given, so the base brand colour is
    // used.
    for (const std::string primary : {"#0045A5", "", "   ", "\t"}) {
        SCOPED_TRACE("primary \"" + primary + "\"");
        ScreenState state;
        showPrimary(state, primary);
        expectDefaultTheme(computeTheme(state));
        EXPECT_TRUE(state.hasTheme());
    }
}

TEST(ThemeTest, APrimaryNamedInWordsGivesBlackAndItsTints)
{
    ScreenState state;
    // A colour word is neither understood nor treated as blank: the brand colour becomes black,
    // and the tints are greys computed from it, such as 0 + 0.2 * 255 = 51.
    showPrimary(state, "red");
    const Theme& theme = computeTheme(state);
    expectRgb(theme.brandColor, {0, 0, 0}, "brandColor");
    expectRgb(theme.brandSecondaryColor, {51, 51, 51}, "brandSecondaryColor");
    expectRgb(theme.brandTertiaryColor, {214, 214, 214}, "brandTertiaryColor");
    expectRgb(theme.brandQuaternaryColor, {250, 250, 250}, "brandQuaternaryColor");
}

TEST(ThemeTest, BaseValuesAreReadWhenAScreenIsConstructedAndTheQuaternaryFontGreyIsFixed)
{
    ScreenState state;
    // The blank primary matters here, because only then does the base brand colour changed below
    // reach the theme.
    showPrimary(state, " ");
    // Stored by value on purpose: a reference could show the colours of the second computation and
    // defeat the check at the end.
    const Theme before = computeTheme(state);

    state.base.baseBrandColor = "#FF0000";
    state.base.baseFontColor = "#000000";
    state.base.secondaryTintFactor = 0.5;
    const Theme& after = computeTheme(state);

    expectRgb(after.brandColor, {255, 0, 0}, "brandColor");
    expectRgb(after.brandSecondaryColor, {255, 128, 128}, "brandSecondaryColor");  // 127.5 -> 128
    expectRgb(after.fontColor, {0, 0, 0}, "fontColor");
    expectRgb(after.fontQuaternaryColor, {245, 245, 245}, "fontQuaternaryColor");
    // What an earlier screen holds is its own copy.
    expectDefaultTheme(before);
    EXPECT_EQ(state.theme(), after);
}

TEST(ThemeTest, IsARecordWithEqualityHashAndText)
{
    ScreenState state;
    showPrimary(state, "#0045A5");
    const Theme theme = computeTheme(state);
    Theme other = theme;
    EXPECT_EQ(other, theme);
    EXPECT_EQ(modules::records::hashOf(other), modules::records::hashOf(theme));

    // A difference of 1 in a single channel of the last colour must be enough to change both
    // equality and hash.
    other.fontQuaternaryColor = QColor(245, 245, 244);
    EXPECT_NE(other, theme);
    EXPECT_NE(modules::records::hashOf(other), modules::records::hashOf(theme));

    const std::string text = modules::records::toString(theme);
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(text.rfind("Theme(backgroundColor=Color(red=255, green=255, blue=255, alpha=255), "
                         "brandColor=Color(red=0, green=69, blue=165, alpha=255), ",
                         0),
              0u)
        << text;
    // The two closing brackets end the colour and the record, which shows that this is the last
    // field.
    EXPECT_NE(text.find("fontQuaternaryColor=Color(red=245, green=245, blue=245, alpha=255))"), std::string::npos)
        << text;
}

TEST(ThemeTest, NeedsTheLocalizedSettings)
{
    ScreenState state;
    // The exception must leave the state without a theme, not with a partly computed one.
    EXPECT_THROW(computeTheme(state), utils::ScreenValueUnset);
    EXPECT_FALSE(state.hasTheme());
}

}  // namespace
}  // namespace vardenix::models
