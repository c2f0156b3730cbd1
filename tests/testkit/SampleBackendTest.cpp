/*
 * Checks a sample backend that plays the settings files, template generation, consent saving,
 * consent history and location lookup behind one HTTP server. Each test gets a new backend and a
 * client bound to its port, sets the behaviour it wants through the backend object, then looks at
 * the answers over HTTP. Saves and location queries share the `/graphql` endpoint and are told
 * apart by `operationName`. State carries over between requests within a test, so the order of the
 * calls matters: saves feed the history, and a failure set for the next saves is used up by them.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <string>
#include <vector>

#include <boost/json.hpp>

#include "services/settings/ServicesRequest.h"
#include "tests/support/SampleBackend.h"

namespace vardenix::testing {
namespace {

namespace json = boost::json;

// Name, without `.json`, of a template file that the fixtures contain; the tests build its URL
// from it.
constexpr const char* ENGLISH_TEMPLATES = "4a7424f7c84bd76f1ac831e72bef7c7d8e0922da3b544c0a5318fb428331f33b";

// `backend` has to be declared before `client`, whose initializer asks the running server for its
// port. The request helpers return httplib's result, which the tests dereference directly, so they
// count on the connection working.
class SampleBackendTest : public ::testing::Test {
protected:
    httplib::Result get(const std::string& target) { return client.Get(target); }
    httplib::Result post(const std::string& target, const std::string& body)
    {
        return client.Post(target, body, "application/json");
    }

    // Builds a save with `rows` identical rows. They carry nothing but an action, which is enough
    // for tests that look at the status, the note or the number of rows.
    static std::string saveBody(int rows)
    {
        json::array consents;
        for (int i = 0; i < rows; ++i) consents.push_back(json::object{{"action", "x"}});
        return json::serialize(json::object{
            {"operationName", "saveConsents"}, {"query", "q"}, {"variables", json::object{{"consents", consents}}}});
    }

    SampleBackend backend;
    httplib::Client client{"127.0.0.1", backend.server().port()};
};

TEST_F(SampleBackendTest, AddressesPointAtItsEndpoints)
{
    const auto addresses = backend.addresses();
    EXPECT_EQ(addresses.cdn, backend.baseUrl());
    EXPECT_EQ(addresses.aggregator, backend.baseUrl() + "/aggregator");
    EXPECT_EQ(addresses.graphql, backend.baseUrl() + "/graphql");
    EXPECT_EQ(addresses.consents, backend.baseUrl());
}

TEST_F(SampleBackendTest, ServesFixturesAndRemovedOrMissingFilesAre403)
{
    EXPECT_EQ(get("/settings/Qm7vR2xLd/latest/languages.json")->status, 200);
    EXPECT_EQ(get(std::string("/consent-templates/") + ENGLISH_TEMPLATES + ".json")->status, 200);
    EXPECT_EQ(get("/settings/Qm7vR2xLd/9.9.9/en.json")->status, 403);

    backend.removeConsentTemplateFile(ENGLISH_TEMPLATES);
    EXPECT_EQ(get(std::string("/consent-templates/") + ENGLISH_TEMPLATES + ".json")->status, 403);
}

TEST_F(SampleBackendTest, GenerationServesTheKnownTemplatesUnderTheRequestListsHash)
{
    // One entry the backend can serve, one with an unknown id, and one with the known id but
    // another language and version. The last shows that the id alone does not make a match.
    const std::vector<services::settings::ServiceHashArrayObject> list = {
        {"Ay8Gs3Ho7", "en", "4.2.1"}, {"Unknown1", "en", "1.0.0"}, {"Ay8Gs3Ho7", "de", "9.9.9"}};
    // The hash covers the whole requested list, including the two entries that yield no template.
    const std::string expectedName = services::settings::createServicesJsonHash(list);
    json::array request;
    for (const auto& entry : list) {
        request.push_back(json::object{{"id", entry.id}, {"language", entry.language}, {"version", entry.version}});
    }
    // Clears away any file of that name first, so the 200 further down can come only from the
    // generation request.
    backend.removeConsentTemplateFile(expectedName);

    const auto generated = post("/aggregator", json::serialize(json::object{{"request", request}}));

    ASSERT_EQ(generated->status, 200);
    EXPECT_EQ(json::parse(generated->body), (json::value{{"fileName", expectedName}}));
    EXPECT_EQ(backend.generatedFileNames(), (std::vector<std::string>{expectedName}));
    const auto file = get("/consent-templates/" + expectedName + ".json");
    ASSERT_EQ(file->status, 200);
    const auto templates = json::parse(file->body).as_array();
    // Three entries were asked for and one is known, so the file holds one template and the others
    // are left out without an error.
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(templates[0].at("templateId"), "Ay8Gs3Ho7");

    // A `request` that is not an array is refused with 400.
    EXPECT_EQ(post("/aggregator", R"({"request":"no list"})")->status, 400);
}

TEST_F(SampleBackendTest, HistoryIsServedPerDecodedControllerId)
{
    backend.setConsentsHistoryBody("a&b c", R"([{"x":1}])");

    // `a%26b%20c` decodes to `a&b c`. The encoded `&` belongs to the value; decoding before
    // splitting the query would cut the id down to `a`.
    EXPECT_EQ(get("/consentsHistory?controllerId=a%26b%20c")->body, R"([{"x":1}])");
    // An id without a history gets an empty list and status is not an error case, yet the id is
    // still recorded below.
    EXPECT_EQ(get("/consentsHistory?controllerId=other")->body, "[]");
    EXPECT_EQ(backend.requestedControllerIds(), (std::vector<std::string>{"a&b c", "other"}));
}

TEST_F(SampleBackendTest, RememberedSavesBecomeTheHistoryNewestFirstUnlessOneIsSet)
{
    // Builds a row in the form a save sends it. The history gives some fields other names and
    // types: `consentStatus` "1" comes back as `status` true, and `consentTemplateId` as
    // `templateId`.
    const auto row = [](const std::string& controllerId, const std::string& templateId, const std::string& status) {
        return json::object{{"action", "onAcceptAllServices"}, {"controllerId", controllerId},
                            {"consentStatus", status},         {"consentTemplateId", templateId},
                            {"updatedBy", "explicit"},         {"settingsVersion", "3.2.1"}};
    };
    const auto save = [&](json::array rows) {
        return post("/graphql", json::serialize(json::object{{"operationName", "saveConsents"},
                                                             {"variables", json::object{{"consents", rows}}}}));
    };
    const auto history = [&](const std::string& controllerId) {
        return json::parse(get("/consentsHistory?controllerId=" + controllerId)->body).as_array();
    };

    ASSERT_EQ(save({row("c1", "T1", "1")})->status, 200);
    EXPECT_TRUE(history("c1").empty()) << "saves are not remembered unless asked";

    // Takes effect from here on: the save above is not added afterwards, which is why `c1` ends up
    // with two rows and not three.
    backend.rememberSaves();
    ASSERT_EQ(save({row("c1", "T1", "1"), row("c2", "T2", "0")})->status, 200);
    ASSERT_EQ(save({row("c1", "T1", "0")})->status, 200);

    const auto c1 = history("c1");
    ASSERT_EQ(c1.size(), 2u);
    // The newest row comes first: the second save had status "0", hence false, and the one before
    // it "1", hence true.
    EXPECT_EQ(c1[0].at("status"), false);
    EXPECT_EQ(c1[1].at("status"), true);
    // Timestamps arrive as strings and are compared as numbers. The test wants them strictly
    // rising, even for two saves made right after each other.
    EXPECT_GT(std::stod(std::string(c1[0].at("timestamp").as_string())),
              std::stod(std::string(c1[1].at("timestamp").as_string())));
    EXPECT_EQ(c1[1].at("templateId"), "T1");
    EXPECT_EQ(c1[1].at("action"), "onAcceptAllServices");
    EXPECT_EQ(c1[1].at("updatedBy"), "explicit");
    EXPECT_EQ(c1[1].at("settingsVersion"), "3.2.1");
    EXPECT_EQ(history("c2").size(), 1u);

    // A body set by hand wins over the remembered saves, even when it is an empty list.
    backend.setConsentsHistoryBody("c1", "[]");
    EXPECT_TRUE(history("c1").empty());
}

TEST_F(SampleBackendTest, EveryAnswerIsNotedForATrafficListing)
{
    // Empties the list so that the comparison below starts with the first request of this test.
    backend.server().takeExchanges();
    get("/settings/Qm7vR2xLd/latest/languages.json");
    get("/settings/Nobody/latest/languages.json");
    post("/graphql", R"({"operationName":"clientLocation"})");
    post("/graphql", saveBody(2));
    // Covers one save, so it is used up by the next one and does not touch the unknown operation
    // that follows.
    backend.failNextSaves(1, 503);
    post("/graphql", saveBody(1));
    post("/graphql", R"({"operationName":"other"})");
    get("/consentsHistory?controllerId=x");

    struct Seen {
        std::string path;
        int status;
        std::string note;
        // The defaulted comparison checks path, status and note together, so one `EXPECT_EQ`
        // covers a whole entry.
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const auto& exchange : backend.server().takeExchanges()) {
        seen.push_back({exchange.request.path, exchange.status, exchange.note});
    }
    // Notes are empty for a plain file and give the reason or a summary otherwise. The save with
    // two rows of the same action names that action once: `2 rows, x`.
    const std::vector<Seen> expected = {
        {"/settings/Qm7vR2xLd/latest/languages.json", 200, ""},
        {"/settings/Nobody/latest/languages.json", 403, "no such file"},
        {"/graphql", 200, "clientLocation: DE"},
        {"/graphql", 200, "saveConsents: 2 rows, x"},
        {"/graphql", 503, "saveConsents: failed as the test asked"},
        {"/graphql", 400, "unknown operation other"},
        {"/consentsHistory", 200, "0 rows"},
    };
    // Stops the test on a length mismatch, since the loop indexes `expected` by positions in
    // `seen`.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], expected[i]) << i << ": " << seen[i].path << " " << seen[i].status << " " << seen[i].note;
    }
    EXPECT_TRUE(backend.server().takeExchanges().empty());
}

TEST_F(SampleBackendTest, SavesFailOnDemandAndAreAllRecorded)
{
    // Sends `count` saves one after another and collects their statuses, so a failure that runs
    // out partway shows up in the sequence.
    const auto statuses = [&](int count) {
        std::vector<int> seen;
        for (int i = 0; i < count; ++i) seen.push_back(post("/graphql", saveBody(2))->status);
        return seen;
    };

    EXPECT_EQ(statuses(1), (std::vector<int>{200}));
    backend.failNextSaves(2, 502);
    // Two failures are used up by the first two saves and the third succeeds again, without a call
    // to `stopFailingSaves`.
    EXPECT_EQ(statuses(3), (std::vector<int>{502, 502, 200}));
    backend.failAllSaves(500);
    EXPECT_EQ(statuses(3), (std::vector<int>{500, 500, 500}));
    backend.stopFailingSaves();
    EXPECT_EQ(statuses(1), (std::vector<int>{200}));

    // 1 + 3 + 3 + 1 saves make 8: the five that were answered with an error are recorded like the
    // others.
    EXPECT_EQ(backend.saveBodies().size(), 8u);
    const auto saved = json::parse(post("/graphql", saveBody(2))->body);
    // The answer holds an entry for each saved row, two here.
    EXPECT_EQ(saved.at("data").at("saveConsents").at("data").as_array().size(), 2u);
    EXPECT_EQ(post("/graphql", R"({"operationName":"somethingElse"})")->status, 400);
}

TEST_F(SampleBackendTest, AFailedSaveStoresNothingAndAnUnconfirmedOneIsStoredFirst)
{
    backend.rememberSaves();
    const auto save = [&] {
        const json::object row{{"action", "onDenyAllServices"},
                               {"controllerId", "c1"},
                               {"consentStatus", "0"},
                               {"consentTemplateId", "T1"}};
        return post("/graphql", json::serialize(json::object{{"operationName", "saveConsents"},
                                                             {"variables", json::object{{"consents", {row}}}}}))
            ->status;
    };
    const auto rows = [&] { return json::parse(get("/consentsHistory?controllerId=c1")->body).as_array().size(); };
    using Unconfirmed = SampleBackend::Unconfirmed;

    // Each mode in turn, the previous one still set: a failing mode that
    // follows a storing one stores nothing.
    struct Step {
        const char* mode;
        // A plain function pointer is enough because the lambdas below capture nothing; they get
        // the backend as an argument.
        void (*set)(SampleBackend&);
        int status;
        std::size_t rowsAfter;
    };
    // The row count tells a stored save from a lost one, as the status cannot: the first 500
    // raises it to 1, the 502 leaves it, the second 500 makes it 2, the 503 leaves it, and the
    // final 200 makes it 3. That last step sets no mode, which shows that storing without
    // confirming does not come back once the single failure is used up.
    const std::vector<Step> steps = {
        {"stored, then 500", [](SampleBackend& b) { b.storeWithoutConfirming(Unconfirmed::Status500); }, 500, 1},
        {"every save fails", [](SampleBackend& b) { b.failAllSaves(502); }, 502, 1},
        {"stored, then 500 again", [](SampleBackend& b) { b.storeWithoutConfirming(Unconfirmed::Status500); }, 500, 2},
        {"the next save fails", [](SampleBackend& b) { b.failNextSaves(1, 503); }, 503, 2},
        {"after the failing one", [](SampleBackend&) {}, 200, 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mode);
        step.set(backend);
        EXPECT_EQ(save(), step.status);
        EXPECT_EQ(rows(), step.rowsAfter);
    }
}

TEST_F(SampleBackendTest, AHistoryAnswerSetForOnceServesOneRequestOnly)
{
    backend.setConsentsHistoryBody("c1", R"([{"x":1}])");
    backend.answerHistoryOnce("c1", ScriptedAnswer{.status = 200, .body = "not a history"});

    // A request for another id does not use up the answer set for `c1`.
    EXPECT_EQ(get("/consentsHistory?controllerId=other")->body, "[]");
    EXPECT_EQ(get("/consentsHistory?controllerId=c1")->body, "not a history");
    // With the single answer gone, the body set at the start is served again, so the two settings
    // do not overwrite each other.
    EXPECT_EQ(get("/consentsHistory?controllerId=c1")->body, R"([{"x":1}])");
}

TEST_F(SampleBackendTest, LocationAnswersTheCountryOrTheScriptedAnswer)
{
    const std::string query = R"({"operationName":"clientLocation","query":"q","variables":null})";
    // Both sides are parsed, so spacing in the body makes no difference.
    EXPECT_EQ(json::parse(post("/graphql", query)->body),
              json::parse(R"({"data":{"clientLocation":{"countryCode":"DE","countryName":"Germany"}}})"));

    backend.setCountry("BR", "Brazil");
    EXPECT_EQ(json::parse(post("/graphql", query)->body).at("data").at("clientLocation").at("countryCode"), "BR");

    ScriptedAnswer failure;
    failure.status = 502;
    backend.setLocationAnswer(failure);
    EXPECT_EQ(post("/graphql", query)->status, 502);
    // An empty optional takes the scripted answer away, and the location is answered normally
    // again.
    backend.setLocationAnswer(std::nullopt);
    EXPECT_EQ(post("/graphql", query)->status, 200);
}

}  // namespace
}  // namespace vardenix::testing
