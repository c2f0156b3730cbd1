/*
 * Checks how settings documents are read from and written to JSON text by starting from one valid
 * sample and changing it a little per case. A mutation edits a fresh sample object, the object is
 * turned into text, and the reader's result or its JsonReadError is compared with what the case
 * expects. Refusals and accepted values are kept in tables of labelled cases, while key order,
 * malformed text and writing are tested separately. Expectations about untouched fields depend on
 * the sample's values, which the first test pins down, so a change to the sample can affect the
 * later tests too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "services/settings/LegacySettings.h"
#include "tests/services/settings/SettingsWireSamples.h"

namespace vardenix::services::settings {
namespace {

using modules::records::JsonReadError;
using Mutation = std::function<void(boost::json::object&)>;

// Returns a reference into the tree, so erasing or assigning through it changes the document
// itself, and calls can be nested, as in at(at(d, "customization"), "font"). It throws if the key
// is absent or its value is no object, so a case that names a wrong block fails instead of testing
// nothing.
boost::json::object& at(boost::json::object& object, const char* key)
{
    return object.at(key).as_object();
}

// The result is compared with the whole failure text, so this wording is part of what the tests
// fix. It has no room for a path: a category without isHidden is reported as 'isHidden' alone,
// with neither the list nor the index.
std::string missing(const std::string& key)
{
    return "Field '" + key + "' is required, but it was missing";
}

// Reads the sample document after `mutate`; returns the failure text, or
// nullopt when the document was read.
std::optional<std::string> readFailure(const Mutation& mutate)
{
    // The mutation works on a local object, so one case can't leave changes behind for the next.
    boost::json::object document = samples::settingsObject();
    mutate(document);
    try {
        // The settings are dropped because only refusal matters here. JsonReadError is the one
        // type caught below, so any other exception, including one thrown by a mutation, is not
        // mistaken for a refusal and fails the test.
        readLegacySettings(samples::text(document));
        return std::nullopt;
    } catch (const JsonReadError& error) {
        return std::string(error.what());
    }
}

// Counterpart of readFailure for documents that must be accepted: it catches nothing, so a refusal
// escapes as an exception and fails the calling test. With a mutation that does nothing it also
// supplies the reference value that later tests compare against.
LegacySettings readMutated(const Mutation& mutate)
{
    boost::json::object document = samples::settingsObject();
    mutate(document);
    return readLegacySettings(samples::text(document));
}

TEST(SettingsWireDocument, TheSampleReadsCompletely)
{
    const LegacySettings settings = readMutated([](auto&) {});
    EXPECT_EQ(settings.showInitialViewForVersionChange, std::vector<std::string>{"major"});
    // The braces follow the fields darken and target: darken is 1 and target is a list holding the
    // single number 1.
    EXPECT_EQ(settings.backgroundOverlay, (std::vector<LegacyBackgroundOverlay>{{1, {1}}}));
    EXPECT_EQ(settings.bannerMobileDescription, "short");
    EXPECT_EQ(settings.categories, (std::vector<LegacyCategory>{{"marketing", "d", false, false, "Marketing"}}));
    ASSERT_EQ(settings.consentTemplates.size(), 1u);
    EXPECT_EQ(settings.consentTemplates[0],
              (LegacyService{"ref", "B7qLx2Zp9", "1.2.0", "marketing", false, false, false, {}}));
    EXPECT_EQ(settings.dataExchangeOnPage, (std::vector<LegacyDataExchangeSetting>{{{"dl"}, 1}}));
    // `explicit` is a C++ keyword, so the field carries a trailing underscore while the JSON key
    // does not. Label texts such as "L:explicit" repeat their own key, which makes a field filled
    // from the wrong key show up as a mismatch.
    EXPECT_EQ(settings.labels.explicit_, "L:explicit");
    EXPECT_EQ(settings.labels.transferToThirdCountries, "L:transferToThirdCountries");
    EXPECT_EQ(settings.customization,
              (LegacyCustomization{LegacyCustomizationColor{"#0045A5"}, LegacyCustomizationFont{"Inter", 16},
                                   "https://pub.example/logo.png"}));
    EXPECT_EQ(settings.tcf2.scope, TCF_SCOPE::SERVICE);
    EXPECT_EQ(settings.tcf2.selectedVendorIds, (std::vector<std::int32_t>{8, 10}));
    EXPECT_EQ(settings.tcf2.cmpId, 12);
    EXPECT_EQ(settings.tcf2.togglesSpecialFeaturesToggleOn, "T:togglesSpecialFeaturesToggleOn");
    // The key is required, as the next test shows by erasing it, so nullopt here means that the
    // sample holds an explicit null.
    EXPECT_EQ(settings.moreInfoButtonUrl, std::nullopt);
    EXPECT_EQ(settings.privacyPolicyUrl, "https://pub.example/privacy");
    EXPECT_EQ(settings.settingsId, "S1");
    EXPECT_EQ(settings.version, "1.0.0");
}

TEST(SettingsWireDocument, RefusedDocumentsNameTheKeyAtFault)
{
    // Each row must make the reader fail, and the message ties that failure to the intended key.
    // Without it, a row could pass because of an unrelated error elsewhere in the document.
    struct Case {
        const char* label;
        Mutation mutate;
        // The exact failure text for a missing key; otherwise a part of it.
        std::string message;
        // When false, the message is only the key in single quotes and is searched for inside the
        // failure text, which leaves the rest of the wording for nulls, types and ranges open.
        bool exact;
    };
    // The returned lambda keeps just the pointer, so the key has to outlive the table. The string
    // literals passed below do.
    const auto erase = [](const char* key) { return [key](boost::json::object& d) { d.erase(key); }; };
    // The value is copied into the lambda and copied again on assignment. Assigning through d[key]
    // replaces an existing value and would add the key if it were absent.
    const auto set = [](const char* key, boost::json::value value) {
        return [key, value](boost::json::object& d) { d[key] = value; };
    };
    // The integer rows sit just outside the 32-bit range: 2147483648 is one above the maximum and
    // -2147483649 one below the minimum. The limits themselves are accepted in the next test. The
    // row with 1.0 stores a double, which Boost.JSON writes with an exponent, so it doesn't turn
    // into the integer 1 on its way through the text.
    const std::vector<Case> cases = {
        // Missing keys: the first missing one in declaration order is named.
        {"labels and version missing",
         [](auto& d) {
             // Erased in the opposite order to the expected report: version goes first, yet labels
             // must be named because it is declared earlier. A reader that reported the last
             // missing key would fail here.
             d.erase("version");
             d.erase("labels");
         },
         missing("labels"), true},
        {"first and last missing",
         [](auto& d) {
             // These are the two ends of the declaration order, so the reader must name the first
             // key even though the last one is missing as well.
             d.erase("version");
             d.erase("showInitialViewForVersionChange");
         },
         missing("showInitialViewForVersionChange"), true},
        {"nullable but required: bannerMobileDescription", erase("bannerMobileDescription"),
         missing("bannerMobileDescription"), true},
        {"nullable but required: moreInfoButtonUrl", erase("moreInfoButtonUrl"), missing("moreInfoButtonUrl"), true},
        {"nullable but required: partnerPoweredByUrl", erase("partnerPoweredByUrl"), missing("partnerPoweredByUrl"),
         true},
        {"nullable but required: privacyPolicyUrl", erase("privacyPolicyUrl"), missing("privacyPolicyUrl"), true},
        {"tcf2 is required with TCF off", erase("tcf2"), missing("tcf2"), true},
        {"btnMoreInfoActionSelection is required", erase("btnMoreInfoActionSelection"),
         missing("btnMoreInfoActionSelection"), true},
        {"a key in another letter case is another key",
         [](auto& d) {
             d["SettingsId"] = d["settingsId"];
             d.erase("settingsId");
         },
         missing("settingsId"), true},
        {"category without isHidden", [](auto& d) { d["categories"].as_array()[0].as_object().erase("isHidden"); },
         missing("isHidden"), true},
        {"overlay entry without target",
         [](auto& d) { d["backgroundOverlay"].as_array()[0].as_object().erase("target"); }, missing("target"), true},
        {"data-exchange entry without type",
         [](auto& d) { d["dataExchangeOnPage"].as_array()[0].as_object().erase("type"); }, missing("type"), true},
        {"reference without isDeactivated",
         [](auto& d) { d["consentTemplates"].as_array()[0].as_object().erase("isDeactivated"); },
         missing("isDeactivated"), true},
        {"reference without description",
         [](auto& d) { d["consentTemplates"].as_array()[0].as_object().erase("description"); }, missing("description"),
         true},
        {"labels without a key nothing reads", [](auto& d) { at(d, "labels").erase("poweredBy"); },
         missing("poweredBy"), true},
        {"labels without accepted", [](auto& d) { at(d, "labels").erase("accepted"); }, missing("accepted"), true},
        {"labels without a nullable key", [](auto& d) { at(d, "labels").erase("firstLayerTitle"); },
         missing("firstLayerTitle"), true},
        {"labels without two keys",
         [](auto& d) {
             // The same rule inside a nested block: both keys are gone and the report must name
             // copy, although transferToThirdCountries was erased first.
             at(d, "labels").erase("transferToThirdCountries");
             at(d, "labels").erase("copy");
         },
         missing("copy"), true},
        {"customization without logoUrl", [](auto& d) { at(d, "customization").erase("logoUrl"); }, missing("logoUrl"),
         true},
        {"color without primary", [](auto& d) { at(at(d, "customization"), "color").erase("primary"); },
         missing("primary"), true},
        {"font without size", [](auto& d) { at(at(d, "customization"), "font").erase("size"); }, missing("size"), true},
        {"tcf2 without cmpId", [](auto& d) { at(d, "tcf2").erase("cmpId"); }, missing("cmpId"), true},
        {"tcf2 without consensuDomain", [](auto& d) { at(d, "tcf2").erase("consensuDomain"); },
         missing("consensuDomain"), true},
        {"tcf2 without scope", [](auto& d) { at(d, "tcf2").erase("scope"); }, missing("scope"), true},

        // Null where the key is not nullable.
        {"bannerMessage null", set("bannerMessage", nullptr), "'bannerMessage'", false},
        {"language null", set("language", nullptr), "'language'", false},
        {"settingsId null", set("settingsId", nullptr), "'settingsId'", false},
        {"version null", set("version", nullptr), "'version'", false},
        {"a flag null", set("displayOnlyForEU", nullptr), "'displayOnlyForEU'", false},
        {"the integer null", set("btnMoreInfoActionSelection", nullptr), "'btnMoreInfoActionSelection'", false},
        {"a list null", set("categories", nullptr), "'categories'", false},
        {"labels null", set("labels", nullptr), "'labels'", false},
        {"customization null", set("customization", nullptr), "'customization'", false},
        {"tcf2 null", set("tcf2", nullptr), "'tcf2'", false},
        {"a null list element", set("languagesAvailable", boost::json::array{"en", nullptr}), "'languagesAvailable'",
         false},
        {"labels accepted null", [](auto& d) { at(d, "labels")["accepted"] = nullptr; }, "'accepted'", false},
        {"color primary null", [](auto& d) { at(at(d, "customization"), "color")["primary"] = nullptr; }, "'primary'",
         false},
        {"reference templateId null",
         [](auto& d) { d["consentTemplates"].as_array()[0].as_object()["templateId"] = nullptr; }, "'templateId'",
         false},

        // Values of another type.
        {"a number for a text", set("bannerMessage", 5), "'bannerMessage'", false},
        {"a quoted flag", set("tcf2Enabled", "true"), "'tcf2Enabled'", false},
        {"a number for a flag", set("tcf2Enabled", 1), "'tcf2Enabled'", false},
        {"an object for a list", set("categories", boost::json::object{}), "'categories'", false},
        {"a lone text for a list that takes none", set("languagesAvailable", "en"), "'languagesAvailable'", false},
        {"a lone object for a list of records",
         set("backgroundOverlay", boost::json::object{{"darken", 1}, {"target", {1}}}), "'backgroundOverlay'", false},
        {"a number for a label text", [](auto& d) { at(d, "labels")["accepted"] = 1; }, "'accepted'", false},
        {"a text for color", [](auto& d) { at(d, "customization")["color"] = "#fff"; }, "'color'", false},
        {"a number for logoUrl", [](auto& d) { at(d, "customization")["logoUrl"] = 3; }, "'logoUrl'", false},

        // Integers: whole JSON numbers within 32 bits; quoted digits only for the font size.
        {"int32 overflow", set("btnMoreInfoActionSelection", 2147483648LL), "'btnMoreInfoActionSelection'", false},
        {"int32 underflow", set("btnMoreInfoActionSelection", -2147483649LL), "'btnMoreInfoActionSelection'", false},
        {"a fraction", set("btnMoreInfoActionSelection", 1.5), "'btnMoreInfoActionSelection'", false},
        {"a whole number with a fraction part", set("btnMoreInfoActionSelection", 1.0), "'btnMoreInfoActionSelection'",
         false},
        {"quoted digits outside the font size", set("btnMoreInfoActionSelection", "3"), "'btnMoreInfoActionSelection'",
         false},
        {"an overlay target beyond 32 bits",
         [](auto& d) {
             // 4294967297 is 2^32 + 1, so cutting it to 32 bits would give 1, an ordinary-looking
             // target. The row therefore fails if the reader narrows the number without a range
             // check. The leading 1 is valid, which means that elements after the first must be
             // checked too.
             d["backgroundOverlay"].as_array()[0].as_object()["target"] = {1, 4294967297LL};
         },
         "'target'", false},
        {"a vendor id beyond 32 bits",
         [](auto& d) {
             // This is the largest signed 64-bit number, so it is still a whole number to the JSON
             // parser and has to be refused by the 32-bit limit. Plain truncation would turn it
             // into -1.
             at(d, "tcf2")["selectedVendorIds"] = {1, 9223372036854775807LL};
         },
         "'selectedVendorIds'", false},
        {"font size quoted beyond 32 bits", [](auto& d) { at(at(d, "customization"), "font")["size"] = "2147483648"; },
         "'size'", false},
        {"font size quoted with a fraction", [](auto& d) { at(at(d, "customization"), "font")["size"] = "14.0"; },
         "'size'", false},
        {"font size quoted with blanks", [](auto& d) { at(at(d, "customization"), "font")["size"] = " 14"; }, "'size'",
         false},
        {"font size as a word", [](auto& d) { at(at(d, "customization"), "font")["size"] = "large"; }, "'size'", false},
        {"font size null", [](auto& d) { at(at(d, "customization"), "font")["size"] = nullptr; }, "'size'", false},

        // The scope is matched exactly.
        {"scope in lower case", [](auto& d) { at(d, "tcf2")["scope"] = "service"; }, "'scope'", false},
        {"scope in mixed case", [](auto& d) { at(d, "tcf2")["scope"] = "Global"; }, "'scope'", false},
        {"scope unknown", [](auto& d) { at(d, "tcf2")["scope"] = "PUBLISHER"; }, "'scope'", false},
        {"scope as ordinal", [](auto& d) { at(d, "tcf2")["scope"] = 0; }, "'scope'", false},
    };
    for (const auto& c : cases) {
        const auto failure = readFailure(c.mutate);
        // Stops the whole test at the first document that was wrongly accepted, because the checks
        // below dereference the optional. The later mismatches use EXPECT, so the remaining rows
        // still run after one of those.
        ASSERT_TRUE(failure.has_value()) << c.label;
        if (c.exact) {
            EXPECT_EQ(*failure, c.message) << c.label;
        } else {
            EXPECT_NE(failure->find(c.message), std::string::npos) << c.label << ": " << *failure;
        }
    }
}

TEST(SettingsWireDocument, AcceptedValuesAndTheirReadings)
{
    // Rows labelled as absent or without a key change nothing and so rely on the sample leaving
    // that key out. Absence and null are separate inputs: for imprintUrl a missing key reads as
    // the empty text and null as nullopt, whereas for cookiePolicyURL and appLayerNoteResurface
    // both read as nullopt.
    struct Case {
        const char* label;
        Mutation mutate;
        // Receives the settings read from the mutated document. The checks don't print the label
        // themselves; the loop at the end attaches it.
        std::function<void(const LegacySettings&)> check;
    };
    const std::vector<Case> cases = {
        {"imprintUrl absent is the empty text", [](auto&) {},
         [](const LegacySettings& s) { EXPECT_EQ(s.imprintUrl, std::optional<std::string>("")); }},
        {"imprintUrl null stays null", [](auto& d) { d["imprintUrl"] = nullptr; },
         [](const LegacySettings& s) { EXPECT_EQ(s.imprintUrl, std::nullopt); }},
        {"imprintUrl given", [](auto& d) { d["imprintUrl"] = "https://pub.example/imprint"; },
         [](const LegacySettings& s) { EXPECT_EQ(s.imprintUrl, "https://pub.example/imprint"); }},
        {"cookiePolicyURL absent is null", [](auto&) {},
         [](const LegacySettings& s) { EXPECT_EQ(s.cookiePolicyURL, std::nullopt); }},
        {"cookiePolicyURL null", [](auto& d) { d["cookiePolicyURL"] = nullptr; },
         [](const LegacySettings& s) { EXPECT_EQ(s.cookiePolicyURL, std::nullopt); }},
        {"cookiePolicyURL given", [](auto& d) { d["cookiePolicyURL"] = "https://pub.example/cookies"; },
         [](const LegacySettings& s) { EXPECT_EQ(s.cookiePolicyURL, "https://pub.example/cookies"); }},
        {"a cookie-policy key in other letter case is skipped",
         [](auto& d) { d["cookiePolicyUrl"] = "https://x.example"; },
         [](const LegacySettings& s) { EXPECT_EQ(s.cookiePolicyURL, std::nullopt); }},
        {"the nullable required keys hold null",
         [](auto& d) {
             // Null is a legal value for these keys even though leaving them out is refused in the
             // previous test.
             d["bannerMobileDescription"] = nullptr;
             d["privacyPolicyUrl"] = nullptr;
             d["partnerPoweredByUrl"] = "https://partner.example";
         },
         [](const LegacySettings& s) {
             EXPECT_EQ(s.bannerMobileDescription, std::nullopt);
             EXPECT_EQ(s.privacyPolicyUrl, std::nullopt);
             // The mutation doesn't touch this key; the null comes from the sample.
             EXPECT_EQ(s.moreInfoButtonUrl, std::nullopt);
             EXPECT_EQ(s.partnerPoweredByUrl, "https://partner.example");
         }},
        {"unknown keys are skipped at every depth",
         [](auto& d) {
             // The extra keys sit in the root, in nested blocks and in list entries, and their
             // values include a list, an object, a number and a null, so skipping can't depend on
             // place or type. The check compares the complete settings with those of the plain
             // sample, which also shows that no extra value leaked into a known field.
             d["editableLanguages"] = {"en"};
             d["futureBlock"] = boost::json::object{{"x", {1, 2}}};
             at(d, "labels")["btnNew"] = 5;
             at(d, "tcf2")["vendorToggles"] = nullptr;
             at(at(d, "customization"), "font")["weight"] = "bold";
             d["categories"].as_array()[0].as_object()["isNew"] = true;
             d["consentTemplates"].as_array()[0].as_object()["isAutoUpdateAllowed"] = true;
         },
         [](const LegacySettings& s) { EXPECT_EQ(s, readMutated([](auto&) {})); }},
        {"empty lists everywhere",
         [](auto& d) {
             // An empty list counts as a value: the key is present, so it is neither missing nor
             // null, and the read must succeed.
             for (const char* key : {"showInitialViewForVersionChange", "backgroundOverlay", "categories",
                                     "consentTemplates", "dataExchangeOnPage", "languagesAvailable"}) {
                 d[key] = boost::json::array{};
             }
             at(d, "tcf2")["selectedVendorIds"] = boost::json::array{};
             at(d, "tcf2")["selectedStacks"] = boost::json::array{};
         },
         [](const LegacySettings& s) {
             EXPECT_TRUE(s.categories.empty());
             EXPECT_TRUE(s.consentTemplates.empty());
             EXPECT_TRUE(s.languagesAvailable.empty());
             EXPECT_TRUE(s.tcf2.selectedVendorIds.empty());
             EXPECT_TRUE(s.tcf2.selectedStacks.empty());
         }},
        {"codes and words are kept as read",
         [](auto& d) {
             // Numbers and words are not matched against a known set, in contrast to the tcf2
             // scope. The -7 must survive, the targets 3, 1, 99 must stay unsorted, "MAJOR" must
             // keep its letter case and the empty word must not be dropped. The darken and type
             // values are the exact 32-bit limits.
             d["btnMoreInfoActionSelection"] = -7;
             d["backgroundOverlay"] =
                 boost::json::array{boost::json::object{{"darken", -2147483648LL}, {"target", {3, 1, 99}}}};
             d["dataExchangeOnPage"] =
                 boost::json::array{boost::json::object{{"names", boost::json::array{}}, {"type", 2147483647}}};
             d["showInitialViewForVersionChange"] = {"MAJOR", "sometimes", ""};
         },
         [](const LegacySettings& s) {
             EXPECT_EQ(s.btnMoreInfoActionSelection, -7);
             // The literal 2147483648 doesn't fit a 32-bit int, so the minimum is written as a
             // subtraction that stays within int.
             EXPECT_EQ(s.backgroundOverlay, (std::vector<LegacyBackgroundOverlay>{{-2147483647 - 1, {3, 1, 99}}}));
             EXPECT_EQ(s.dataExchangeOnPage, (std::vector<LegacyDataExchangeSetting>{{{}, 2147483647}}));
             EXPECT_EQ(s.showInitialViewForVersionChange, (std::vector<std::string>{"MAJOR", "sometimes", ""}));
         }},
        {"font size as quoted digits", [](auto& d) { at(at(d, "customization"), "font")["size"] = "14"; },
         [](const LegacySettings& s) { EXPECT_EQ(s.customization.font->size, 14); }},
        {"font size negative quoted digits", [](auto& d) { at(at(d, "customization"), "font")["size"] = "-3"; },
         [](const LegacySettings& s) { EXPECT_EQ(s.customization.font->size, -3); }},
        {"font with an empty family",
         [](auto& d) {
             // An empty family and a size of 0 still make a font that is present. The reader must
             // not treat such values as if the font were null.
             at(d, "customization")["font"] = boost::json::object{{"family", ""}, {"size", 0}};
         },
         [](const LegacySettings& s) {
             EXPECT_EQ(s.customization.font, (LegacyCustomizationFont{"", 0}));
         }},
        {"customization entirely null",
         [](auto& d) {
             // The three keys have to be there with null values, since a customization without
             // logoUrl is refused, and so is a null in place of the whole block. The result equals
             // a default-constructed LegacyCustomization, so its members start out empty.
             d["customization"] = boost::json::object{{"color", nullptr}, {"font", nullptr}, {"logoUrl", nullptr}};
         },
         [](const LegacySettings& s) { EXPECT_EQ(s.customization, (LegacyCustomization{})); }},
        {"the two nullable labels",
         [](auto& d) {
             // Null is allowed for these labels but not for accepted, which the previous test
             // refuses when null. The check on accepted confirms that the neighbouring text is
             // still read.
             at(d, "labels")["btnBannerReadMore"] = nullptr;
             at(d, "labels")["firstLayerTitle"] = nullptr;
         },
         [](const LegacySettings& s) {
             EXPECT_EQ(s.labels.btnBannerReadMore, std::nullopt);
             EXPECT_EQ(s.labels.firstLayerTitle, std::nullopt);
             EXPECT_EQ(s.labels.accepted, "L:accepted");
         }},
        {"tcf2 without appLayerNoteResurface", [](auto&) {},
         [](const LegacySettings& s) { EXPECT_EQ(s.tcf2.appLayerNoteResurface, std::nullopt); }},
        {"tcf2 with appLayerNoteResurface null", [](auto& d) { at(d, "tcf2")["appLayerNoteResurface"] = nullptr; },
         [](const LegacySettings& s) { EXPECT_EQ(s.tcf2, readMutated([](auto&) {}).tcf2); }},
        {"tcf2 with appLayerNoteResurface", [](auto& d) { at(d, "tcf2")["appLayerNoteResurface"] = "again"; },
         [](const LegacySettings& s) { EXPECT_EQ(s.tcf2.appLayerNoteResurface, "again"); }},
        {"tcf2 nullable keys null",
         [](auto& d) {
             // Nulling cmpId and consensuDomain is accepted while erasing either is refused, so in
             // tcf2 too a nullable key may still be required.
             for (const char* key :
                  {"cmpId", "cmpVersion", "consensuDomain", "consensuScriptPath", "firstLayerAdditionalInfo"}) {
                 at(d, "tcf2")[key] = nullptr;
             }
             // The sample has SERVICE, so this covers reading the other scope value used in these
             // tests.
             at(d, "tcf2")["scope"] = "GLOBAL";
         },
         [](const LegacySettings& s) {
             EXPECT_EQ(s.tcf2.cmpId, std::nullopt);
             EXPECT_EQ(s.tcf2.cmpVersion, std::nullopt);
             EXPECT_EQ(s.tcf2.consensuDomain, std::nullopt);
             EXPECT_EQ(s.tcf2.consensuScriptPath, std::nullopt);
             EXPECT_EQ(s.tcf2.firstLayerAdditionalInfo, std::nullopt);
             EXPECT_EQ(s.tcf2.scope, TCF_SCOPE::GLOBAL);
         }},
    };
    for (const auto& c : cases) {
        // Adds the label to failures raised inside the check. A refused document is different:
        // readMutated lets its exception out, which ends the loop and the test.
        SCOPED_TRACE(c.label);
        c.check(readMutated(c.mutate));
    }
}

TEST(SettingsWireDocument, KeysInAnyOrderAndTheLastOfARepeatedKeyWins)
{
    const std::string base = samples::text(samples::settingsObject());
    // Built as text because a boost::json::object can't hold the same key twice. The sample's
    // closing brace is cut off and more members are appended, so version appears as 1.0.0, 2.0.0
    // and 3.0.0. The middle labels block would be refused if it were read, having a number for
    // accepted and no other key, so the read succeeds only if a later duplicate replaces an
    // earlier one before its content is checked.
    const std::string repeated = base.substr(0, base.size() - 1) +
                                 R"(,"version":"2.0.0","labels":{"accepted":1},"labels":)" +
                                 samples::text(samples::labelsObject()) + R"(,"version":"3.0.0"})";
    EXPECT_EQ(readLegacySettings(repeated).version, "3.0.0");

    // The labels block and the root object with their keys reversed.
    boost::json::object document = samples::settingsObject();
    // Reverses one level only; nested values are copied with their own order unchanged. It works
    // because Boost.JSON objects keep insertion order until something is erased, and the text
    // follows that order.
    const auto reversed = [](const boost::json::object& object) {
        boost::json::object out;
        // The iterator starts past the last member, so it must be stepped back before it is used.
        // An empty object skips the loop.
        for (auto it = object.end(); it != object.begin();) {
            --it;
            out[it->key()] = it->value();
        }
        return out;
    };
    // Has to happen before the root is reversed, because that call copies the labels block as it
    // stands. The reversed block is complete before the assignment replaces its source.
    document["labels"] = reversed(document["labels"].as_object());
    EXPECT_EQ(readLegacySettings(samples::text(reversed(document))), readMutated([](auto&) {}));
}

TEST(SettingsWireDocument, TextThatIsNoSettingsDocumentIsRefused)
{
    // Several bad texts are cut from this valid one so that each has a single defect: dropping the
    // last character removes the closing brace, after which ",}" gives a trailing comma. The byte
    // 0xFF can't occur in UTF-8, so that row is refused for its encoding and not for the unknown
    // key x.
    const std::string valid = samples::text(samples::settingsObject());
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not JSON", "<html>403 Forbidden</html>"},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"trailing text", valid + " x"},
        {"two documents", valid + valid},
        {"an array", "[" + valid + "]"},
        {"a text", "\"settings\""},
        {"null", "null"},
        {"a comment", "/* c */" + valid},
        {"a trailing comma", valid.substr(0, valid.size() - 1) + ",}"},
        {"invalid UTF-8 in a text", valid.substr(0, valid.size() - 1) + ",\"x\":\"\xFF\"}"},
    };
    for (const auto& [label, text] : cases) {
        // Syntax errors and a wrong root type must both surface as JsonReadError, so callers have
        // one type to catch. EXPECT lets the remaining texts run after a mismatch.
        EXPECT_THROW(readLegacySettings(text), JsonReadError) << label;
    }
    // Trailing whitespace is no trailing text.
    EXPECT_NO_THROW(readLegacySettings(valid + " \n"));
}

