/*
 * Checks how a settings document becomes the list of services to request, and how that list and
 * several ids are hashed. Templates and their sub-consents are flattened into entries of id,
 * language and version, duplicates are dropped, and the rest is sorted by id before it is written
 * as JSON and hashed. Deactivated templates are taken out in a separate step that runs before the
 * mapping. The small builders at the top make documents in which just the fields that matter here
 * vary.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "platform/foundation/Random.h"
#include "services/settings/ServicesRequest.h"

namespace vardenix::services::settings {
namespace {

using Entries = std::vector<ServiceHashArrayObject>;

// The values are given by position, so a member added to or moved in LegacyService has to be
// matched here. Callers vary the id, the version, the sub-consents and the deactivated flag; the
// rest is the same for all references.
LegacyService reference(std::string templateId, std::string version, std::vector<LegacyBaseService> subConsents = {},
                        bool deactivated = false)
{
    return LegacyService{"d",   std::move(templateId), std::move(version), "c", false, deactivated,
                         false, std::move(subConsents)};
}

LegacyBaseService sub(std::string templateId, std::string version)
{
    return LegacyBaseService{std::string(), std::move(templateId), std::move(version)};
}

LegacySettings document(std::string language, std::vector<LegacyService> references)
{
    LegacySettings settings;
    settings.language = std::move(language);
    settings.consentTemplates = std::move(references);
    return settings;
}

// Upper-case hex digits fail as well, so this checks the spelling of a digest and not just its
// length.
bool isLowerHex64(const std::string& text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(ServicesRequest, WorkedExampleAndEmptyListHashes)
{
    // The document names B7qLx2Zp9 first and A3mKw8Rt1 twice, once as a sub-consent and once as a
    // template. The two mentions share one version, so they collapse into one entry, and sorting
    // puts A3mKw8Rt1 in front.
    const LegacySettings settings =
        document("en", {reference("B7qLx2Zp9", "1.2.0", {sub("A3mKw8Rt1", "3.0.1")}), reference("A3mKw8Rt1", "3.0.1")});
    const Entries entries = mapServicesHashArray(settings);
    EXPECT_EQ(entries, (Entries{{"A3mKw8Rt1", "en", "3.0.1"}, {"B7qLx2Zp9", "en", "1.2.0"}}));
    const std::string text = modules::records::toJson(entries);
    EXPECT_EQ(text, R"([{"id":"A3mKw8Rt1","language":"en","version":"3.0.1"},)"
                    R"({"id":"B7qLx2Zp9","language":"en","version":"1.2.0"}])");
    // Both objects take 52 characters; with one comma and two brackets that makes 2 * 52 + 1 + 2 =
    // 107. The digest below covers this exact text, so a space or a different key order would
    // change it.
    EXPECT_EQ(text.size(), 107u);
    EXPECT_EQ(createServicesJsonHash(entries), "35705e79be235c020f36e2ada9b4517ea13b3951014285164880a969b3a887f3");

    EXPECT_TRUE(mapServicesHashArray(document("en", {})).empty());
    // An empty list is hashed as the two characters [], not as empty text.
    EXPECT_EQ(createServicesJsonHash({}), "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
}

TEST(ServicesRequest, ListIsDedupedAndStablySortedById)
{
    // Static, so the lambdas in the table can use it without a capture. Over 24 entries the
    // pattern repeats four times, giving A 4, B 8 and K 12 entries.
    static constexpr const char* REPEATED_IDS[] = {"K", "B", "K", "A", "B", "K"};
    struct Case {
        const char* label;
        LegacySettings settings;
        Entries expected;
    };
    // Two entries are duplicates when both id and version agree. In the template-first row the
    // document yields K 2.0, A 1, K 1.0 and K 2.0 again; the last is dropped, and sorting by id
    // alone moves A to the front while K 2.0 stays ahead of K 1.0.
    const std::vector<Case> cases = {
        {"a sub-consent that is also a template in the same version is listed once",
         document("de", {reference("X", "1", {sub("Y", "2")}), reference("Y", "2")}),
         {{"X", "de", "1"}, {"Y", "de", "2"}}},
        {"one id in two versions keeps the order first met (template first)",
         document("en", {reference("K", "2.0"), reference("A", "1", {sub("K", "1.0"), sub("K", "2.0")})}),
         {{"A", "en", "1"}, {"K", "en", "2.0"}, {"K", "en", "1.0"}}},
        {"one id in two versions keeps the order first met (sub-consent first)",
         document("en", {reference("A", "1", {sub("K", "1.0")}), reference("K", "2.0"), reference("K", "1.0")}),
         {{"A", "en", "1"}, {"K", "en", "1.0"}, {"K", "en", "2.0"}}},
        {"a repeated template with its sub-consents is listed once",
         document("en", {reference("M", "1", {sub("S", "1")}), reference("M", "1", {sub("S", "1")})}),
         {{"M", "en", "1"}, {"S", "en", "1"}}},
        {"ids compare by character code: upper case before lower case, a prefix first",
         document("en", {reference("b", "1"), reference("abc", "1"), reference("B", "1"), reference("ab", "1"),
                         reference("a", "1"), reference("_", "1"), reference("9", "1")}),
         {{"9", "en", "1"},
          {"B", "en", "1"},
          {"_", "en", "1"},
          {"a", "en", "1"},
          {"ab", "en", "1"},
          {"abc", "en", "1"},
          {"b", "en", "1"}}},
        {"non-ASCII ids come after ASCII ones, by code point",
         document("en", {reference("\xC3\xA9", "1"), reference("\xE2\x82\xAC", "1"), reference("z", "1")}),
         {{"z", "en", "1"}, {"\xC3\xA9", "en", "1"}, {"\xE2\x82\xAC", "en", "1"}}},
        {"empty ids and versions are entries like any other",
         document("en", {reference("A", "1", {sub("", ""), LegacyBaseService{}})}),
         {{"", "en", ""}, {"A", "en", "1"}}},
        // Past sixteen entries an unstable sort partitions, and moves equal ids.
        {"24 entries over three ids keep the document order within each id",
         [] {
             std::vector<LegacyService> references;
             for (int i = 0; i < 24; ++i) {
                 references.push_back(reference(REPEATED_IDS[i % 6], std::to_string(100 + i)));
             }
             return document("en", references);
         }(),
         [] {
             Entries grouped;
             // Builds the expected list without sorting: it visits the ids in their final order
             // and collects the versions of each in document order, so A gets 103, 109, 115 and
             // 121. Holding the id as std::string makes the comparison below one of text, not of
             // pointers.
             for (const std::string id : {"A", "B", "K"}) {
                 for (int i = 0; i < 24; ++i) {
                     if (REPEATED_IDS[i % 6] == id) grouped.push_back({id, "en", std::to_string(100 + i)});
                 }
             }
             return grouped;
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mapServicesHashArray(c.settings), c.expected) << c.label;
    }
}

TEST(ServicesRequest, DeactivatedTemplatesAreRemovedBeforeTheListIsBuilt)
{
    LegacySettings settings =
        document("en", {reference("A", "1", {sub("Shared", "1"), sub("OnlyOff", "1")}, true),
                        reference("B", "1", {sub("Shared", "1")}), reference("C", "1", {}, true), reference("D", "1")});
    // Works on the document in place and returns the same object, so calls can be chained. A
    // removed template takes its sub-consents along: OnlyOff disappears with A, while Shared stays
    // because B lists it too.
    LegacySettings& result = removeDeactivatedServices(settings);
    EXPECT_EQ(&result, &settings);
    // Stops the test on a wrong size, since the next lines index into the list.
    ASSERT_EQ(settings.consentTemplates.size(), 2u);
    EXPECT_EQ(settings.consentTemplates[0], reference("B", "1", {sub("Shared", "1")}));
    EXPECT_EQ(settings.consentTemplates[1], reference("D", "1"));
    EXPECT_EQ(mapServicesHashArray(settings), (Entries{{"B", "en", "1"}, {"D", "en", "1"}, {"Shared", "en", "1"}}));

    LegacySettings allOff = document("en", {reference("A", "1", {}, true)});
    EXPECT_TRUE(removeDeactivatedServices(allOff).consentTemplates.empty());
}

TEST(ServicesRequest, EntriesCarryTheDocumentLanguageAndTheReferencesIdAndVersion)
{
    const LegacySettings settings = document("fr", {});
    const LegacyBaseService subConsent{std::nullopt, "Sub", "0.1"};
    LegacyHashService hashService;
    hashService.templateId = "Tpl";
    hashService.version = "2";
    hashService.language = "en";  // the template's own language does not count
    // Three kinds of source give the same kind of entry. The language comes from the settings in
    // each, so the template marked en still yields fr.
    EXPECT_EQ(mapHashArrayObject(reference("Ref", "1.0"), settings), (ServiceHashArrayObject{"Ref", "fr", "1.0"}));
    EXPECT_EQ(mapHashArrayObject(subConsent, settings), (ServiceHashArrayObject{"Sub", "fr", "0.1"}));
    EXPECT_EQ(mapHashArrayObject(hashService, settings), (ServiceHashArrayObject{"Tpl", "fr", "2"}));
}

TEST(ServicesRequest, IdentityIdsAreFreshHashes)
{
    // A set drops repeats, so a size of 8 after eight rounds means that no id came twice.
    std::set<std::string> ids;
    for (int n = 0; n < 8; ++n) {
        const std::string id = generateIdentityId(*platform::secureRandom());
        EXPECT_TRUE(isLowerHex64(id)) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 8u);
}

TEST(ServicesRequest, AnIdentityIdHashesTheUuidOfTheGivenRandomSource)
{
    // Fixed bytes make the result repeatable. With zeros as input, the digits 4 and 8 in the UUID
    // are its version and variant marks; the hash is taken over the 36-character text, not over
    // the 16 raw bytes.
    struct Zeros final : platform::Random {
        std::string bytes(std::size_t count) override { return std::string(count, '\0'); }
    } zeros;
    // SHA-256 of "00000000-0000-4000-8000-000000000000".
    EXPECT_EQ(generateIdentityId(zeros), "db8055e0e0307d5a016bec4dc338d69875eb0fb7e614a8b125b08fb082095d98");
}

// The settings id goes in as it is, while the other two parts are put in brackets and quoted with
// JSON escapes before being joined by underscores. A quote in C"1 becomes \" and a tab becomes \t,
// but é keeps its UTF-8 bytes. An empty processor id still adds "[]" instead of leaving its part
// out.
TEST(ServicesRequest, ConsentIdsHashTheQuotedParts)
{
    struct Case {
        std::string settingsId;
        std::string controllerId;
        std::string processorId;
        std::string expected;
    };
    // Digests of S1_"[C1]"_"[P1]", S1_"[C\"1]"_"[P1]" and
    // Qm7vR2xLd_"[ctrl\\id\té]"_"[]".
    const std::vector<Case> cases = {
        {"S1", "C1", "P1", "aa5079fd0e735b6ee652ab27c31e0666738fb6f4bc7ee6a3f75676ebff70d423"},
        {"S1", "C\"1", "P1", "7175c3a34de2ee100b7d685b1a0a4940f921cba2b6092bd54c6940235092c78e"},
        {"Qm7vR2xLd", "ctrl\\id\t\xC3\xA9", "", "830d0490ceb86ddd59d5eeefaf7d78b70a6ac4061405e91467c2bf9d2a14c87b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(generateConsentId(c.settingsId, c.controllerId, c.processorId), c.expected) << c.controllerId;
    }
}

}  // namespace
}  // namespace vardenix::services::settings
