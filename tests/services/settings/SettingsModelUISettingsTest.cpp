/*
 * Covers the records that both settings variants share, the common view over either variant, and
 * the records of the plain variant. The record tests read and write JSON and compare values,
 * hashes and text forms, with special attention to null against empty or absent and to twin
 * fields. The view tests build a view from a value or from a shared pointer, then check that it
 * reads the right record, keeps it alive, and passes changes on to every view that shares it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "services/settings/TCFUISettings.h"
#include "services/settings/UISettings.h"
#include "services/settings/UISettingsInterface.h"
#include "tests/services/settings/SettingsModelJsonChecks.h"
#include "tests/services/settings/SettingsModelSamples.h"

namespace vardenix::services::settings {
namespace {

using modules::records::fromJson;
using modules::records::hashOf;
using modules::records::JsonReadError;
using modules::records::ReadMode;
using modules::records::toJson;
using modules::records::toString;

TEST(SettingsModelShared, ButtonWithoutUrlReadsAsNullAndWritesTheKey)
{
    // A button's url may be left out even in strict mode and then reads as null. Writing always
    // names the key, so the text that comes back is longer than the one read, but it reads as the
    // same record.
    const Button read = fromJson<Button>(R"({"isEnabled":true,"label":"Deny"})", ReadMode::Strict);
    EXPECT_EQ(read, (Button{true, "Deny", std::nullopt}));
    EXPECT_EQ(toJson(read), R"({"isEnabled":true,"label":"Deny","url":null})");
    EXPECT_EQ(fromJson<Button>(toJson(read), ReadMode::Strict), read);
}

TEST(SettingsModelShared, NullableKeysReadNullButMustBePresent)
{
    EXPECT_EQ(fromJson<Language>(R"({"available":[],"isSelectorEnabled":null,"selected":"en"})", ReadMode::Strict),
              (Language{{}, std::nullopt, "en"}));
    EXPECT_EQ(fromJson<Link>(R"({"label":"Imprint","url":null})", ReadMode::Strict), (Link{"Imprint", std::nullopt}));
    // Only logoUrl is compared here; the other values just make the text complete enough for a
    // strict read.
    EXPECT_EQ(
        fromJson<Customization>(R"({"color":{"primary":""},"font":{"family":"","size":14},"theme":1,"logoUrl":null})",
                                ReadMode::Strict)
            .logoUrl,
        std::nullopt);
    // Absent keys of nullable fields are covered key by key in SettingsModelJson.
}

TEST(SettingsModelShared, ButtonsDifferingOnlyInNullVersusEmptyUrlDiffer)
{
    const Button none{true, "b", std::nullopt};
    const Button empty{true, "b", ""};
    EXPECT_NE(none, empty);
    // The text form keeps the two apart as well: null prints as the word null, an empty text as
    // nothing.
    EXPECT_EQ(toString(none), "Button(isEnabled=true, label=b, url=null)");
    EXPECT_EQ(toString(empty), "Button(isEnabled=true, label=b, url=)");
    // true, then 1 * 31 + "b" = 129, then 129 * 31 + 0 for null and + 0 for "".
    EXPECT_EQ(hashOf(none), 3999);
    EXPECT_EQ(hashOf(empty), 3999);
}

TEST(SettingsModelShared, UncheckedValuesAreStoredComparedAndWrittenBackUnchanged)
{
    // None of these values is checked for sense: a colour that is no colour, negative and zero
    // sizes, and themes 7 and -1 must all survive. The last entry has an empty logoUrl instead of
    // null, so the round trip must not merge the two.
    const std::vector<Customization> customizations = {
        Customization{CustomizationColor{"not a colour"}, CustomizationFont{"", -12}, 7, std::nullopt},
        Customization{CustomizationColor{"#fff"}, CustomizationFont{"A, B", 0}, 0, std::nullopt},
        Customization{CustomizationColor{""}, CustomizationFont{"x", 2147483647}, -1, ""},
    };
    for (const Customization& customization : customizations) {
        EXPECT_EQ(fromJson<Customization>(toJson(customization), ReadMode::Strict), customization);
    }
    EXPECT_EQ(toJson(customizations[0]),
              R"({"color":{"primary":"not a colour"},"font":{"family":"","size":-12},"theme":7,"logoUrl":null})");
    // The selected language need not be among the available ones, and the list may be empty.
    const Language noLanguages{{}, false, ""};
    EXPECT_EQ(fromJson<Language>(toJson(noLanguages), ReadMode::Strict), noLanguages);
    // The one limit is the number's range: 2147483647 passes above, and one more no longer fits a
    // signed 32-bit integer, so the read must throw and not wrap around.
    EXPECT_THROW(fromJson<CustomizationFont>(R"({"family":"","size":2147483648})", ReadMode::Strict), JsonReadError);
}

TEST(SettingsModelShared, PoweredByTextForm)
{
    EXPECT_EQ(toString(modelSamples::poweredBy()),
              "PoweredBy(isEnabled=true, label=Powered by, partnerUrl=null, partnerUrlLabel=Our partner, "
              "url=https://vardenix.com, urlLabel=Vardenix Consent Management)");
}

TEST(SettingsModelShared, InterfaceReadsTheSharedMembersOfEitherVariant)
{
    const UISettings ui = modelSamples::uiSettings();
    const TCFUISettings tcf = modelSamples::tcfUISettings();

    // A view made from one variant answers the shared getters from that record. Of the two variant
    // getters, the matching one returns a pointer to the record and the other returns null, so
    // callers must test the pointer before using it.
    const UISettingsInterface fromUi = ui;
    EXPECT_EQ(fromUi.customization(), ui.customization);
    EXPECT_EQ(fromUi.isEmbeddingsEnabled(), ui.isEmbeddingsEnabled);
    EXPECT_EQ(fromUi.language(), ui.language);
    EXPECT_EQ(fromUi.links(), ui.links);
    EXPECT_EQ(fromUi.poweredBy(), ui.poweredBy);
    EXPECT_EQ(fromUi.privacyButton(), ui.privacyButton);
    // Has to stop the test on null, because the next line dereferences the pointer.
    ASSERT_NE(fromUi.uiSettings(), nullptr);
    EXPECT_EQ(*fromUi.uiSettings(), ui);
    EXPECT_EQ(fromUi.tcfUISettings(), nullptr);

    const UISettingsInterface fromTcf = tcf;
    EXPECT_EQ(fromTcf.customization(), tcf.customization);
    EXPECT_EQ(fromTcf.language(), tcf.language);
    EXPECT_EQ(fromTcf.links(), tcf.links);
    EXPECT_EQ(fromTcf.poweredBy(), tcf.poweredBy);
    EXPECT_EQ(fromTcf.privacyButton(), tcf.privacyButton);
    EXPECT_EQ(fromTcf.uiSettings(), nullptr);
    ASSERT_NE(fromTcf.tcfUISettings(), nullptr);
    EXPECT_EQ(*fromTcf.tcfUISettings(), tcf);

    // The two samples differ in every shared member the view reads.
    EXPECT_NE(fromUi.customization(), fromTcf.customization());
    // If the samples agreed here, a view that read from the wrong record could still pass the
    // checks above.
    EXPECT_NE(fromUi.language(), fromTcf.language());
    EXPECT_NE(fromUi.privacyButton(), fromTcf.privacyButton());
}

// A view taken of a temporary, or kept after its source went away, still
// reads what it was made from (under ASan a dangling view fails here).
TEST(SettingsModelShared, InterfaceOwnsWhatItShows)
{
    // The settings returned by the call are destroyed at the end of this statement, so the view
    // must hold its own record by the time it is read.
    const UISettingsInterface fromTemporary = modelSamples::uiSettings();
    EXPECT_EQ(fromTemporary.links(), modelSamples::uiSettings().links);

    // Declared outside the block so that the view outlives the pointer it is made from. Once the
    // block ends, the view alone keeps the record alive.
    std::optional<UISettingsInterface> kept;
    {
        auto shared = std::make_shared<TCFUISettings>(modelSamples::tcfUISettings());
        kept.emplace(shared);
    }
    EXPECT_EQ(kept->poweredBy(), modelSamples::tcfUISettings().poweredBy);
}

TEST(SettingsModelShared, InterfaceSettersWriteTheRecordEveryCopyShows)
{
    // A view made from a shared pointer refers to that same record, and copying the view copies
    // the reference, not the settings. A write through one of them is therefore seen by the
    // others.
    auto shared = std::make_shared<UISettings>(modelSamples::uiSettings());
    UISettingsInterface view = shared;
    const UISettingsInterface copy = view;

    // Works on a local copy of the button: flipping the copy changes nothing in the record until
    // the setter stores it. Flipping guarantees a real change whichever value the sample holds.
    Button hidden = view.privacyButton();
    hidden.isEnabled = !hidden.isEnabled;
    view.setPrivacyButton(hidden);
    view.setIsEmbeddingsEnabled(false);
    // The setter replaces the whole set of links, so those not filled in here end up with their
    // default values in the record.
    Links links;
    links.imprint.label = "Impressum";
    view.setLinks(links);

    EXPECT_EQ(shared->privacyButton, hidden);
    EXPECT_FALSE(shared->isEmbeddingsEnabled);
    EXPECT_EQ(copy.links().imprint.label, "Impressum");
    // Compares addresses, not contents: the copied view must point at the very record that was
    // handed in.
    EXPECT_EQ(copy.uiSettings(), shared.get());

    // The shared members of the TCF variant are written alike.
    UISettingsInterface tcfView = modelSamples::tcfUISettings();
    Customization customization = tcfView.customization();
    // No whole number equals one minus itself, so the theme surely changes: 0 becomes 1 and 1
    // becomes 0.
    customization.theme = 1 - customization.theme;
    tcfView.setCustomization(customization);
    tcfView.setLanguage(modelSamples::uiSettings().language);
    EXPECT_EQ(tcfView.tcfUISettings()->customization, customization);
    EXPECT_EQ(tcfView.tcfUISettings()->language, modelSamples::uiSettings().language);
}

TEST(SettingsModelShared, BothVariantsBeginWithTheSameSixKeys)
{
    const std::vector<std::string> ui = testing::model::writtenKeys(writeUISettingsJson(modelSamples::uiSettings()));
    const std::vector<std::string> tcf =
        testing::model::writtenKeys(writeTCFUISettingsJson(modelSamples::tcfUISettings()));
    // Both lists need at least six keys, or the ranges built below would run past their end.
    ASSERT_GE(ui.size(), 6u);
    ASSERT_GE(tcf.size(), 6u);
    // Compares names and order together, so moving one of these keys in only one variant fails the
    // test.
    EXPECT_EQ(std::vector<std::string>(ui.begin(), ui.begin() + 6),
              std::vector<std::string>(tcf.begin(), tcf.begin() + 6));
}

TEST(SettingsModelUISettings, WritesNullTextsAsNullAndTheKeywordKeysLiterally)
{
    const std::string text = writeUISettingsJson(modelSamples::uiSettings());
    for (const char* expected : {
             R"("firstLayer":{"description":{"default":"Caf)",
             R"("short":null,"isShortEnabled":true,)",
             R"("shortDescription":"Only the twin has a short text")",
             R"("links":{"cookiePolicy":{"label":"Cookie policy","url":null},)",
             R"("privacyButton":{"isEnabled":false,"label":"","url":null},)",
             R"(\"quoted\" \\ line\nbreak \u0001 )",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

TEST(SettingsModelUISettings, BannerShortKeyIsRequiredButMayBeNull)
{
    // The key is called short, but that is a C++ keyword, so the member is short_. Null is a valid
    // value for it, while a missing key fails even in lenient mode.
    const std::string full = R"({"default":"d","short":null,"isShortEnabled":false,"defaultDescription":"d",)"
                             R"("shortDescription":null})";
    const FirstLayerDescription read = fromJson<FirstLayerDescription>(full, ReadMode::Strict);
    EXPECT_EQ(read.short_, std::nullopt);
    EXPECT_EQ(read.shortDescription, std::nullopt);
    try {
        (void)fromJson<FirstLayerDescription>(testing::model::withoutKeys(full, {"short"}), ReadMode::Lenient);
        ADD_FAILURE() << "read without short";
    } catch (const JsonReadError& error) {
        EXPECT_EQ(std::string(error.what()), testing::model::missingMessage("short"));
    }
}

TEST(SettingsModelUISettings, SecondConstructorsFillTheTwins)
{
    const Tabs tabs{Button{true, "Categories", std::nullopt}, Button{true, "Services", std::nullopt}};
    // The factory takes title first, whereas the record starts with the description and has the
    // title fourth, followed by the twin of the description.
    const SecondLayer second = SecondLayer::make("the title", "the description", true, tabs);
    EXPECT_EQ(second, (SecondLayer{"the description", true, tabs, "the title", "the description"}));

    const FirstLayerDescription banner = FirstLayerDescription::make("full", "short", true);
    EXPECT_EQ(banner, (FirstLayerDescription{"full", "short", true, "full", "short"}));
    // A null short text is repeated as null in its twin and does not turn into an empty text.
    EXPECT_EQ(FirstLayerDescription::make("full", std::nullopt, false),
              (FirstLayerDescription{"full", std::nullopt, false, "full", std::nullopt}));

    // Built separately with the same values, to show that the layer's second description is
    // compared by content.
    const FirstLayerDescription equalButSeparate = FirstLayerDescription::make("full", "short", true);
    EXPECT_EQ(FirstLayer::make(banner, false, "title"), (FirstLayer{banner, equalButSeparate, false, "title"}));
}

TEST(SettingsModelUISettings, RecordsDifferingOnlyInATwinAreNotEqual)
{
    FirstLayerDescription banner = FirstLayerDescription::make("full", "short", true);
    FirstLayerDescription otherShort = banner;
    // Only the twin is cleared and the main short text stays, so a comparison that skipped the
    // twin would call the two equal.
    otherShort.shortDescription = std::nullopt;
    EXPECT_NE(otherShort, banner);

    SecondLayer second = SecondLayer::make("t", "d", false, Tabs{});
    SecondLayer otherTwin = second;
    // The same for the second layer, where the hash must notice the changed twin too.
    otherTwin.secondLayerDescription = "other";
    EXPECT_NE(otherTwin, second);
    EXPECT_NE(hashOf(otherTwin), hashOf(second));
}

TEST(SettingsModelUISettings, BannerTextFormShowsNullShortTexts)
{
    // The short text is null in both places, and both must print as null even though the short
    // form is switched off.
    EXPECT_EQ(toString(FirstLayerDescription::make("full", std::nullopt, false)),
              "FirstLayerDescription(default=full, short=null, isShortEnabled=false, defaultDescription=full, "
              "shortDescription=null)");
    EXPECT_EQ(toString(FirstLayerDescription::make("full", "s", true)),
              "FirstLayerDescription(default=full, short=s, isShortEnabled=true, defaultDescription=full, "
              "shortDescription=s)");
}

}  // namespace
}  // namespace vardenix::services::settings
