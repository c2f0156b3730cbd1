/*
 * Checks the JSON form of the settings records in two ways. The first three tests walk one table,
 * built by jsonCases() from the shared samples, and hold each row against its key list: the keys
 * written, the read-back, and the errors for missing keys. The last three call the readers and
 * writers of Category, Service lists, UISettings and TCFUISettings directly, two of them on
 * written text that is edited as a string first. Those edits search for literal fragments of the
 * samples, so a changed sample value or key order can break them although the readers still work.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "tests/services/settings/SettingsModelJsonChecks.h"
#include "tests/services/settings/SettingsModelSamples.h"

namespace vardenix::services::settings {
namespace {

using testing::model::JsonCase;
using testing::model::jsonCase;
using testing::model::ReadMode;

// Every settings-model record with a JSON form, the keys the backend sends,
// in declaration order, and the keys that may be absent.
std::vector<JsonCase> jsonCases()
{
    // The rows below take sub-objects of these three locals by reference. That is enough, because
    // jsonCase() writes the text at once and its comparing lambda captures the sample by value, so
    // a row stays valid after the locals are gone.
    const UISettings ui = modelSamples::uiSettings();
    const TCFUISettings tcf = modelSamples::tcfUISettings();
    const Service service = modelSamples::service("svc1", "marketing");
    // The same fifteen keys as at the start of the Service row, except that the sixth is
    // baseServiceDescription instead of serviceDescription. A key that both records gain has to be
    // entered in both lists.
    const std::vector<std::string> baseKeys = {"dataCollected",
                                               "dataDistribution",
                                               "dataPurposes",
                                               "dataRecipients",
                                               "description",
                                               "baseServiceDescription",
                                               "id",
                                               "language",
                                               "legalBasis",
                                               "name",
                                               "processingCompany",
                                               "retentionPeriodDescription",
                                               "technologiesUsed",
                                               "urls",
                                               "version"};
    // Both UI records write these six keys ahead of their own. The order inside the list counts,
    // because the written keys are compared with it as a vector.
    const std::vector<std::string> sharedKeys = {"customization", "isEmbeddingsEnabled", "language",
                                                 "links",         "poweredBy",           "privacyButton"};
    // Puts the shared keys in front of a record's own: UISettings gets 6 + 4 = 10 keys, from
    // customization to secondLayer, and TCFUISettings 6 + 5 = 11, with toggles last. The result is
    // a new vector, so sharedKeys is unchanged for the next call.
    auto withShared = [&](std::vector<std::string> own) {
        std::vector<std::string> keys = sharedKeys;
        keys.insert(keys.end(), own.begin(), own.end());
        return keys;
    };
    // Four rows pass a list of keys that may be absent: Category names all of its keys, Service
    // and BaseService retentionPeriodDescription, Button url. In the other rows each key is
    // required, even where the field can be empty: the Link sample has no url, yet the key must be
    // written, and a text without it must fail to read.
    return {
        jsonCase("Category", modelSamples::category(),
                 {"description", "categoryDescription", "isEssential", "isHidden", "label", "services", "slug"},
                 {"description", "categoryDescription", "isEssential", "isHidden", "label", "services", "slug"}),
        jsonCase("Service", service,
                 {"dataCollected",
                  "dataDistribution",
                  "dataPurposes",
                  "dataRecipients",
                  "description",
                  "serviceDescription",
                  "id",
                  "language",
                  "legalBasis",
                  "name",
                  "processingCompany",
                  "retentionPeriodDescription",
                  "technologiesUsed",
                  "urls",
                  "version",
                  "categorySlug",
                  "consent",
                  "isEssential",
                  "isHidden",
                  "processorId",
                  "subServices"},
                 {"retentionPeriodDescription"}),
        jsonCase("BaseService", service.subServices.front(), baseKeys, {"retentionPeriodDescription"}),
        jsonCase("Consent", service.consent, {"history", "status"}),
        jsonCase("DataDistribution", service.dataDistribution, {"processingLocation", "thirdPartyCountries"}),
        jsonCase("URLs", service.urls, {"cookiePolicy", "dataProcessingAgreement", "optOut", "privacyPolicy"}),
        jsonCase("ProcessingCompany", service.processingCompany, {"address", "dataProtectionOfficer", "name"}),
        jsonCase("Labels", ui.labels, {"general", "service"}),
        jsonCase("GeneralLabels", ui.labels.general,
                 {"consentGiven", "consentNotGiven", "consentType", "controllerId", "copy", "date", "decision",
                  "explicit", "explicitLabel", "implicit", "implicitLabel", "processorId", "showMore", "readMore"}),
        jsonCase(
            "ServiceLabels", ui.labels.service,
            {"dataCollected", "dataDistribution", "dataPurposes", "dataRecipientsTitle", "descriptionTitle", "history",
             "legalBasis", "processingCompanyTitle", "retentionPeriodTitle", "technologiesUsed", "urls"}),
        jsonCase("DescriptionTitle", ui.labels.service.history,
                 {"description", "descriptionTitleDescription", "title"}),
        jsonCase("DataDistributionTitle", ui.labels.service.dataDistribution,
                 {"processingLocationTitle", "thirdPartyCountriesTitle"}),
        jsonCase("URLsTitle", ui.labels.service.urls,
                 {"cookiePolicyTitle", "dataProcessingAgreementTitle", "optOutTitle", "privacyPolicyTitle"}),
        jsonCase("Customization", ui.customization, {"color", "font", "theme", "logoUrl"}),
        jsonCase("CustomizationColor", ui.customization.color, {"primary"}),
        jsonCase("CustomizationFont", ui.customization.font, {"family", "size"}),
        jsonCase("Language", ui.language, {"available", "isSelectorEnabled", "selected"}),
        jsonCase("Links", ui.links, {"cookiePolicy", "imprint", "privacyPolicy"}),
        jsonCase("Link", ui.links.cookiePolicy, {"label", "url"}),
        jsonCase("PoweredBy", ui.poweredBy, {"isEnabled", "label", "partnerUrl", "partnerUrlLabel", "url", "urlLabel"}),
        jsonCase("Button", ui.buttons.showSecondLayer, {"isEnabled", "label", "url"}, {"url"}),
        jsonCase("Label", ui.buttons.acceptAll, {"label"}),
        jsonCase("LabelOnOff", tcf.toggles.specialFeaturesToggle, {"onLabel", "offLabel"}),
        jsonCase("UISettings", ui, withShared({"buttons", "firstLayer", "labels", "secondLayer"})),
        jsonCase("Buttons", ui.buttons, {"acceptAll", "denyAll", "save", "showSecondLayer"}),
        jsonCase("FirstLayer", ui.firstLayer, {"description", "firstLayerDescription", "isOverlayEnabled", "title"}),
        jsonCase("FirstLayerDescription", ui.firstLayer.firstLayerDescription,
                 {"default", "short", "isShortEnabled", "defaultDescription", "shortDescription"}),
        jsonCase("SecondLayer", ui.secondLayer,
                 {"description", "isOverlayEnabled", "tabs", "title", "secondLayerDescription"}),
        jsonCase("Tabs", ui.secondLayer.tabs, {"categories", "services"}),
        jsonCase("TCFUISettings", tcf, withShared({"buttons", "firstLayer", "labels", "secondLayer", "toggles"})),
        jsonCase("TCFButtons", tcf.buttons, {"acceptAll", "denyAll", "save", "manageSettings", "showVendorTab"}),
        jsonCase("TCFFirstLayer", tcf.firstLayer,
                 {"description", "hideToggles", "isOverlayEnabled", "title", "appLayerNoteResurface",
                  "TCFFirstLayerDescription"}),
        jsonCase("TCFFirstLayerDescription", tcf.firstLayer.description,
                 {"additionalInfo", "default", "defaultDescription"}),
        jsonCase("TCFTabs", tcf.secondLayer.tabs, {"purposes", "vendors"}),
        jsonCase("Toggles", tcf.toggles, {"consent", "legitimateInterest", "specialFeaturesToggle"}),
        jsonCase("TCFLabels", tcf.labels, {"general", "nonTCFLabels", "vendor"}),
        jsonCase("TCFGeneralLabels", tcf.labels.general,
                 {"disclaimer", "features", "iabVendors", "nonIabPurposes", "nonIabVendors", "purposes"}),
        jsonCase("Vendor", tcf.labels.vendor,
                 {"features", "legitimateInterest", "privacyPolicy", "purposes", "specialFeatures", "specialPurposes"}),
        jsonCase("TCFSecondLayer", tcf.secondLayer,
                 {"description", "isOverlayEnabled", "tabs", "title", "TCFSecondLayerDescription"}),
    };
}

// Boost.JSON objects keep their members in the order they were parsed, so comparing two vectors
// catches a swapped key as well as a missing or extra one. For Tabs, services before categories
// would fail.
TEST(SettingsModelJson, EveryRecordWritesItsKeysInDeclarationOrder)
{
    for (const JsonCase& test : jsonCases()) {
        EXPECT_EQ(testing::model::writtenKeys(test.written), test.keys) << test.record;
    }
}

// keysReversed() turns round only the outermost object; nested objects keep their written order. A
// reader that took fields by position would pass the first expectation and fail the second for a
// row with several keys.
TEST(SettingsModelJson, EveryRecordReadsBackEqualInEitherModeAndInAnyKeyOrder)
{
    for (const JsonCase& test : jsonCases()) {
        for (const ReadMode mode : {ReadMode::Strict, ReadMode::Lenient}) {
            EXPECT_TRUE(test.readsBackEqual(test.written, mode)) << test.record;
            EXPECT_TRUE(test.readsBackEqual(testing::model::keysReversed(test.written), mode)) << test.record;
        }
    }
}

// Button shows both rules: without url the read succeeds, without label and url the error names
// label, and with no key left it names isEnabled. In the Category row nothing is required, so even
// the text with every key dropped has to read.
TEST(SettingsModelJson, MissingKeysFailNamingTheFirstRequiredOneInDeclarationOrder)
{
    for (const JsonCase& test : jsonCases()) {
        testing::model::expectMissingKeysNamed(test);
    }
}

// Each part makes the same pair of calls on one edited text: the strict reader must throw, and the
// lenient one must return the untouched sample, which shows that skipping the extra value disturbs
// no field around it.
TEST(SettingsModelJson, UnknownKeysFailStrictReadsAndAreSkippedByLenientOnesAtAnyDepth)
{
    const Category category = modelSamples::category();
    std::string topLevel = writeCategoryJson(category);
    // Offset 1 is just behind the opening brace. The fragment ends in a comma because the first
    // real key follows it, so the text stays valid JSON and the strict failure comes from the key,
    // not from the syntax.
    topLevel.insert(1, R"("color":"blue",)");
    EXPECT_THROW(readCategoryJson(topLevel, ReadMode::Strict), modules::records::JsonReadError);
    EXPECT_EQ(readCategoryJson(topLevel, ReadMode::Lenient), category);

    // Deep inside a consent-history entry of a sub-object.
    std::string deep = writeCategoryJson(category);
    // The first match is in the first history entry of service svc1. The fragment has to equal the
    // writer's output letter for letter, with no blanks around the colon.
    const std::string versions = R"("versions":{)";
    deep.insert(deep.find(versions) + versions.size(), R"("build":42,)");
    EXPECT_THROW(readCategoryJson(deep, ReadMode::Strict), modules::records::JsonReadError);
    EXPECT_EQ(readCategoryJson(deep, ReadMode::Lenient), category);

    const TCFUISettings tcf = modelSamples::tcfUISettings();
    std::string tcfText = writeTCFUISettingsJson(tcf);
    const std::string toggles = R"("toggles":{)";
    // The added value nests an array, an object and a null, so a lenient read must step over a
    // whole value, not just up to the next comma or brace, before it goes on with the real keys of
    // toggles.
    tcfText.insert(tcfText.find(toggles) + toggles.size(), R"("extra":[1,{"a":null}],)");
    EXPECT_THROW(readTCFUISettingsJson(tcfText, ReadMode::Strict), modules::records::JsonReadError);
    EXPECT_EQ(readTCFUISettingsJson(tcfText, ReadMode::Lenient), tcf);
}

TEST(SettingsModelJson, BigRecordsSurviveTheirWritersAndReaders)
{
    const std::vector<Category> categories = modelSamples::extendedSettings().categories;
    const UISettings ui = modelSamples::uiSettings();
    const TCFUISettings tcf = modelSamples::tcfUISettings();
    // Flattens the services of both sample categories into one list: svc1 and svc2 from the first
    // and hidden from the second, three records with two sub-services each.
    std::vector<Service> services;
    for (const Category& category : categories) {
        services.insert(services.end(), category.services.begin(), category.services.end());
    }
    for (const ReadMode mode : {ReadMode::Strict, ReadMode::Lenient}) {
        EXPECT_EQ(readCategoriesJson(writeCategoriesJson(categories), mode), categories);
        EXPECT_EQ(readCategoryJson(writeCategoryJson(categories.front()), mode), categories.front());
        EXPECT_EQ(readServicesJson(writeServicesJson(services), mode), services);
        EXPECT_EQ(readUISettingsJson(writeUISettingsJson(ui), mode), ui);
        EXPECT_EQ(readTCFUISettingsJson(writeTCFUISettingsJson(tcf), mode), tcf);
    }
    // An empty list is written as an empty array, not as null or an empty text, and reads back as
    // an empty vector instead of failing.
    EXPECT_EQ(writeCategoriesJson({}), "[]");
    EXPECT_EQ(readCategoriesJson("[]", ReadMode::Strict), std::vector<Category>{});
}

// The reads are lenient, so tolerance for extra keys cannot be what fails here; a value below the
// top record is missing or unusable. The error has to come out of the outermost reader in place of
// a partly filled record.
TEST(SettingsModelJson, ReadFailuresInsideNestedRecordsFailTheWholeRead)
{
    const std::string ui = writeUISettingsJson(modelSamples::uiSettings());
    const std::string tcf = writeTCFUISettingsJson(modelSamples::tcfUISettings());
    const std::string categories = writeCategoriesJson(modelSamples::extendedSettings().categories);
    // Changes the first match only, in its own copy of the text. If the fragment is not found, the
    // expectation names it and std::string::replace then throws std::out_of_range, so an outdated
    // fragment cannot pass for a read error.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // An empty message means that the read must fail but the wording is left open, as in the
    // fraction case.
    struct Case {
        std::string what;
        std::function<void()> read;
        std::string message;
    };
    // The lambdas hold references to the texts and to replaced, so the vector must not outlive
    // this scope. The first case hits the description of the first layer, which is written before
    // its twin firstLayerDescription; the short key still present in the twin does not make up for
    // the missing one.
    const std::vector<Case> cases = {
        {"UISettings banner without short",
         [&] { readUISettingsJson(replaced(ui, R"("short":null,)", ""), ReadMode::Lenient); },
         "Field 'short' is required, but it was missing"},
        {"TCFUISettings first layer without its twin description",
         [&] {
             // This key is the last of its record, so the comma in front of it has to go with it.
             // The cut ends at the first closing brace, which is right only while the twin holds
             // no nested object and no brace in its texts.
             const std::string twin = R"(,"TCFFirstLayerDescription":)";
             std::string text = tcf;
             const auto at = text.find(twin);
             const auto end = text.find('}', at) + 1;
             readTCFUISettingsJson(text.erase(at, end - at), ReadMode::Lenient);
         },
         "Field 'TCFFirstLayerDescription' is required, but it was missing"},
        {"history entry with a wire value for its action",
         [&] {
             // The JSON form holds the name of the enumeration entry, so a value in another
             // spelling is refused rather than mapped or skipped, even by a lenient read.
             readCategoriesJson(
                 replaced(categories, R"("action":"INITIAL_PAGE_LOAD")", R"("action":"onInitialPageLoad")"),
                 ReadMode::Lenient);
         },
         "Field 'action' holds \"onInitialPageLoad\", which names no entry of its enumeration"},
        {"service with a null name",
         [&] {
             // A null is told apart from an absent key: the key is there, so the error speaks of
             // null and not of a missing field.
             readCategoriesJson(replaced(categories, R"("name":"Processor svc1")", R"("name":null)"),
                                ReadMode::Lenient);
         },
         "Field 'name' must not be null"},
        {"theme given as a fraction",
         [&] { readUISettingsJson(replaced(ui, R"("theme":1)", R"("theme":1.5)"), ReadMode::Lenient); }, ""},
    };
    // A read that returns is reported as a failure. Only JsonReadError is caught, so an exception
    // of another type is not taken for the expected one.
    for (const Case& test : cases) {
        try {
            test.read();
            ADD_FAILURE() << test.what << " was read";
        } catch (const modules::records::JsonReadError& error) {
            if (!test.message.empty()) {
                EXPECT_EQ(std::string(error.what()), test.message) << test.what;
            }
        }
    }
}

}  // namespace
}  // namespace vardenix::services::settings
