/*
 * Checks the label records, above all their twin fields: pairs such as explicit_ and explicitLabel
 * that make() fills from one text but that are separate afterwards. The tests build a record with
 * make() or take the labels() sample, change single fields, and compare the results by equality,
 * hash, printed text and JSON. Key order in JSON and in print follows the declaration, and the
 * expected strings pin it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "services/settings/Labels.h"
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

// Twelve arguments fill fourteen fields, since the explicit and implicit texts go into two fields
// each. Each call returns a new record, so a test may change its own and compare it with a fresh
// one.
GeneralLabels twelveTexts()
{
    return GeneralLabels::make("given", "not given", "type", "Controller ID", "copy", "date", "decision", "explicit",
                               "implicit", "Processor ID", "more", "read");
}

TEST(SettingsModelLabels, TwelveTextConstructorFillsBothTwinsInTheirPlaces)
{
    GeneralLabels labels = twelveTexts();
    EXPECT_EQ(labels, (GeneralLabels{"given", "not given", "type", "Controller ID", "copy", "date", "decision",
                                     "explicit", "explicit", "implicit", "implicit", "Processor ID", "more", "read"}));
    // The twins share a value, not storage: a change to one after make() leaves the other at its
    // old text.
    labels.explicit_ = "changed";
    EXPECT_EQ(labels.explicitLabel, "explicit");
}

TEST(SettingsModelLabels, TwoTextDescriptionTitleFillsItsTwinAndPrintsInFieldOrder)
{
    const DescriptionTitle title = DescriptionTitle::make("d", "t");
    EXPECT_EQ(title, (DescriptionTitle{"d", "d", "t"}));
    EXPECT_EQ(toString(title), "DescriptionTitle(description=d, descriptionTitleDescription=d, title=t)");
}

TEST(SettingsModelLabels, GeneralLabelsMissingKeysAreNamedInDeclarationOrder)
{
    const std::string text = toJson(twelveTexts());
    // The dropped keys are a set, so the order in which a case lists them is lost and the second
    // and third cases drop the same keys.
    struct Case {
        std::set<std::string> dropped;
        std::string named;
    };
    // The last case tells declaration order from alphabetical order: readMore sorts before
    // showMore, but showMore is declared first and must be the one named.
    for (const Case& test : std::vector<Case>{{{"readMore"}, "readMore"},
                                              {{"copy", "date"}, "copy"},
                                              {{"date", "copy"}, "copy"},
                                              {{"implicitLabel", "explicit"}, "explicit"},
                                              {{"showMore", "readMore"}, "showMore"}}) {
        try {
            (void)fromJson<GeneralLabels>(testing::model::withoutKeys(text, test.dropped), ReadMode::Lenient);
            ADD_FAILURE() << "read without " << test.named;
        } catch (const JsonReadError& error) {
            EXPECT_EQ(std::string(error.what()), testing::model::missingMessage(test.named));
        }
    }
}

TEST(SettingsModelLabels, TheKeywordFieldIsWrittenAndPrintedAsExplicit)
{
    const GeneralLabels labels = twelveTexts();
    // The fragment includes the neighbouring keys, so it pins the place of explicit between
    // decision and explicitLabel as well as its name without the underscore.
    EXPECT_NE(toJson(labels).find(R"("decision":"decision","explicit":"explicit","explicitLabel":"explicit",)"),
              std::string::npos);
    EXPECT_NE(toString(labels).find(", explicit=explicit, explicitLabel=explicit, implicit=implicit,"),
              std::string::npos);
}

TEST(SettingsModelLabels, TwinsAreFieldsOfTheirOwn)
{
    GeneralLabels onlyExplicit = twelveTexts();
    onlyExplicit.explicit_ = "other";
    EXPECT_NE(onlyExplicit, twelveTexts());
    EXPECT_NE(hashOf(onlyExplicit), hashOf(twelveTexts()));

    // Fields without a setter in the exported interface still change on a copy made with new values.
    GeneralLabels copy = twelveTexts();
    copy.showMore = "Show all";
    copy.readMore = "Continue";
    EXPECT_EQ(copy.showMore, "Show all");
    EXPECT_NE(copy, twelveTexts());

    // Twins set apart survive a write and read back as they were.
    const Labels labels = modelSamples::labels();
    // With equal twins the round trip below would also pass for a reader that filled one from the
    // other, so the test stops here if the sample ever loses the difference.
    ASSERT_NE(labels.general.explicitLabel, labels.general.explicit_);
    ASSERT_NE(labels.service.history.descriptionTitleDescription, labels.service.history.description);
    for (const ReadMode mode : {ReadMode::Strict, ReadMode::Lenient}) {
        EXPECT_EQ(fromJson<Labels>(toJson(labels), mode), labels);
    }
}

TEST(SettingsModelLabels, LabelsTextFormNestsItsTwoRecords)
{
    const Labels labels = modelSamples::labels();
    EXPECT_EQ(toString(labels),
              "Labels(general=" + toString(labels.general) + ", service=" + toString(labels.service) + ")");
    // A search backwards from position 0 can match only at the very start, so this is a prefix
    // check.
    EXPECT_EQ(toString(labels.general).rfind("GeneralLabels(consentGiven=Accepted, consentNotGiven=Denied, ", 0), 0u);
    EXPECT_EQ(toString(labels.service.urls),
              "URLsTitle(cookiePolicyTitle=Cookie policy, dataProcessingAgreementTitle=Data processing agreement, "
              "optOutTitle=Opt out, privacyPolicyTitle=Privacy policy)");
}

}  // namespace
}  // namespace vardenix::services::settings
