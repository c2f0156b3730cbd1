/*
 * Pins how consent template files, and the references inside a settings document, are read,
 * refused and written back. A typical case takes a complete sample object, changes a key,
 * serializes it and hands the text to the reader. readOne then gives the resulting record, while
 * failureOf turns a JsonReadError into a text that can be compared. The last test uses no JSON and
 * checks the common view over three kinds of record.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "services/settings/LegacyBaseServiceInterface.h"
#include "services/settings/LegacyHashService.h"
#include "services/settings/LegacySettings.h"
#include "services/settings/SettingsEnums.h"
#include "tests/services/settings/SettingsWireSamples.h"

namespace vardenix::services::settings {
namespace {

using modules::records::JsonReadError;
using Strings = std::vector<std::string>;

// The whole message is built and compared for equality, so its wording is fixed by these tests. A
// read that succeeds gives no text at all and is unequal to it as well.
std::string missing(const std::string& key)
{
    return "Field '" + key + "' is required, but it was missing";
}

// Reads a file of the one template `object`.
LegacyHashService readOne(const boost::json::object& object)
{
    // The reader expects an array, so the object is wrapped in one. The size check doesn't stop
    // the function, and at(0) throws on an empty result instead of reading out of range. A
    // JsonReadError passes through to the caller, which failureOf relies on.
    const auto templates = readConsentTemplates(samples::text(boost::json::array{object}));
    EXPECT_EQ(templates.size(), 1u);
    return templates.at(0);
}

std::optional<std::string> failureOf(const std::function<void()>& read)
{
    // Only JsonReadError is turned into a text. An exception of another type leaves this function
    // and fails the test, so a wrong error type can't pass for a refusal.
    try {
        read();
        return std::nullopt;
    } catch (const JsonReadError& error) {
        return std::string(error.what());
    }
}

// Returns a reference into the given record, which therefore has to outlive the result.
const Strings& listOf(const LegacyHashService& hashService, LEGACY_STRING_TO_LIST_PROPERTIES property)
{
    switch (property) {
    case LEGACY_STRING_TO_LIST_PROPERTIES::DATA_COLLECTED_LIST: return hashService.dataCollectedList;
    case LEGACY_STRING_TO_LIST_PROPERTIES::DATA_PURPOSES_LIST: return hashService.dataPurposesList;
    case LEGACY_STRING_TO_LIST_PROPERTIES::DATA_RECIPIENTS_LIST: return hashService.dataRecipientsList;
    case LEGACY_STRING_TO_LIST_PROPERTIES::TECHNOLOGY_USED: return hashService.technologyUsed;
    }
    // Reached only by a value outside the enumeration. The switch has no default branch, so
    // compilers that check switches over enumerations can point out a new entry.
    throw std::logic_error("unknown property");
}

TEST(SettingsWireTemplates, TheFourListKeysAcceptALoneText)
{
    // Two levels of absence are kept apart: an empty optional leaves the key out, while an
    // optional holding a JSON null writes the key with null. The first gives an empty list and the
    // second is refused.
    struct Case {
        const char* label;
        std::optional<boost::json::value> value;  // nullopt: key absent
        std::optional<Strings> expected;          // nullopt: the file is refused
    };
    // A lone text becomes a list of exactly that text, even when it is empty: "" gives one empty
    // element, whereas an absent key or an empty array gives none. Only a text is wrapped like
    // this; a lone number, boolean, null or object is refused, and so is an array with an element
    // that isn't a text.
    const std::vector<Case> cases = {
        {"lone text", boost::json::value("x"), Strings{"x"}},
        {"lone empty text", boost::json::value(""), Strings{""}},
        {"absent", std::nullopt, Strings{}},
        {"empty array", boost::json::array{}, Strings{}},
        {"array of two", boost::json::array{"a", "b"}, Strings{"a", "b"}},
        {"array of one empty text", boost::json::array{""}, Strings{""}},
        {"lone number", boost::json::value(3), std::nullopt},
        {"lone boolean", boost::json::value(true), std::nullopt},
        {"lone null", boost::json::value(nullptr), std::nullopt},
        {"lone object", boost::json::object{{"a", "b"}}, std::nullopt},
        {"array holding an array", boost::json::array{boost::json::array{"a"}}, std::nullopt},
        {"array holding a number", boost::json::array{"a", 1}, std::nullopt},
        {"array holding null", boost::json::array{nullptr}, std::nullopt},
    };
    // With four keys and thirteen rows this makes 52 combinations, so no key can behave
    // differently from the others unnoticed.
    for (const LEGACY_STRING_TO_LIST_PROPERTIES property : allEntries<LEGACY_STRING_TO_LIST_PROPERTIES>()) {
        const std::string key(s(property));
        for (const auto& c : cases) {
            SCOPED_TRACE(key + ": " + c.label);
            boost::json::object object = samples::templateObject();
            if (c.value) {
                object[key] = *c.value;
            }
            if (c.expected) {
                const LegacyHashService read = readOne(object);
                EXPECT_EQ(listOf(read, property), *c.expected);
                // The other three keys stay empty.
                for (const auto other : allEntries<LEGACY_STRING_TO_LIST_PROPERTIES>()) {
                    if (other != property) {
                        EXPECT_TRUE(listOf(read, other).empty());
                    }
                }
            } else {
                const auto failure = failureOf([&] { readOne(object); });
                // The test must stop here if the read succeeded, because the next line
                // dereferences the result.
                ASSERT_TRUE(failure.has_value());
                // Only the quoted key is looked for, which leaves the rest of the message open.
                EXPECT_NE(failure->find("'" + key + "'"), std::string::npos) << *failure;
            }
        }
    }
}

TEST(SettingsWireTemplates, OnlyThoseFourAcceptALoneText)
{
    for (const char* key :
         {"dataProcessors", "dataPurposes", "languagesAvailable", "legalBasisList", "retentionPeriodList"}) {
        boost::json::object object = samples::templateObject();
        // This replaces the array of a required key, or adds an optional one. "dataPurposes" has
        // to refuse what "dataPurposesList" accepts, although the names are nearly alike.
        object[key] = "lone";
        const auto failure = failureOf([&] { readOne(object); });
        ASSERT_TRUE(failure.has_value()) << key;
        EXPECT_NE(failure->find(std::string("'") + key + "'"), std::string::npos) << *failure;
    }
    // Nor do list keys of the settings document.
    boost::json::object settings = samples::settingsObject();
    settings["showInitialViewForVersionChange"] = "major";
    EXPECT_THROW(readLegacySettings(samples::text(settings)), JsonReadError);
}

TEST(SettingsWireTemplates, RequiredKeysAreNamedInDeclarationOrder)
{
    // The order of this list is not tested by the first loop, which removes one key at a time. The
    // object with several keys removed tests it below.
    const std::vector<std::string> required = {"description",
                                               "templateId",
                                               "version",
                                               "dataProcessors",
                                               "dataPurposes",
                                               "language",
                                               "legalGround",
                                               "linkToDpa",
                                               "locationOfProcessing",
                                               "optOutUrl",
                                               "policyOfProcessorUrl",
                                               "processingCompany"};
    for (const auto& key : required) {
        boost::json::object object = samples::templateObject();
        // The erase count must not be zero. If the sample lacked the key from the start, removing
        // it would change nothing.
        ASSERT_TRUE(object.erase(key)) << key;
        EXPECT_EQ(failureOf([&] { readOne(object); }), missing(key));
    }
    // The keys are erased in another order than they are declared. The message names only
    // "dataProcessors", which comes before "language" and "processingCompany" in the declaration,
    // so neither the erase order nor the alphabet decides.
    boost::json::object several = samples::templateObject();
    several.erase("language");
    several.erase("processingCompany");
    several.erase("dataProcessors");
    EXPECT_EQ(failureOf([&] { readOne(several); }), missing("dataProcessors"));

    // A required key in other letter case is a missing key; an optional one
    // in other letter case is skipped.
    boost::json::object recased = samples::templateObject();
    recased["TemplateId"] = recased["templateId"];
    recased.erase("templateId");
    EXPECT_EQ(failureOf([&] { readOne(recased); }), missing("templateId"));
    // The record's keys end in "URL", so these two spellings with "Url" are unknown keys. They are
    // skipped without an error and the fields keep their empty default.
    boost::json::object misspelt = samples::templateObject();
    misspelt["privacyPolicyUrl"] = "https://p.example/p";
    misspelt["cookiePolicyUrl"] = "https://p.example/c";
    EXPECT_EQ(readOne(misspelt).privacyPolicyURL, "");
    EXPECT_EQ(readOne(misspelt).cookiePolicyURL, "");
}

TEST(SettingsWireTemplates, OptionalKeysTakeTheirValueWhenAbsent)
{
    const LegacyHashService minimal = readOne(samples::templateObject());
    // Only the twelve required fields are filled in; the others keep the defaults of the record
    // type. The comparison of whole records then shows that an absent key and an untouched field
    // give the same value.
    LegacyHashService expected;
    expected.description = "template";
    expected.templateId = "B7qLx2Zp9";
    expected.version = "1.2.0";
    expected.dataProcessors = {"Processor Ltd."};
    expected.dataPurposes = {"Analytics"};
    expected.language = "en";
    expected.legalGround = "Art. 6 (1) (a) GDPR";
    expected.linkToDpa = "https://p.example/dpa";
    expected.locationOfProcessing = "European Union";
    expected.optOutUrl = "https://p.example/opt-out";
    expected.policyOfProcessorUrl = "https://p.example/privacy";
    expected.processingCompany = "Processor Ltd.";
    EXPECT_EQ(minimal, expected);
    // An absent key gives an empty text that is present, not a missing value. An explicit null
    // gives the missing value, as the first row below shows.
    EXPECT_EQ(minimal.dataProcessor, std::optional<std::string>(""));

    // A row changes the sample through the first function and inspects the record through the
    // second, so a row can cover one key or many.
    struct Case {
        const char* label;
        std::function<void(boost::json::object&)> mutate;
        std::function<void(const LegacyHashService&)> check;
    };
    const std::vector<Case> cases = {
        {"dataProcessor null stays null", [](auto& o) { o["dataProcessor"] = nullptr; },
         [](const LegacyHashService& t) { EXPECT_EQ(t.dataProcessor, std::nullopt); }},
        {"dataProcessor given", [](auto& o) { o["dataProcessor"] = "Name"; },
         [](const LegacyHashService& t) { EXPECT_EQ(t.dataProcessor, "Name"); }},
        {"description null", [](auto& o) { o["description"] = nullptr; },
         [](const LegacyHashService& t) { EXPECT_EQ(t.description, std::nullopt); }},
        {"every optional key given",
         [](auto& o) {
             o["addressOfProcessingCompany"] = "a";
             o["cookiePolicyURL"] = "c";
             o["dataProtectionOfficer"] = "d";
             o["descriptionOfService"] = "s";
             o["languagesAvailable"] = {"en", "de"};
             o["legalBasisList"] = {"l"};
             o["nameOfProcessingCompany"] = "n";
             o["privacyPolicyURL"] = "p";
             o["retentionPeriodDescription"] = "r";
             o["retentionPeriodList"] = {"r1", "r2"};
             o["thirdCountryTransfer"] = "t";
         },
         [](const LegacyHashService& t) {
             EXPECT_EQ(t.addressOfProcessingCompany, "a");
             EXPECT_EQ(t.cookiePolicyURL, "c");
             EXPECT_EQ(t.dataProtectionOfficer, "d");
             EXPECT_EQ(t.descriptionOfService, "s");
             EXPECT_EQ(t.languagesAvailable, (Strings{"en", "de"}));
             EXPECT_EQ(t.legalBasisList, Strings{"l"});
             EXPECT_EQ(t.nameOfProcessingCompany, "n");
             EXPECT_EQ(t.privacyPolicyURL, "p");
             EXPECT_EQ(t.retentionPeriodDescription, "r");
             EXPECT_EQ(t.retentionPeriodList, (Strings{"r1", "r2"}));
             EXPECT_EQ(t.thirdCountryTransfer, "t");
         }},
        {"unknown keys are skipped",
         [](auto& o) {
             o["isLatest"] = true;
             // The unknown value is itself an object with a null inside, so skipping has to pass
             // over a nested structure and not just a single token.
             o["deprecated"] = boost::json::object{{"x", nullptr}};
         },
         [&minimal](const LegacyHashService& t) { EXPECT_EQ(t, minimal); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new sample for each row keeps the changes of one row out of the next.
        boost::json::object object = samples::templateObject();
        c.mutate(object);
        c.check(readOne(object));
    }

    // Nulls where the key is optional but not nullable.
    for (const char* key : {"cookiePolicyURL", "privacyPolicyURL", "legalBasisList", "thirdCountryTransfer"}) {
        boost::json::object object = samples::templateObject();
        // Null is not treated like an absent key here: leaving the key out gives the default,
        // while writing null is an error.
        object[key] = nullptr;
        EXPECT_TRUE(failureOf([&] { readOne(object); }).has_value()) << key;
    }
}

TEST(SettingsWireTemplates, TheFileIsReadWholeOrNotAtAll)
{
    // The first and third share an id and differ only in version. Both must survive reading, in
    // file order, so the reader neither merges nor sorts by id.
    const auto a = samples::templateObject("A3mKw8Rt1", "3.0.1");
    const auto b = samples::templateObject("B7qLx2Zp9", "1.2.0");
    const auto c = samples::templateObject("A3mKw8Rt1", "2.0.0");

    const auto read = readConsentTemplates(samples::text(boost::json::array{b, a, c}));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].templateId, "B7qLx2Zp9");
    EXPECT_EQ(read[1].version, "3.0.1");
    EXPECT_EQ(read[2].version, "2.0.0");
    EXPECT_TRUE(readConsentTemplates("[]").empty());
    EXPECT_TRUE(readConsentTemplates(" [ ] \n").empty());

    const std::string text = samples::text(a);
    // The closing brace is cut off and a second "version" is appended behind the first. The text
    // is put together by hand because a boost::json::object holds a key only once. The last
    // occurrence wins, so 3.0.1 gives way to 9.9.9.
    const std::string repeated = text.substr(0, text.size() - 1) + R"(,"version":"9.9.9"})";
    EXPECT_EQ(readConsentTemplates("[" + repeated + "]").at(0).version, "9.9.9");

    boost::json::object broken = samples::templateObject();
    broken.erase("optOutUrl");
    // One template without a required key makes the whole read fail, even between two complete
    // ones, so a caller gets no partial list. Text that isn't JSON at all, an empty file and a
    // surplus closing bracket must raise the same JsonReadError as a wrong structure, which lets a
    // caller catch a single type.
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"one bad template among good ones", samples::text(boost::json::array{a, broken, b})},
        {"an object instead of an array", text},
        {"an array of texts", R"(["A3mKw8Rt1"])"},
        {"an array holding null", "[" + text + ",null]"},
        {"a text", R"("[]")"},
        {"not JSON", "403 Forbidden"},
        {"trailing text", "[" + text + "]]"},
        {"empty", ""},
    };
    for (const auto& [label, file] : refused) {
        EXPECT_THROW(readConsentTemplates(file), JsonReadError) << label;
    }
}

TEST(SettingsWireTemplates, WritingListsEveryKeyAndReadsBack)
{
    boost::json::object object = samples::templateObject();
    // A lone text is used on purpose: it is written as a list with one element, so the file's form
    // changes while the record stays the same.
    object["dataCollectedList"] = "IP address";
    object["description"] = nullptr;
    const LegacyHashService read = readOne(object);
    const std::string written = writeConsentTemplates({read});
    // The keys are written in declaration order, and a description without a value appears as null
    // instead of being dropped.
    EXPECT_TRUE(written.starts_with(R"([{"description":null,"templateId":"B7qLx2Zp9","version":"1.2.0",)")) << written;
    EXPECT_NE(written.find(R"("dataCollectedList":["IP address"])"), std::string::npos);
    // This key was absent from the input. Its default is written out all the same.
    EXPECT_NE(written.find(R"("dataProcessor":"")"), std::string::npos);
    // The 28 keys are the twelve required ones, "dataProcessor", the four list keys that accept a
    // lone text, and the eleven others set in the row with the optional keys.
    EXPECT_EQ(boost::json::parse(written).as_array().at(0).as_object().size(), 28u);
    // Reading the written text gives an equal record, so defaults that are written out don't alter
    // it.
    EXPECT_EQ(readConsentTemplates(written), std::vector<LegacyHashService>{read});
}

TEST(SettingsWireReferences, ReferencesAndSubConsents)
{
    // Every key of a reference is required; description may be null.
    for (const char* key : {"description", "templateId", "version", "categorySlug", "defaultConsentStatus",
                            "isDeactivated", "isHidden", "subConsents"}) {
        boost::json::object settings = samples::settingsObject();
        // Index 0 is the sample's only reference. The settings object is built anew for each key,
        // so exactly one key is missing at a time.
        settings["consentTemplates"].as_array()[0].as_object().erase(key);
        EXPECT_EQ(failureOf([&] { readLegacySettings(samples::text(settings)); }), missing(key));
    }

    boost::json::object settings = samples::settingsObject();
    // This is a reference into the settings tree, so the changes made through it show up when the
    // settings are serialized. It stays valid only as long as the array that holds it isn't
    // replaced.
    boost::json::object& reference = settings["consentTemplates"].as_array()[0].as_object();
    reference["description"] = nullptr;
    // Sub-consents are looser than references: all three keys may be left out. The empty object
    // gives three empty texts, an explicit null gives a description without a value, and an
    // unknown key is skipped.
    reference["subConsents"] = boost::json::array{
        boost::json::object{},
        boost::json::object{{"description", nullptr}, {"templateId", "A3mKw8Rt1"}, {"version", "3.0.1"}},
        boost::json::object{{"templateId", "C1"}, {"unknown", 1}},
    };
    const LegacySettings read = readLegacySettings(samples::text(settings));
    const LegacyService& service = read.consentTemplates.at(0);
    EXPECT_EQ(service.description, std::nullopt);
    EXPECT_EQ(service.subConsents, (std::vector<LegacyBaseService>{
                                       {std::string(), "", ""},
                                       {std::nullopt, "A3mKw8Rt1", "3.0.1"},
                                       {std::string(), "C1", ""},
                                   }));

    for (const auto& bad : {boost::json::value(boost::json::object{{"templateId", nullptr}}),
                            boost::json::value(boost::json::object{{"version", 1}}), boost::json::value("A3mKw8Rt1")}) {
        // The list is replaced as a whole, so each bad element is tried alone: a null id, a
        // version that is a number, and a text where an object belongs.
        reference["subConsents"] = boost::json::array{bad};
        EXPECT_THROW(readLegacySettings(samples::text(settings)), JsonReadError) << samples::text(bad);
    }
}

TEST(SettingsWireReferences, TheCommonViewReadsEachRecordsOwnFields)
{
    // Not const, because its version is changed at the end, after a view of it has been made.
    LegacyService service{"s", "S1", "1", "c", false, false, false, {}};
    const LegacyBaseService subConsent{std::nullopt, "B1", "2"};
    LegacyHashService hashService;
    hashService.description = "h";
    hashService.templateId = "H1";
    hashService.version = "3";

    // Three unrelated record types are converted to the same view type. The records are named
    // variables declared before the table because the view reads from the record itself, which
    // must therefore outlive it.
    const std::vector<std::pair<LegacyBaseServiceInterface, std::vector<std::optional<std::string>>>> cases = {
        {service, {"s", "S1", "1"}},
        {subConsent, {std::nullopt, "B1", "2"}},
        {hashService, {"h", "H1", "3"}},
    };
    for (const auto& [view, expected] : cases) {
        EXPECT_EQ(view.description(), expected[0]);
        // Id and version are dereferenced, so those two columns need a value in every row; only
        // the description may be empty.
        EXPECT_EQ(view.templateId(), *expected[1]);
        EXPECT_EQ(view.version(), *expected[2]);
    }
    // The view reads the record as it is now.
    const LegacyBaseServiceInterface view = service;
    // The change is made after the view was created. The view must return "1.1" and not the "1"
    // from its creation, which rules out a view that keeps copies.
    service.version = "1.1";
    EXPECT_EQ(view.version(), "1.1");
}

}  // namespace
}  // namespace vardenix::services::settings
