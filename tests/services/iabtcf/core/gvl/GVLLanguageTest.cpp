/*
 * Checks how a loaded vendor list swaps its texts between languages: which codes are accepted,
 * when a download happens, and what a failed or cached switch leaves behind. The fixture loads the
 * sample list before each test, so the tests begin in English with purpose 1 present. A test
 * scripts the backend's answer where it needs one, switches, and then compares the reported
 * language, the name of purpose 1 and the number of requests. The language cache belongs to the
 * running test's state, so the order of switches within a test decides whether the backend is
 * asked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/iabtcf/core/GVL.h"
#include "tests/services/iabtcf/core/gvl/GVLTestSupport.h"

namespace vardenix::services::iabtcf::core::gvltest {
namespace {

using ::vardenix::testing::ScriptedAnswer;

const std::string ENGLISH_PURPOSE_1 = "Store and/or access information on a device";
const std::string GERMAN_PURPOSE_1 = "Informationen auf einem Gerät speichern und/oder abrufen";

class GVLLanguageTest : public GVLTest {
protected:
    void SetUp() override
    {
        // Has to come before the construction, because a loader that must download refuses to be
        // built without a base address.
        useSampleFiles();
        gvl = std::make_shared<GVL>(context);
        // A fatal failure here keeps the test body from running, which matters because
        // purposeOne() would read maps that are not there.
        ASSERT_EQ(waitReady(*gvl).successes, 1);
    }

    // Dereferences the lookup without a check, so it may only be called while a list with purpose
    // 1 is loaded. The scripted French texts therefore carry that key too.
    std::string purposeOne() const { return gvl->purposes()->find(1)->name; }

    std::shared_ptr<GVL> gvl;
};

TEST_F(GVLLanguageTest, ChangeLanguageTable)
{
    struct Case {
        std::string lang;
        bool succeeds;
        std::string message;      // the failure's, when it fails
        std::string language;     // afterwards
        std::string purposeName;  // of purpose 1 afterwards
        std::size_t downloads;    // of de.json so far
    };
    // The rows share one loader and run in order, so each starts from the language and cache the
    // row before left. The download count is cumulative: "de" raises it to 1, and "DE", "en" and
    // "De" must leave it there.
    const std::vector<Case> cases = {
        {"xx", false, "unsupported language xx", "EN", ENGLISH_PURPOSE_1, 0},
        {"../de", false, "unsupported language ../de", "EN", ENGLISH_PURPOSE_1, 0},
        {"d", false, "unsupported language d", "EN", ENGLISH_PURPOSE_1, 0},
        {"EN", true, "", "EN", ENGLISH_PURPOSE_1, 0},
        {"de", true, "", "DE", GERMAN_PURPOSE_1, 1},
        // Current and cached languages answer without a download.
        {"DE", true, "", "DE", GERMAN_PURPOSE_1, 1},
        {"en", true, "", "EN", ENGLISH_PURPOSE_1, 1},
        {"De", true, "", "DE", GERMAN_PURPOSE_1, 1},
    };
    for (const Case& c : cases) {
        const Outcome outcome = switchLanguage(*gvl, c.lang);
        EXPECT_EQ(outcome.successes == 1, c.succeeds) << c.lang << ": " << outcome.message;
        EXPECT_EQ(outcome.message, c.message) << c.lang;
        EXPECT_EQ(gvl->getLanguage(), c.language) << c.lang;
        EXPECT_EQ(purposeOne(), c.purposeName) << c.lang;
        EXPECT_EQ(requestsTo("/tcf2/de.json"), c.downloads) << c.lang;
    }
    // The switch applies to texts only.
    EXPECT_EQ(gvl->vendorListVersion(), 224);
    // Vendor 8 was selected at load and must survive the language switches.
    EXPECT_NE(gvl->vendors()->find(8), nullptr);
}

TEST_F(GVLLanguageTest, TheLanguageChangesOnlyOnceItsTextsAreIn)
{
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        std::string expected;
    };
    // Only the start of each message is compared, since the rest carries detail of the failure.
    // The second row is valid JSON that even has a purposes map, so it shows that no part of an
    // incomplete file is applied.
    const std::vector<Case> failures = {
        {"missing file", ScriptedAnswer{.status = 404, .body = ""}, "unable to load language: Client request("},
        {"unreadable file", ScriptedAnswer{.status = 200, .body = R"({"purposes":{}})"},
         "unable to load language: Field 'specialPurposes' is required"},
        {"not JSON", ScriptedAnswer{.status = 200, .body = "<html>"}, "unable to load language: Malformed JSON"},
    };
    for (const Case& c : failures) {
        // Replaces the answer scripted by the row before, so one path can fail in three ways.
        backend.server().answer("GET", "/tcf2/fr.json", c.answer);
        const Outcome outcome = switchLanguage(*gvl, "fr");
        EXPECT_EQ(outcome.errors, 1) << c.name;
        EXPECT_TRUE(outcome.message.starts_with(c.expected)) << c.name << ": " << outcome.message;
        EXPECT_EQ(gvl->getLanguage(), "EN") << c.name;
        EXPECT_EQ(purposeOne(), ENGLISH_PURPOSE_1) << c.name;
    }

    // A retry downloads again and then switches.
    backend.server().answer("GET", "/tcf2/fr.json",
                            ScriptedAnswer{.status = 200, .body = readDataFile("tcf2/fr.json")});
    // Counted relative to this point, because the failed attempts above have used the same path.
    const std::size_t before = requestsTo("/tcf2/fr.json");
    EXPECT_EQ(switchLanguage(*gvl, "fr").successes, 1);
    EXPECT_EQ(requestsTo("/tcf2/fr.json"), before + 1);
    EXPECT_EQ(gvl->getLanguage(), "FR");
    EXPECT_NE(purposeOne(), ENGLISH_PURPOSE_1);
}

TEST_F(GVLLanguageTest, TheFileNameTakesTheCodeAsPassed)
{
    // Set after the loader was built and still applied. The placeholder takes "de" unchanged,
    // giving purposes-de.json, while getLanguage() reports "DE".
    GVL::setLanguageFilename(*context, "purposes-[LANG].json");
    backend.server().answer("GET", "/tcf2/purposes-de.json",
                            ScriptedAnswer{.status = 200, .body = readDataFile("tcf2/de.json")});
    EXPECT_EQ(switchLanguage(*gvl, "de").successes, 1);
    EXPECT_EQ(requestsTo("/tcf2/purposes-de.json"), 1u);
    EXPECT_EQ(gvl->getLanguage(), "DE");
}

TEST_F(GVLLanguageTest, ACachedLanguageWithoutStacksKeepsTheShownOnes)
{
    backend.server().answer(
        "GET", "/tcf2/fr.json",
        ScriptedAnswer{.status = 200,
                       .body =
                           R"({"purposes":{"1":{"id":1,"name":"Stocker","description":"d","descriptionLegal":"l"}},)"
                           R"("specialPurposes":{},"features":{},"specialFeatures":{},"stacks":{}})"});
    ASSERT_EQ(switchLanguage(*gvl, "fr").successes, 1);
    // A download replaces every map, empty ones too.
    EXPECT_TRUE(gvl->stacks()->empty());
    ASSERT_EQ(switchLanguage(*gvl, "en").successes, 1);
    // Kept to compare identity later: the check after the cached switch is for this very map, not
    // for an equal one.
    const auto englishStacks = gvl->stacks();

    // From the cache, an empty map leaves the shown one in place.
    ASSERT_EQ(switchLanguage(*gvl, "fr").successes, 1);
    EXPECT_EQ(purposeOne(), "Stocker");
    EXPECT_EQ(gvl->stacks(), englishStacks);
    // Still one request, which proves that the second switch to French came from the cache.
    EXPECT_EQ(requestsTo("/tcf2/fr.json"), 1u);
}

TEST_F(GVLLanguageTest, ASecondDownloadRestoresTheListsOwnTexts)
{
    // Waiting again on a ready loader fills it from the list once more. The language stays "DE"
    // while the texts are the list's English ones, and vendor 10, which narrowing to 8 had
    // removed, is back.
    ASSERT_EQ(switchLanguage(*gvl, "de").successes, 1);
    gvl->narrowVendorsTo({8});
    ASSERT_EQ(waitReady(*gvl).successes, 1);
    EXPECT_EQ(gvl->getLanguage(), "DE");
    EXPECT_EQ(purposeOne(), ENGLISH_PURPOSE_1);
    EXPECT_NE(gvl->vendors()->find(10), nullptr) << "narrowing was not undone";
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core::gvltest
