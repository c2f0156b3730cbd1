/*
 * Checks how a legacy settings document is turned into the settings model: both UI variants,
 * customization, overlays, data exchange targets, version-change codes, TCF options and the
 * combined result. Each test takes a sample document, changes the fields it cares about, runs a
 * mapping function and compares the outcome with values written out by hand. The expected-value
 * builders at the top are shared by the two whole-variant tests and match fullDocument(), so a
 * change to one side needs the same change on the other. Later tests are mostly tables of cases,
 * each run on its own input, and the last one ties the single mappings together through
 * mapSettings().
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "platform/foundation/Random.h"
#include "services/settings/MappingServices.h"
#include "services/settings/MappingUISettings.h"
#include "tests/services/settings/SettingsMappingSamples.h"

namespace vardenix::services::settings {
namespace {

// The random source of the identity ids.
platform::Random& ids()
{
    // A reference is handed out, so the object behind secureRandom() has to outlive this call.
    return *platform::secureRandom();
}

using namespace mappingSamples;
using modules::records::toString;

// The sample document with a value of its own wherever a fallback could
// hide a wrong source: label texts are "L:<key>", TCF texts "T:<key>".
LegacySettings fullDocument()
{
    // Fields not set here, such as the font, the logo and the privacy address, keep what the
    // sample gives them, and the expected values below rely on those too. The document is returned
    // by value, so a test can change its copy freely.
    LegacySettings d = document();
    d.languagesAvailable = {"en", "de"};
    d.showLanguageDropdown = true;
    d.imprintUrl = "https://pub.example/imprint";
    d.cookiePolicyURL = "https://pub.example/cookies";
    d.moreInfoButtonUrl = "https://pub.example/more";
    d.partnerPoweredByUrl = "https://partner.example";
    d.bannerMobileDescriptionIsActive = true;
    d.customization.color = LegacyCustomizationColor{"#1B6E5A"};
    // Each entry is a darken value followed by its target layers, where 1 is the first layer and 3
    // the second. So 7 darkens the first layer and 0 leaves the second plain, which makes the two
    // variants differ on the second layer.
    d.backgroundOverlay = {{7, {1}}, {0, {3}}};
    d.tcf2.appLayerNoteResurface = "T:appLayerNoteResurface";
    d.tcf2.firstLayerHideToggles = true;
    return d;
}

// The model holds the description in two fields ahead of the title, and both are expected to carry
// the same text.
DescriptionTitle describedAs(const std::string& description, const std::string& title)
{
    return DescriptionTitle{description, description, title};
}

Labels expectedLabels()
{
    // A text with the "L:" prefix has to come from the label key it names. "Controller ID" and
    // "Processor ID" have no prefix because they are expected as fixed words, not as document
    // labels. The explicit and implicit labels each fill two neighbouring fields. Both variants
    // use this value: the default one directly, the TCF one nested inside its own labels.
    return Labels{GeneralLabels{"L:accepted", "L:denied", "L:consentType", "Controller ID", "L:copy", "L:date",
                                "L:decision", "L:explicit", "L:explicit", "L:implicit", "L:implicit", "Processor ID",
                                "L:showMore", "L:btnBannerReadMore"},
                  ServiceLabels{describedAs("L:dataCollectedInfo", "L:dataCollectedList"),
                                DataDistributionTitle{"L:locationOfProcessing", "L:transferToThirdCountries"},
                                describedAs("L:dataPurposesInfo", "L:dataPurposes"), "L:dataRecipientsList",
                                "L:descriptionOfService", describedAs("L:historyDescription", "L:history"),
                                describedAs("L:legalBasisInfo", "L:legalBasisList"), "L:processingCompanyTitle",
                                "L:retentionPeriod", describedAs("L:technologiesUsedInfo", "L:technologiesUsed"),
                                URLsTitle{"L:cookiePolicyInfo", "L:linkToDpaInfo", "L:optOut", "L:policyOf"}}};
}

Customization expectedCustomization()
{
    // The colour is the one fullDocument() sets. The 1 is the theme, which stays the same whatever
    // the document holds.
    return Customization{{"#1B6E5A"}, {"Inter", 16}, 1, "https://pub.example/logo.png"};
}

Language expectedLanguage()
{
    return Language{{"en", "de"}, true, "en"};
}

Links expectedLinks()
{
    // Each link pairs a label text with its address. The three addresses differ, so a swap between
    // cookie policy, imprint and privacy policy shows up.
    return Links{{"L:cookiePolicyLinkText", "https://pub.example/cookies"},
                 {"L:imprintLinkText", "https://pub.example/imprint"},
                 {"L:privacyPolicyLinkText", "https://pub.example/privacy"}};
}

PoweredBy expectedPoweredBy()
{
    // The switch, the partner address and the partner link text follow the document; the remaining
    // texts are expected as fixed values, which is why they lack the "L:" prefix.
    return PoweredBy{true,
                     "Powered by",
                     "https://partner.example",
                     "L:partnerPoweredByLinkText",
                     "https://vardenix.com",
                     "Vardenix Consent Management"};
}

TEST(SettingsMappingUISettings, DefaultVariantTakesEveryFieldFromItsKey)
{
    // The long and short banner texts each appear twice, because the model keeps a second copy of
    // both. The flag between them is the mobile switch that fullDocument() turns on.
    const FirstLayerDescription banner{"banner", "short", true, "banner", "short"};
    // The values are positional, so they must follow the field order of the model types. The
    // privacy button has an empty label by rule, and "Services" is a fixed tab text while its
    // neighbour comes from a label key. The corner title is expected in two places of the second
    // layer.
    const UISettings expected{
        expectedCustomization(), true, expectedLanguage(), expectedLinks(), expectedPoweredBy(),
        Button{true, "", std::nullopt},
        Buttons{Label{"L:btnAcceptAll"}, Button{true, "L:btnDeny", std::nullopt}, Label{"L:btnSave"},
                Button{true, "L:btnMore", "https://pub.example/more"}},
        FirstLayer{banner, banner, true, "L:firstLayerTitle"}, expectedLabels(),
        // The second layer is darkened whatever the overlay entries say.
        SecondLayer{"L:titleCorner", true,
                    Tabs{Button{true, "L:categories", std::nullopt}, Button{true, "Services", std::nullopt}},
                    "L:headerCorner", "L:titleCorner"}};

    const UISettings mapped = mapUISettings(fullDocument());
    // Comparing the texts first gives a readable difference when a field is wrong; the comparison
    // of the values themselves follows and runs even if this one fails.
    EXPECT_EQ(toString(mapped), toString(expected));
    EXPECT_EQ(mapped, expected);
}

TEST(SettingsMappingUISettings, TCFVariantTakesEveryFieldFromItsKey)
{
    // The first value is the additional information, which may be null; the description text then
    // fills both remaining fields. The same object is expected twice in the first layer.
    const TCFFirstLayerDescription description{"more", "T:firstLayerDescription", "T:firstLayerDescription"};
    // Unlike the default variant, the second layer here obeys the overlay entries: the sample's 0
    // for layer 3 gives false, while 7 for layer 1 gives true on the first layer. The vendor
    // headings are fixed texts, and the shared labels sit between them and the TCF ones.
    const TCFUISettings expected{
        expectedCustomization(),
        true,
        expectedLanguage(),
        expectedLinks(),
        expectedPoweredBy(),
        Button{true, "", std::nullopt},
        TCFButtons{Label{"T:buttonsAcceptAllLabel"}, Button{true, "T:buttonsDenyAllLabel", std::nullopt},
                   Label{"T:buttonsSaveLabel"}, Label{"T:linksManageSettingsLabel"},
                   Label{"T:linksVendorListLinkLabel"}},
        TCFFirstLayer{description, true, true, "T:firstLayerTitle", "T:appLayerNoteResurface", description},
        TCFLabels{TCFGeneralLabels{"T:labelsDisclaimer", "T:labelsFeatures", "T:labelsIabVendors",
                                   "T:labelsNonIabPurposes", "T:labelsNonIabVendors", "T:labelsPurposes"},
                  expectedLabels(),
                  Vendor{"Features", "Purposes processed by Legitimate Interest", "Privacy Policy",
                         "Purposes processed by Consent", "Special Features", "Special Purposes"}},
        TCFSecondLayer{"T:secondLayerDescription", false,
                       TCFTabs{Label{"T:tabsPurposeLabel"}, Label{"T:tabsVendorsLabel"}}, "T:secondLayerTitle",
                       "T:secondLayerDescription"},
        Toggles{Label{"T:togglesConsentToggleLabel"}, Label{"T:togglesLegIntToggleLabel"},
                LabelOnOff{"T:togglesSpecialFeaturesToggleOn", "T:togglesSpecialFeaturesToggleOff"}}};

    const TCFUISettings mapped = mapTCFUISettings(fullDocument());
    EXPECT_EQ(toString(mapped), toString(expected));
    EXPECT_EQ(mapped, expected);
}

TEST(SettingsMappingUISettings, NullTextsTakeTheirFallbacks)
{
    // One case alters a full document through change, and check then looks just at the fields that
    // alteration should affect. It receives both variants, so a shared source can be tested in
    // each.
    struct Case {
        const char* label;
        std::function<void(LegacySettings&)> change;
        std::function<void(const UISettings&, const TCFUISettings&)> check;
    };
    const std::vector<Case> cases = {
        {"null read-more label gives an empty readMore in both variants",
         [](auto& d) { d.labels.btnBannerReadMore = std::nullopt; },
         [](const UISettings& ui, const TCFUISettings& tcf) {
             // The one label reaches the TCF variant through its nested copy of the ordinary
             // labels, so both paths are checked.
             EXPECT_EQ(ui.labels.general.readMore, "");
             EXPECT_EQ(tcf.labels.nonTCFLabels.general.readMore, "");
         }},
        {"null first-layer title gives an empty title", [](auto& d) { d.labels.firstLayerTitle = std::nullopt; },
         [](const UISettings& ui, const TCFUISettings&) { EXPECT_EQ(ui.firstLayer.title, ""); }},
        {"null more-info address gives a show-second-layer button without one",
         [](auto& d) { d.moreInfoButtonUrl = std::nullopt; },
         [](const UISettings& ui, const TCFUISettings&) {
             // The button stays enabled and keeps its label; just the address goes. The extra
             // parentheses are needed because the macro would otherwise split its arguments at the
             // commas inside the braces.
             EXPECT_EQ(ui.buttons.showSecondLayer, (Button{true, "L:btnMore", std::nullopt}));
         }},
        {"null short banner text is null in both twins", [](auto& d) { d.bannerMobileDescription = std::nullopt; },
         [](const UISettings& ui, const TCFUISettings&) {
             // A null short text stays null here, whereas a null title or read-more label turns
             // into an empty string.
             const FirstLayerDescription banner{"banner", std::nullopt, true, "banner", std::nullopt};
             EXPECT_EQ(ui.firstLayer.description, banner);
             EXPECT_EQ(ui.firstLayer.firstLayerDescription, banner);
         }},
        {"null link and partner addresses stay absent",
         [](auto& d) {
             d.cookiePolicyURL = std::nullopt;
             d.imprintUrl = std::nullopt;
             d.privacyPolicyUrl = std::nullopt;
             d.partnerPoweredByUrl = std::nullopt;
         },
         [](const UISettings& ui, const TCFUISettings& tcf) {
             // The link labels survive without their addresses, and a missing address stays null
             // instead of becoming an empty string.
             const Links links{{"L:cookiePolicyLinkText", std::nullopt},
                               {"L:imprintLinkText", std::nullopt},
                               {"L:privacyPolicyLinkText", std::nullopt}};
             EXPECT_EQ(ui.links, links);
             EXPECT_EQ(tcf.links, links);
             EXPECT_EQ(ui.poweredBy.partnerUrl, std::nullopt);
         }},
        {"privacy button and powered-by line follow their switches, the label stays empty",
         [](auto& d) {
             d.privacyButtonIsVisible = false;
             d.enablePoweredBy = false;
         },
         [](const UISettings& ui, const TCFUISettings& tcf) {
             // Visibility changes only the enabled flag; the empty label and the absent address
             // are the same as for a visible button.
             EXPECT_EQ(ui.privacyButton, (Button{false, "", std::nullopt}));
             EXPECT_EQ(tcf.privacyButton, (Button{false, "", std::nullopt}));
             EXPECT_FALSE(ui.poweredBy.isEnabled);
             EXPECT_FALSE(tcf.poweredBy.isEnabled);
         }},
        {"deny buttons follow their own switches",
         [](auto& d) {
             // The two variants read different deny switches: btnDenyIsVisible drives the default
             // one and buttonsDenyAllIsEnabled the TCF one. btnMoreInfoIsVisible controls the
             // button that opens the second layer.
             d.btnDenyIsVisible = false;
             d.btnMoreInfoIsVisible = false;
             d.tcf2.buttonsDenyAllIsEnabled = false;
         },
         [](const UISettings& ui, const TCFUISettings& tcf) {
             EXPECT_FALSE(ui.buttons.denyAll.isEnabled);
             EXPECT_FALSE(ui.buttons.showSecondLayer.isEnabled);
             EXPECT_FALSE(tcf.buttons.denyAll.isEnabled);
         }},
        {"missing app-layer note and null additional information",
         [](auto& d) {
             d.tcf2.appLayerNoteResurface = std::nullopt;
             d.tcf2.firstLayerAdditionalInfo = std::nullopt;
         },
         [](const UISettings&, const TCFUISettings& tcf) {
             // The two nulls end differently: the additional information stays null inside the
             // description, while the note becomes an empty string.
             const TCFFirstLayerDescription description{std::nullopt, "T:firstLayerDescription",
                                                        "T:firstLayerDescription"};
             EXPECT_EQ(tcf.firstLayer.appLayerNoteResurface, "");
             EXPECT_EQ(tcf.firstLayer.description, description);
             EXPECT_EQ(tcf.firstLayer.tcfFirstLayerDescription, description);
         }},
        {"the GDPR second layer is darkened even without entries; the TCF one is not",
         [](auto& d) { d.backgroundOverlay.clear(); },
         [](const UISettings& ui, const TCFUISettings& tcf) {
             EXPECT_FALSE(ui.firstLayer.isOverlayEnabled);
             EXPECT_TRUE(ui.secondLayer.isOverlayEnabled);
             EXPECT_FALSE(tcf.firstLayer.isOverlayEnabled);
             EXPECT_FALSE(tcf.secondLayer.isOverlayEnabled);
         }},
    };
    // Each case starts from a fresh full document, so no change leaks into the next. The trace
    // names the case, since the failing expectation sits in a lambda that does not print its
    // label.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LegacySettings d = fullDocument();
        c.change(d);
        c.check(mapUISettings(d), mapTCFUISettings(d));
    }
}

TEST(SettingsMappingUISettings, AppLayerNoteMissingFromTheDocumentIsEmpty)
{
    // The wire sample's TCF block has no appLayerNoteResurface key at all.
    const LegacySettings d = document();
    // Stops the test if the sample ever gains this key, because the check after it would then no
    // longer cover a missing note. That is also why document() is used here and not
    // fullDocument(), which fills the note in.
    ASSERT_EQ(d.tcf2.appLayerNoteResurface, std::nullopt);
    EXPECT_EQ(mapTCFUISettings(d).firstLayer.appLayerNoteResurface, "");
}

// GCC 12's optimiser misreads the clean-up of this table's nested strings as
// reading them unset.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST(SettingsMappingCustomization, FallbacksOnlyForNullBlocksAndTheThemeIsAlwaysLight)
{
    struct Case {
        const char* label;
        std::optional<LegacyCustomizationColor> color;
        std::optional<LegacyCustomizationFont> font;
        std::optional<std::string> logoUrl;
        Customization expected;
    };
    // A fallback depends on the block being null, not on what is inside it. A null colour block
    // gives "#0045A5" and a null font block an empty family with size 14, but a given block with
    // colour "" or size 0 passes unchanged. A null logo has no fallback and stays null. The theme
    // is 1 in each case.
    const std::vector<Case> cases = {
        {"given blocks",
         LegacyCustomizationColor{"#FF0000"},
         LegacyCustomizationFont{"Inter, Arial", 18},
         "logo",
         {{"#FF0000"}, {"Inter, Arial", 18}, 1, "logo"}},
        {"null blocks", std::nullopt, std::nullopt, std::nullopt, {{"#0045A5"}, {"", 14}, 1, std::nullopt}},
        {"font size 0 and an empty colour are kept",
         LegacyCustomizationColor{""},
         LegacyCustomizationFont{"X", 0},
         "",
         {{""}, {"X", 0}, 1, ""}},
    };
    for (const auto& c : cases) {
        LegacySettings d = document();
        // Replaces the whole block, so the sample's own colour, font and logo cannot stand in for
        // a null in the case.
        d.customization = LegacyCustomization{c.color, c.font, c.logoUrl};
        EXPECT_EQ(toString(mapCustomization(d)), toString(c.expected)) << c.label;
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(SettingsMappingOverlay, FirstEntryWhoseFirstTargetIsTheLayerDecides)
{
    struct Case {
        const char* label;
        std::vector<LegacyBackgroundOverlay> overlay;
        bool firstLayer;
        bool secondLayer;
    };
    // For a layer, the first entry whose first target is that layer decides, and it darkens only
    // if its value is above 0; with no such entry the layer stays plain. In the last case the
    // first layer skips two entries for layer 3 and finds 9, so it is darkened, while the second
    // layer stops at 0 and ignores the later 9. With targets {3, 1} the entry speaks for layer 3
    // alone.
    const std::vector<Case> cases = {
        {"no entries", {}, false, false},
        {"a later entry never overrides the first for its layer", {{0, {1}}, {5, {1}}}, false, false},
        {"only the first target counts", {{5, {3, 1}}}, false, true},
        {"an entry without targets is passed over", {{5, {}}, {7, {1}}}, true, false},
        {"darken must be above 0", {{-3, {1}}, {1, {3}}}, false, true},
        {"an unknown layer code concerns neither layer", {{4, {2}}, {4, {0}}}, false, false},
        {"both layers darkened", {{1, {1}}, {0, {1}}, {2, {3}}}, true, true},
        {"a darkened second layer after a plain one stays plain", {{0, {3}}, {9, {3}}, {9, {1}}}, true, false},
    };
    for (const auto& c : cases) {
        LegacySettings d = document();
        d.backgroundOverlay = c.overlay;
        EXPECT_EQ(isFirstLayerOverlayEnabled(d), c.firstLayer) << c.label;
        EXPECT_EQ(isSecondLayerOverlayEnabled(d), c.secondLayer) << c.label;
        // The whole mappings must agree with the two helper functions. The default variant's
        // second layer is left out here because it is darkened whatever the entries say.
        EXPECT_EQ(mapUISettings(d).firstLayer.isOverlayEnabled, c.firstLayer) << c.label;
        EXPECT_EQ(mapTCFUISettings(d).firstLayer.isOverlayEnabled, c.firstLayer) << c.label;
        EXPECT_EQ(mapTCFUISettings(d).secondLayer.isOverlayEnabled, c.secondLayer) << c.label;
    }
}

TEST(SettingsMappingDataExchange, KnownCodesBecomeTargetsInOrder)
{
    using Names = std::vector<std::string>;
    struct Case {
        const char* label;
        std::vector<LegacyDataExchangeSetting> entries;
        std::vector<DataExchangeSetting> expected;
    };
    // Wire code 4 becomes 1 (window event) and wire code 1 becomes 0 (data layer). An entry with
    // another code is dropped together with its names, so four entries can give two, and the kept
    // ones stay in their original order. Codes 0, 3 and 5 give nothing, even though 0 is a valid
    // result.
    const std::vector<Case> cases = {
        {"window event, unknown, data layer, unknown",
         {{{"w"}, 4}, {{"x"}, 2}, {{"d"}, 1}, {{"y"}, -1}},
         {{{"w"}, 1}, {{"d"}, 0}}},
        {"nothing", {}, {}},
        {"names pass unchanged, empty and repeated ones too",
         {{{}, 1}, {{"e", "e", ""}, 4}},
         {{{}, 0}, {{"e", "e", ""}, 1}}},
        {"the model's own codes are not wire codes", {{Names{"a"}, 0}, {Names{"b"}, 3}, {Names{"c"}, 5}}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mapDataExchangeSettings(c.entries), c.expected) << c.label;
    }
}

TEST(SettingsMappingVersionChange, WordsBecomeOrdinalsExactlyAndInOrder)
{
    struct Case {
        std::vector<std::string> words;
        std::vector<std::int32_t> expected;
    };
    // The words map to major 0, minor 1 and patch 2. The match is exact, so "Major" and " major"
    // count as unknown. An unknown word becomes -1 in its place and is not dropped, unlike an
    // unknown data exchange code, so the result is as long as the input and repeats are kept.
    const std::vector<Case> cases = {
        {{"minor", "MAJOR", "patch", "minor"}, {1, -1, 2, 1}},
        {{}, {}},
        {{"major", "Major", " major", "", "patch", "patch", "build"}, {0, -1, -1, -1, 2, 2, -1}},
    };
    for (const auto& c : cases) {
        // The cases have no label, but their word counts of 4, 0 and 7 differ and so identify the
        // one that failed.
        EXPECT_EQ(mapShowFirstLayerOnVersionChange(c.words), c.expected) << c.words.size() << " words";
    }
}

TEST(SettingsMappingTCFOptions, GivenValuesPassAndNullsTakeOurDefaults)
{
    struct Case {
        const char* label;
        std::function<void(LegacyTCF2&)> change;
        TCFOptions expected;
    };
    // The first two cases also set the scope and the two switches to opposite values, so the three
    // flags flip from true, false, false to false, true, true.
    const std::vector<Case> cases = {
        {"every value given, scope SERVICE",
         [](auto&) {},
         {12, 2, "/bridge.html", "https://bridge.example", true, false, "T:publisherCountryCode", false, {8, 10}, {1}}},
        {"null values, scope GLOBAL",
         [](auto& t) {
             // These four fields have defaults for null: 5 for the id, 3 for the version, and a
             // fixed script path and domain.
             t.cmpId = std::nullopt;
             t.cmpVersion = std::nullopt;
             t.consensuScriptPath = std::nullopt;
             t.consensuDomain = std::nullopt;
             t.scope = TCF_SCOPE::GLOBAL;
             t.gdprApplies = false;
             t.purposeOneTreatment = true;
         },
         {5,
          3,
          "/browser-sdk/1.7.1/cookie-bridge.html",
          "https://consensu.vardenix.com:443",
          false,
          true,
          "T:publisherCountryCode",
          true,
          {8, 10},
          {1}}},
        {"zeros and empty texts are values, not nulls; lists pass unsorted with repeats",
         [](auto& t) {
             // Guards against a fallback that tests for zero or empty instead of null: an id of 0
             // must stay 0 and not become 5. The vendor ids 52, 8, 8 must come out neither sorted
             // nor made unique.
             t.cmpId = 0;
             t.cmpVersion = 0;
             t.consensuScriptPath = "";
             t.consensuDomain = "";
             t.publisherCountryCode = "";
             t.selectedVendorIds = {52, 8, 8};
             t.selectedStacks = {};
         },
         {0, 0, "", "", true, false, "", false, {52, 8, 8}, {}}},
    };
    for (const auto& c : cases) {
        LegacySettings d = document();
        c.change(d.tcf2);
        EXPECT_EQ(toString(mapTCFOptions(d)), toString(c.expected)) << c.label;
    }
    // Pins the function to the same path that the null case expects, so a new default has to be
    // changed in both places.
    EXPECT_EQ(defaultConsensuScriptPath(), "/browser-sdk/1.7.1/cookie-bridge.html");
}

TEST(SettingsMappingSettings, OneUIVariantAndTheTCFOptionsAlways)
{
    // Both switch positions run on otherwise equal documents, so the choice of UI variant is the
    // only thing that should differ between the rounds.
    for (const bool tcfEnabled : {false, true}) {
        SCOPED_TRACE(tcfEnabled ? "TCF on" : "TCF off");
        LegacySettings d = fullDocument();
        d.tcf2Enabled = tcfEnabled;
        d.displayOnlyForEU = true;
        d.version = "4.5.6";
        d.showInitialViewForVersionChange = {"patch", "nope"};
        d.dataExchangeOnPage = {{{"dl"}, 1}, {{"ev"}, 4}};
        d.consentTemplates.clear();

        // The checks below map d again to get their expected values, so d must stay as it is from
        // here on. None of them depends on what the random source delivers.
        const ExtendedSettings mapped = mapSettings(d, {}, std::string("c"), ids());
        EXPECT_EQ(mapped.id, "S1");
        EXPECT_EQ(mapped.version, "4.5.6");
        EXPECT_EQ(mapped.isTcfEnabled, tcfEnabled);
        EXPECT_TRUE(mapped.acceptAllImplicitlyOutsideEU);
        // "patch" becomes 2 and the unknown "nope" becomes -1, as in the version-change test
        // above.
        EXPECT_EQ(mapped.showFirstLayerOnVersionChange, (std::vector<std::int32_t>{2, -1}));
        EXPECT_EQ(mapped.dataExchangeSettings, (std::vector<DataExchangeSetting>{{{"dl"}, 0}, {{"ev"}, 1}}));
        // Ends the test when the options are absent, since the next line dereferences them. They
        // are required in both rounds, even with TCF off.
        ASSERT_TRUE(mapped.tcf.has_value());
        EXPECT_EQ(*mapped.tcf, mapTCFOptions(d));
        // Exactly one variant may be filled: the default one with TCF off, the TCF one with it on.
        EXPECT_EQ(mapped.ui.has_value(), !tcfEnabled);
        EXPECT_EQ(mapped.tcfui.has_value(), tcfEnabled);
        // The expectations above do not stop the test, so these conditions keep an empty optional
        // from being dereferenced when the wrong variant was filled.
        if (mapped.ui) {
            EXPECT_EQ(*mapped.ui, mapUISettings(d));
        }
        if (mapped.tcfui) {
            EXPECT_EQ(*mapped.tcfui, mapTCFUISettings(d));
        }
    }
}

}  // namespace
}  // namespace vardenix::services::settings
