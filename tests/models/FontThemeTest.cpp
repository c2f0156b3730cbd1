/*
 * Checks how a font family text and a base size from the settings become the eight fonts of a
 * FontTheme, and how such a theme compares, hashes and prints. Apart from the last two tests, each
 * test puts settings into a ScreenState and calls computeFontTheme with a fake catalog whose fonts
 * carry the requested name as their family, so the result shows which name was chosen. The fake
 * also logs its requests, which lets tests check sizes and call order as well as results. The last
 * two tests use real Qt fonts and the record helpers instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "models/FontTheme.h"
#include "platform/ui/FontCatalog.h"
#include "services/settings/UISettings.h"
#include "tests/support/CapturedConsole.h"
#include "utils/ScreenValues.h"

namespace vardenix::models {
namespace {

using utils::ScreenState;

// A device with a fixed font list. Fonts are told apart by family name; the
// system fonts are called "System" and "System Bold".
class FakeCatalog final : public platform::ui::FontCatalog {
public:
    std::vector<std::string> deviceFamilies{"Arial", "Helvetica", "Roboto Slab"};
    // Names that font() accepts, as opposed to the family names above. "Arial" is a family but no
    // entry here, so a test that gets "ArialMT" proves the family was translated to a font name.
    // "Roboto Slab" has no bold entry, which drives the missing bold case.
    std::set<std::string> installed{"ArialMT", "Arial-BoldMT", "Helvetica", "Helvetica-Bold", "Roboto Slab"};
    // Mutable because the catalog's overrides are const and still have to log their calls.
    mutable std::vector<std::pair<std::string, double>> asked;

    std::vector<std::string> families() const override { return deviceFamilies; }
    std::optional<QFont> font(const std::string& name, double size) const override
    {
        // Logged before the lookup, so a request for a font that is not installed shows up too.
        asked.emplace_back(name, size);
        if (!installed.contains(name)) return std::nullopt;
        // The requested name becomes the QFont's family, which is what the tests read back to tell
        // fonts apart.
        return platform::ui::withSize(QFont(QString::fromStdString(name)), size);
    }
    QFont systemFont(double size) const override
    {
        // The system fonts have no failure path: they are the last fallback, and no entry in the
        // installed set is needed for them.
        asked.emplace_back("System", size);
        return platform::ui::withSize(QFont("System"), size);
    }
    QFont boldSystemFont(double size) const override
    {
        asked.emplace_back("System Bold", size);
        return platform::ui::withSize(QFont("System Bold"), size);
    }
};

// Neither name is installed in FakeCatalog, so these fonts cannot come from its font(). The sizes
// 30 and 9 match no expected size: with base 14 the regular title must still be 16 pixels, so the
// sizes have to come from the settings.
const CustomFonts hostFonts{{"Regular", {"HostSans", 30}}, {"Bold", {"HostSans Heavy", 9}}};

const std::string customWarning =
    "WARNING: Trying to use a Custom Font but none was given. Using fallback default system font";
// The name appears as the settings spell it: "georgia" stays in lower case in the expected line.
std::string boldWarning(const std::string& name)
{
    return "WARNING: Unable to find a Bold variant for the font " + name + ". Using fallback default system font";
}

struct FamilyCase {
    const char* name;
    std::string family;
    std::optional<CustomFonts> custom;
    std::string regular;  // family of the four regular fonts
    std::string bold;     // family of the four bold fonts
    // The complete console output expected, in order; an empty list means that nothing may be
    // printed.
    std::vector<std::string> lines;
};

class FontFamilyTest : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(FontFamilyTest, ResolvesTheFamilyTextToEightFonts)
{
    const FamilyCase& c = GetParam();
    ScreenState state;
    services::settings::UISettings settings;
    settings.customization.font = {c.family, 14};
    state.setLocalizedSettings(settings);
    const FakeCatalog catalog;
    // Has to exist before computeFontTheme runs, or the warnings would not be captured.
    const testing::CapturedConsole console;

    const FontTheme& fonts = computeFontTheme(state, c.custom, catalog);

    EXPECT_EQ(console.lines(), c.lines);
    for (const QFont* font : {&fonts.regularTitle, &fonts.regularBody, &fonts.regularSmall, &fonts.regularTiny}) {
        EXPECT_EQ(font->family().toStdString(), c.regular);
    }
    for (const QFont* font : {&fonts.boldTitle, &fonts.boldBody, &fonts.boldSmall, &fonts.boldTiny}) {
        EXPECT_EQ(font->family().toStdString(), c.bold);
    }
    // From base 14 the steps are +2, 0, -2 and -4: title 16, body 14, small 12, tiny 10. The bold
    // tiny font is raised from 10 to its floor of 11.
    EXPECT_EQ(fonts.regularTitle.pixelSize(), 16);
    EXPECT_EQ(fonts.regularBody.pixelSize(), 14);
    EXPECT_EQ(fonts.boldSmall.pixelSize(), 12);
    EXPECT_EQ(fonts.boldTiny.pixelSize(), 11);
    // The theme must also be kept in the state, not just returned.
    EXPECT_EQ(state.fontTheme(), fonts);
}

const std::vector<std::string> none{};

// A leading stop family gives the system fonts even if the host has its own or a later part is
// installed. After an unknown family, a stop family leads to the host fonts, or to the system
// fonts with a warning if there are none. Where a bold font is missing, both weights fall back to
// the system, so a theme never mixes a named regular font with a system bold one; host fonts do
// not step in for "Roboto Slab" either.
INSTANTIATE_TEST_SUITE_P(
    Families, FontFamilyTest,
    ::testing::Values(
        FamilyCase{"stop family first", "BlinkMacSystemFont,-apple-system,Helvetica", std::nullopt, "System",
                   "System Bold", none},
        FamilyCase{"other stop family first", "-apple-system, BlinkMacSystemFont", hostFonts, "System", "System Bold",
                   none},
        FamilyCase{"custom then stop, host fonts", "Roboto,-apple-system", hostFonts, "HostSans", "HostSans Heavy",
                   none},
        FamilyCase{"custom then stop, no host fonts",
                   "Roboto,-apple-system",
                   std::nullopt,
                   "System",
                   "System Bold",
                   {customWarning}},
        // The second part keeps its blank, so it is no known family.
        FamilyCase{
            "parts are not trimmed", "Roboto, Helvetica", std::nullopt, "System", "System Bold", {customWarning}},
        FamilyCase{"a later part decides", "Roboto,helvetica", std::nullopt, "Helvetica", "Helvetica-Bold", none},
        FamilyCase{"known family arial", "arial", std::nullopt, "ArialMT", "Arial-BoldMT", none},
        FamilyCase{"device family Arial", "Arial", std::nullopt, "ArialMT", "Arial-BoldMT", none},
        FamilyCase{
            "known families are lower case only", "ARIAL", std::nullopt, "System", "System Bold", {customWarning}},
        FamilyCase{"known family helvetica", "helvetica", hostFonts, "Helvetica", "Helvetica-Bold", none},
        FamilyCase{
            "known family not installed", "georgia", std::nullopt, "System", "System Bold", {boldWarning("georgia")}},
        FamilyCase{"device family without bold",
                   "Roboto Slab",
                   hostFonts,
                   "System",
                   "System Bold",
                   {boldWarning("Roboto Slab")}},
        FamilyCase{"empty family text, no host fonts", "", std::nullopt, "System", "System Bold", {customWarning}},
        FamilyCase{"empty family text, host fonts", "", hostFonts, "HostSans", "HostSans Heavy", none},
        FamilyCase{"host fonts without bold",
                   "Roboto",
                   CustomFonts{{"Regular", {"HostSans", 14}}},
                   "System",
                   "System Bold",
                   {customWarning}}),
    [](const auto& info) {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores here, and names must stay unique
        // after the replacement. The cast matters because isalnum is undefined for negative char
        // values.
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// Sizes follow the base down to what a person reads: no text under 10
// pixels, no title (the title fonts and the bold ones, in which the screen
// draws its titles) under 11. The order of the sizes holds in each weight.
TEST(FontThemeTest, SizesFollowTheBaseAndNeverFallBelowReadableFloors)
{
    struct Case {
        int base;
        std::vector<double> regular;  // title, body, small, tiny
        std::vector<double> bold;
    };
    // Base 10 shows the floors at work: title 12 stands, body 10 stands in regular but becomes 11
    // in bold, and small 8 and tiny 6 become 10 and 11. At base 9 the title is exactly 11; from 8
    // down, zero and negative bases included, every size sits on its floor.
    const Case cases[] = {
        {14, {16, 14, 12, 10}, {16, 14, 12, 11}}, {16, {18, 16, 14, 12}, {18, 16, 14, 12}},
        {10, {12, 10, 10, 10}, {12, 11, 11, 11}}, {9, {11, 10, 10, 10}, {11, 11, 11, 11}},
        {8, {11, 10, 10, 10}, {11, 11, 11, 11}},  {0, {11, 10, 10, 10}, {11, 11, 11, 11}},
        {-3, {11, 10, 10, 10}, {11, 11, 11, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        ScreenState state;
        services::settings::UISettings settings;
        // With no family and no host fonts, both weights come from the system fonts, so all eight
        // requests land in the log under two names.
        settings.customization.font = {"", c.base};
        state.setLocalizedSettings(settings);
        const FakeCatalog catalog;
        const testing::CapturedConsole console;

        const auto& fonts = computeFontTheme(state, std::nullopt, catalog);

        std::vector<double> regularAsked;
        std::vector<double> boldAsked;
        // Splitting by name keeps the order within each weight, so the comparisons below check the
        // count and the sequence title, body, small, tiny, but not which weight was asked for
        // first.
        for (const auto& [name, size] : catalog.asked) {
            if (name == "System") regularAsked.push_back(size);
            if (name == "System Bold") boldAsked.push_back(size);
        }
        EXPECT_EQ(regularAsked, c.regular);
        EXPECT_EQ(boldAsked, c.bold);
        // Pixel sizes, as the screen's points are pixels.
        const std::vector<double> regular{
            static_cast<double>(fonts.regularTitle.pixelSize()), static_cast<double>(fonts.regularBody.pixelSize()),
            static_cast<double>(fonts.regularSmall.pixelSize()), static_cast<double>(fonts.regularTiny.pixelSize())};
        const std::vector<double> bold{
            static_cast<double>(fonts.boldTitle.pixelSize()), static_cast<double>(fonts.boldBody.pixelSize()),
            static_cast<double>(fonts.boldSmall.pixelSize()), static_cast<double>(fonts.boldTiny.pixelSize())};
        EXPECT_EQ(regular, c.regular);
        EXPECT_EQ(bold, c.bold);
    }
}

// The floors hold for every way to a font: a named family and the host's own.
TEST(FontThemeTest, TheFloorsHoldForNamedAndHostFonts)
{
    // The pair type is spelled out in full because both list elements need one common type for the
    // loop to deduce it.
    for (const auto& [family, custom] : {std::pair<std::string, std::optional<CustomFonts>>{"helvetica", std::nullopt},
                                         std::pair<std::string, std::optional<CustomFonts>>{"Roboto", hostFonts}}) {
        SCOPED_TRACE(family);
        ScreenState state;
        services::settings::UISettings settings;
        // Base 6 puts even the title, at 8, below its floor, so all eight sizes must be raised.
        settings.customization.font = {family, 6};
        state.setLocalizedSettings(settings);
        const FakeCatalog catalog;

        const FontTheme& fonts = computeFontTheme(state, custom, catalog);

        for (const QFont* font : {&fonts.regularBody, &fonts.regularSmall, &fonts.regularTiny}) {
            EXPECT_EQ(font->pixelSize(), 10);
        }
        for (const QFont* font :
             {&fonts.regularTitle, &fonts.boldTitle, &fonts.boldBody, &fonts.boldSmall, &fonts.boldTiny}) {
            EXPECT_EQ(font->pixelSize(), 11);
        }
    }
}

TEST(FontThemeTest, AskedForTheBoldNamesFirstAndStopsAtNothing)
{
    ScreenState state;
    services::settings::UISettings settings;
    settings.customization.font = {"helvetica", 14};
    state.setLocalizedSettings(settings);
    const FakeCatalog catalog;

    computeFontTheme(state, std::nullopt, catalog);

    // Exactly eight requests, the bold ones first. No "System" entry may appear, since nothing
    // falls back when both names are installed. Tiny is 14 - 4 = 10 in regular and 11 in bold.
    const std::vector<std::pair<std::string, double>> expected{
        {"Helvetica-Bold", 16}, {"Helvetica-Bold", 14}, {"Helvetica-Bold", 12}, {"Helvetica-Bold", 11},
        {"Helvetica", 16},      {"Helvetica", 14},      {"Helvetica", 12},      {"Helvetica", 10}};
    EXPECT_EQ(catalog.asked, expected);
}

TEST(FontThemeTest, TheDevicesOwnFontsResolveThroughQt)
{
    // DejaVu is the one font family the build installs.
    ScreenState state;
    services::settings::UISettings settings;
    settings.customization.font = {"DejaVu Sans", 14};
    state.setLocalizedSettings(settings);
    const testing::CapturedConsole console;

    // Called without a catalog, so the fonts come from the device through Qt. Both weights share
    // one family name here, which is why the checks look at bold() rather than at differing names.
    const FontTheme& fonts = computeFontTheme(state, std::nullopt);

    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(fonts.regularBody.family(), "DejaVu Sans");
    EXPECT_FALSE(fonts.regularBody.bold());
    EXPECT_EQ(fonts.boldBody.family(), "DejaVu Sans");
    EXPECT_TRUE(fonts.boldBody.bold());
    EXPECT_EQ(fonts.boldTitle.pixelSize(), 16);

    // The system fallback is DejaVu too, regular and bold.
    settings.customization.font = {"-apple-system", 14};
    state.setLocalizedSettings(settings);
    // Nothing reads the earlier reference after this call, so the test does not depend on which
    // theme it shows by then.
    const FontTheme& system = computeFontTheme(state, std::nullopt);
    EXPECT_EQ(system.regularTiny.family(), "DejaVu Sans");
    EXPECT_TRUE(system.boldTiny.bold());
    EXPECT_EQ(system.regularTiny.pixelSize(), 10);
}

TEST(FontThemeTest, IsARecordWithEqualityHashAndText)
{
    const QFont body("DejaVu Sans", 14);
    FontTheme fonts{body, body, body, body, body, body, body, body};
    const FontTheme copy = fonts;
    EXPECT_EQ(modules::records::hashOf(copy), modules::records::hashOf(fonts));
    // Changing one flag in one of the eight fonts must be enough to alter both equality and hash.
    fonts.boldTiny.setBold(true);
    EXPECT_NE(fonts, copy);
    EXPECT_NE(modules::records::hashOf(copy), modules::records::hashOf(fonts));
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // text begins with this prefix.
    EXPECT_EQ(modules::records::toString(copy).rfind(
                  "FontTheme(regularTitle=Font(family=DejaVu Sans, pointSize=14.0, bold=false), ", 0),
              0u);

    // A font sized in pixels, as the screen's are, shows and hashes its pixel size.
    QFont pixels("DejaVu Sans");
    // Setting a pixel size makes Qt report -1 as the point size. A hash built on point sizes alone
    // would therefore treat 14 and 16 pixels as equal.
    pixels.setPixelSize(14);
    QFont larger = pixels;
    larger.setPixelSize(16);
    EXPECT_NE(modules::records::hashOf(FontTheme{pixels, pixels, pixels, pixels, pixels, pixels, pixels, pixels}),
              modules::records::hashOf(FontTheme{larger, pixels, pixels, pixels, pixels, pixels, pixels, pixels}));
    EXPECT_EQ(modules::records::toString(FontTheme{pixels, pixels, pixels, pixels, pixels, pixels, pixels, pixels})
                  .rfind("FontTheme(regularTitle=Font(family=DejaVu Sans, pixelSize=14.0, bold=false), ", 0),
              0u);
}

}  // namespace
}  // namespace vardenix::models
