/*
 * Checks the settings records of the TCF variant, above all the pairs of twin fields that carry
 * the same description under two keys. The short factory functions fill both twins from one
 * argument, while reading JSON must take each twin from its own key and never copy one into the
 * other. The tests build records or JSON by hand, read them back, and compare values, text forms,
 * hashes and error messages. Reads that should fail go through one helper that turns the exception
 * into its message.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "services/settings/TCFLabels.h"
#include "services/settings/TCFUISettings.h"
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

// Runs the callable and returns the message of the read error it throws, or an empty text if it
// throws nothing. A read that wrongly succeeds thus fails the comparison with the expected
// message. Other exception types are not caught and fail the test themselves.
std::string readFailure(auto read)
{
    try {
        read();
        return "";
    } catch (const JsonReadError& error) {
        return error.what();
    }
}

TEST(SettingsModelTCF, DescriptionAdditionalInfoMayBeNullButMustBePresent)
{
    // Null and absent are different things for this key: null reads as an empty optional, while
    // leaving the key out is an error even in lenient mode.
    const TCFFirstLayerDescription read = fromJson<TCFFirstLayerDescription>(
        R"({"additionalInfo":null,"default":"d","defaultDescription":"d"})", ReadMode::Strict);
    EXPECT_EQ(read, TCFFirstLayerDescription::make(std::nullopt, "d"));
    EXPECT_EQ(toString(read), "TCFFirstLayerDescription(additionalInfo=null, default=d, defaultDescription=d)");
    EXPECT_EQ(readFailure([] {
                  (void)fromJson<TCFFirstLayerDescription>(R"({"default":"d","defaultDescription":"d"})",
                                                           ReadMode::Lenient);
              }),
              testing::model::missingMessage("additionalInfo"));
}

TEST(SettingsModelTCF, FirstLayerNeedsBothDescriptionsAndKeepsThemApartWhenTheyDiffer)
{
    const std::string first = toJson(TCFFirstLayerDescription::make("info", "first"));
    const std::string second = toJson(TCFFirstLayerDescription::make(std::nullopt, "second"));
    // The text is put together in the writer's own key order, because the record read from it is
    // later written and compared with it character by character. The two descriptions differ, so a
    // mix-up of the twins cannot go unnoticed.
    const std::string text = R"({"description":)" + first +
                             R"(,"hideToggles":true,"isOverlayEnabled":false,"title":"t","appLayerNoteResurface":"",)"
                             R"("TCFFirstLayerDescription":)" +
                             second + "}";
    const TCFFirstLayer read = fromJson<TCFFirstLayer>(text, ReadMode::Strict);
    EXPECT_EQ(read.description, TCFFirstLayerDescription::make("info", "first"));
    EXPECT_EQ(read.tcfFirstLayerDescription, TCFFirstLayerDescription::make(std::nullopt, "second"));
    EXPECT_EQ(toJson(read), text);

    // Takes away one twin at a time. The remaining one must not stand in for it, and the error has
    // to name the key that is gone.
    for (const char* key : {"description", "TCFFirstLayerDescription"}) {
        EXPECT_EQ(readFailure([&] {
                      (void)fromJson<TCFFirstLayer>(testing::model::withoutKeys(text, {key}), ReadMode::Lenient);
                  }),
                  testing::model::missingMessage(key));
    }
}

TEST(SettingsModelTCF, ShortConstructorsEqualTheFullOnesWithTheTwinRepeated)
{
    const TCFFirstLayerDescription description = TCFFirstLayerDescription::make("info", "text");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(description, (TCFFirstLayerDescription{"info", "text", "text"}));
    EXPECT_EQ(TCFFirstLayer::make(description, true, false, "title", "note"),
              (TCFFirstLayer{description, true, false, "title", "note", description}));

    const TCFTabs tabs{Label{"Purposes"}, Label{"Vendors"}};
    // The factory takes title before description, but the record holds description first and title
    // fourth. Both are texts, so a swap would still compile; the different values here expose it.
    const TCFSecondLayer second = TCFSecondLayer::make("title", "description", true, tabs);
    EXPECT_EQ(second, (TCFSecondLayer{"description", true, tabs, "title", "description"}));
    EXPECT_EQ(toJson(second),
              R"({"description":"description","isOverlayEnabled":true,"tabs":{"purposes":{"label":"Purposes"},)"
              R"("vendors":{"label":"Vendors"}},"title":"title","TCFSecondLayerDescription":"description"})");
}

TEST(SettingsModelTCF, TwinFieldNamedLikeItsTypeAppearsUnderThatNameInTheTextForm)
{
    // The member is spelled tcfFirstLayerDescription in code, yet the text form must show the name
    // used as its JSON key. The empty note prints as nothing after the equals sign, unlike the
    // null info, which prints as null.
    const TCFFirstLayer layer =
        TCFFirstLayer::make(TCFFirstLayerDescription::make(std::nullopt, "d"), false, true, "t", "");
    EXPECT_EQ(toString(layer),
              "TCFFirstLayer(description=TCFFirstLayerDescription(additionalInfo=null, default=d, "
              "defaultDescription=d), hideToggles=false, isOverlayEnabled=true, title=t, appLayerNoteResurface=, "
              "TCFFirstLayerDescription=TCFFirstLayerDescription(additionalInfo=null, default=d, "
              "defaultDescription=d))");
    EXPECT_EQ(toString(TCFSecondLayer::make("t", "d", false, TCFTabs{})),
              "TCFSecondLayer(description=d, isOverlayEnabled=false, tabs=TCFTabs(purposes=Label(label=), "
              "vendors=Label(label=)), title=t, TCFSecondLayerDescription=d)");
}

TEST(SettingsModelTCF, SecondLayerTwinsAreKeptAsReadAndTakePartInEquality)
{
    // The keys come in a different order from the one the writer uses, and the twins hold "b" and
    // "a". Each must keep its own value.
    const TCFSecondLayer read = fromJson<TCFSecondLayer>(
        R"({"TCFSecondLayerDescription":"b","title":"t","tabs":{"vendors":{"label":"v"},"purposes":{"label":"p"}},)"
        R"("isOverlayEnabled":false,"description":"a"})",
        ReadMode::Strict);
    EXPECT_EQ(read.description, "a");
    EXPECT_EQ(read.TCFSecondLayerDescription, "b");

    TCFSecondLayer same = read;
    // Makes the twins agree and changes nothing else, so a difference in equality or hash can only
    // come from this field.
    same.TCFSecondLayerDescription = "a";
    EXPECT_NE(same, read);
    EXPECT_NE(hashOf(same), hashOf(read));
}

TEST(SettingsModelTCF, LabelsAndSecondLayerNameTheirFirstMissingKey)
{
    // Two keys are removed with vendor listed first, but general must be reported, since the
    // reader's field order decides.
    const TCFLabels labels = modelSamples::tcfUISettings().labels;
    EXPECT_EQ(readFailure([&] {
                  (void)fromJson<TCFLabels>(testing::model::withoutKeys(toJson(labels), {"vendor", "general"}),
                                            ReadMode::Lenient);
              }),
              testing::model::missingMessage("general"));
    EXPECT_EQ(readFailure([] {
                  (void)fromJson<TCFSecondLayer>(
                      R"({"description":"a","isOverlayEnabled":false,"tabs":{"purposes":{"label":"p"},)"
                      R"("vendors":{"label":"v"}},"title":"t"})",
                      ReadMode::Lenient);
              }),
              testing::model::missingMessage("TCFSecondLayerDescription"));
    // A complete text has to give the same record in both modes.
    for (const ReadMode mode : {ReadMode::Strict, ReadMode::Lenient}) {
        EXPECT_EQ(fromJson<TCFLabels>(toJson(labels), mode), labels);
    }
}

TEST(SettingsModelTCF, WorkingCopyReadsBackEqualWhetherTheTwinDescriptionsDifferOrNot)
{
    const TCFUISettings settings = modelSamples::tcfUISettings();
    // The round trip proves something about the twins only if they differ beforehand; with equal
    // ones, a reader that copies one into the other would pass.
    ASSERT_NE(settings.firstLayer.description, settings.firstLayer.tcfFirstLayerDescription);
    const TCFUISettings copy = readTCFUISettingsJson(writeTCFUISettingsJson(settings), ReadMode::Lenient);
    EXPECT_EQ(copy, settings);
    EXPECT_EQ(hashOf(copy), hashOf(settings));

    // The opposite case: the factory makes both descriptions equal, and the copy must still match
    // the record.
    TCFUISettings made = settings;
    made.firstLayer = TCFFirstLayer::make(TCFFirstLayerDescription::make(std::nullopt, "d"), false, false, "t", "");
    EXPECT_EQ(readTCFUISettingsJson(writeTCFUISettingsJson(made), ReadMode::Lenient), made);
}

}  // namespace
}  // namespace vardenix::services::settings