TEST(SettingsWireDocument, WritesEveryKeyInDeclarationOrderAndReadsBack)
{
    // GLOBAL differs from the sample's SERVICE, so a writer that put out a fixed scope would be
    // noticed.
    LegacySettings settings = readMutated([](auto& d) { at(d, "tcf2")["scope"] = "GLOBAL"; });
    // These three values were not given in the document but filled in by the reader. The text
    // searches below depend on them, so the test stops here if they differ.
    ASSERT_EQ(settings.imprintUrl, std::optional<std::string>(""));
    ASSERT_EQ(settings.cookiePolicyURL, std::nullopt);
    ASSERT_EQ(settings.tcf2.appLayerNoteResurface, std::nullopt);

    const std::string written = writeLegacySettings(settings);
    // The sample holds no blank in any text, so any blank would be layout.
    EXPECT_EQ(written.find_first_of(" \n\t"), std::string::npos);
    // Parsed with Boost.JSON directly, so the key order is checked without relying on the settings
    // reader. Iteration over the object yields the members in the order of the text.
    const boost::json::value parsed = boost::json::parse(written);
    std::vector<std::string> keys;
    for (const auto& member : parsed.as_object()) {
        keys.emplace_back(member.key());
    }
    // The same order decides which missing key the reader names first: labels stands before
    // version here, as in the refusal table. A new root field needs its key at the matching place
    // in this list.
    EXPECT_EQ(keys, (std::vector<std::string>{"showInitialViewForVersionChange",
                                              "backgroundOverlay",
                                              "bannerMessage",
                                              "bannerMobileDescription",
                                              "bannerMobileDescriptionIsActive",
                                              "btnDenyIsVisible",
                                              "btnMoreInfoActionSelection",
                                              "btnMoreInfoIsVisible",
                                              "categories",
                                              "consentTemplates",
                                              "dataExchangeOnPage",
                                              "displayOnlyForEU",
                                              "enablePoweredBy",
                                              "imprintUrl",
                                              "labels",
                                              "language",
                                              "languagesAvailable",
                                              "moreInfoButtonUrl",
                                              "partnerPoweredByUrl",
                                              "privacyButtonIsVisible",
                                              "privacyPolicyUrl",
                                              "settingsId",
                                              "showLanguageDropdown",
                                              "cookiePolicyURL",
                                              "customization",
                                              "tcf2",
                                              "tcf2Enabled",
                                              "version"}));
    // Filled-in values are written out like given ones: the empty text appears as "" and an empty
    // optional as null, and neither key is left out.
    EXPECT_NE(written.find(R"("imprintUrl":"")"), std::string::npos);
    EXPECT_NE(written.find(R"("cookiePolicyURL":null)"), std::string::npos);
    // Also fixes the start of the nested block, with appLayerNoteResurface directly followed by
    // buttonsAcceptAllLabel.
    EXPECT_NE(written.find(R"("tcf2":{"appLayerNoteResurface":null,"buttonsAcceptAllLabel":)"), std::string::npos);
    EXPECT_NE(written.find(R"("scope":"GLOBAL")"), std::string::npos);
    EXPECT_NE(written.find(R"("explicit":"L:explicit")"), std::string::npos);
    // The counts include keys whose value is null, so they show that no key is dropped in the two
    // large blocks. Adding a field to either one means raising its number.
    EXPECT_EQ(parsed.at("labels").as_object().size(), 47u);
    EXPECT_EQ(parsed.at("tcf2").as_object().size(), 35u);

    EXPECT_EQ(readLegacySettings(written), settings);
    // The round trip works only if the writer puts out an explicit null: were the key omitted, the
    // reader would fill in the empty text and the comparison would fail.
    settings.imprintUrl = std::nullopt;
    // Together with the line above, this flips both optional URLs from their state in the first
    // round trip, so each is written once with a text and once as null.
    settings.cookiePolicyURL = "https://pub.example/cookies";
    // With its members empty, the customization must still be written with its keys, because the
    // reader refuses a block that lacks logoUrl.
    settings.customization = LegacyCustomization{};
    EXPECT_EQ(readLegacySettings(writeLegacySettings(settings)), settings);
}

}  // namespace
}  // namespace vardenix::services::settings
