/*
 * Exercises the API calls on REST paths: languages, settings, consent templates, template
 * generation and consent history. Small fixture helpers start a call, drive the queue and return
 * an Outcome, whose value or message the tests hold against the requests the backend recorded.
 * Paths and queries are built from the ids, version and language set on the API, so the setters
 * come before the call. Debug lines pile up through a test, and loops clear them before looking
 * for a new one. The slice reader for histories is also tested directly, without the fixture,
 * against a plain read of the same text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "platform/net/HttpTransport.h"
#include "services/api/ApiJson.h"
#include "services/api/Errors.h"
#include "services/settings/ServicesRequest.h"
#include "tests/services/api/ApiTestFixture.h"
#include "tests/support/ScriptedTransport.h"

namespace vardenix::services::api::apitest {
namespace {

namespace json = boost::json;
using ::vardenix::testing::RecordedRequest;
using ::vardenix::testing::SampleBackend;
using ::vardenix::testing::ScriptedAnswer;

// Holds characters that would end or split a path or query if sent raw, plus a percent sign and a
// space. It has no slash, so it stays one segment in decoded paths too.
constexpr const char* RESERVED = "a&b=c#d+e%f g";
// File name without ".json"; the backend serves nine templates under it.
constexpr const char* ENGLISH_TEMPLATES = "4a7424f7c84bd76f1ac831e72bef7c7d8e0922da3b544c0a5318fb428331f33b";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, which the JSON parser then refuses.
std::string fixtureText(const std::string& relative)
{
    std::ifstream in(SampleBackend::defaultFixtureRoot() / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScriptedAnswer ok(std::string body)
{
    ScriptedAnswer answer;
    answer.body = std::move(body);
    return answer;
}

// Rows made here differ in consentId alone, so comparing whole rows is enough to check their
// order.
UserConsentResponse entry(std::string consentId)
{
    return UserConsentResponse{consentId,  true,   "Fg6Yt1Rb4", "1700000000.5", "onAcceptAllServices",
                               "explicit", "3.2.1"};
}

// Wraps each REST call so that it reads like a blocking one. Both callbacks are handed to await,
// which reports a success as a value and a failure as its message.
class ApiRest : public ApiFixture {
protected:
    std::vector<RecordedRequest> requestsTo(const std::string& prefix) const
    {
        std::vector<RecordedRequest> found;
        for (auto& request : backend.server().requests()) {
            // Matches the start of the path; the query is recorded separately and plays no part.
            // Arrival order is kept, so back() on the result is the latest request.
            if (request.path.rfind(prefix, 0) == 0) found.push_back(request);
        }
        return found;
    }

    Outcome<std::vector<std::string>> languages()
    {
        return await<std::vector<std::string>>(
            [&](auto onSuccess, auto onError) { api->fetchAvailableLanguages(onSuccess, onError); });
    }

    Outcome<settings::LegacySettings> settingsDocument()
    {
        return await<settings::LegacySettings>(
            [&](auto onSuccess, auto onError) { api->fetchSettingsJson(onSuccess, onError); });
    }

    // Takes the name without ".json", which the API appends to the path itself.
    Outcome<std::vector<settings::LegacyHashService>> templates(const std::string& fileName)
    {
        return await<std::vector<settings::LegacyHashService>>(
            [&](auto onSuccess, auto onError) { api->fetchServicesJson(fileName, onSuccess, onError); });
    }

    Outcome<std::string> generate(const std::vector<settings::ServiceHashArrayObject>& list)
    {
        return await<std::string>(
            [&](auto onSuccess, auto onError) { api->generateServicesJson(list, onSuccess, onError); });
    }

    Outcome<std::vector<UserConsentResponse>> history()
    {
        return await<std::vector<UserConsentResponse>>(
            [&](auto onSuccess, auto onError) { api->fetchUserConsents(onSuccess, onError); });
    }
};

TEST_F(ApiRest, RequestParametersStartEmptyWithTheFallbackVersionAndResetToThem)
{
    EXPECT_EQ(api->getSettingsId(), "");
    EXPECT_EQ(api->getControllerId(), "");
    EXPECT_EQ(api->getJsonFileLanguage(), "");
    EXPECT_EQ(api->getJsonFileVersion(), "latest");

    api->setSettingsId("Qm7vR2xLd");
    api->setControllerId("controller");
    api->setJsonFileLanguage("de");
    api->setJsonFileVersion("3.2.1");
    EXPECT_EQ(api->getSettingsId(), "Qm7vR2xLd");
    EXPECT_EQ(api->getControllerId(), "controller");
    EXPECT_EQ(api->getJsonFileLanguage(), "de");
    EXPECT_EQ(api->getJsonFileVersion(), "3.2.1");

    // The version goes back to "latest" and not to an empty string, unlike the other three
    // parameters.
    api->resetInstance();
    EXPECT_EQ(api->getSettingsId(), "");
    EXPECT_EQ(api->getControllerId(), "");
    EXPECT_EQ(api->getJsonFileLanguage(), "");
    EXPECT_EQ(api->getJsonFileVersion(), "latest");
    // Setting, reading and resetting parameters touches no network.
    EXPECT_EQ(backend.server().requestCount(), 0u);
}

TEST_F(ApiRest, LanguagesWithNothingSetAskForAnEmptySettingsIdAndAreNotFound)
{
    const auto outcome = languages();

    EXPECT_EQ(outcome.message, Errors::AVAILABLE_LANGUAGES_NOT_FOUND);
    const auto requests = backend.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // An empty settings id leaves an empty path segment; the request is sent all the same. The
    // missing file then gives a "not found" text of its own, distinct from the one for an answer
    // that cannot be read.
    EXPECT_EQ(requests[0].path, "/settings//latest/languages.json");
    // Stops the test before the two index accesses if there are fewer lines.
    ASSERT_GE(debugLines.size(), 2u);
    EXPECT_EQ(debugLines[0], "Calling fetchAvailableLanguages");
    EXPECT_EQ(debugLines[1].rfind("Error: ", 0), 0u);
}

TEST_F(ApiRest, LanguagesDeliverTheAvailableCodes)
{
    api->setSettingsId("Qm7vR2xLd");

    const auto outcome = languages();

    ASSERT_EQ(outcome.successes, 1);
    EXPECT_EQ(*outcome.value, (std::vector<std::string>{"en", "de"}));
    // A successful languages call logs its return as well. The settings, template, generation and
    // history calls below log just the "Calling" line on success.
    EXPECT_EQ(debugLines,
              (std::vector<std::string>{"Calling fetchAvailableLanguages", "Returning from fetchAvailableLanguages"}));
    EXPECT_EQ(backend.server().requests().at(0).path, "/settings/Qm7vR2xLd/latest/languages.json");
}

TEST_F(ApiRest, SettingsComeFromTheCurrentIdVersionAndLanguageWithoutTheFirstLayerTemplate)
{
    api->setSettingsId("Qm7vR2xLd");
    api->setJsonFileLanguage("de");

    const auto outcome = settingsDocument();

    ASSERT_EQ(outcome.successes, 1) << outcome.message;
    // The language names the file and the unset version falls back to "latest".
    EXPECT_EQ(backend.server().requests().at(0).path, "/settings/Qm7vR2xLd/latest/de.json");
    EXPECT_EQ(outcome.value->settingsId, "Qm7vR2xLd");
    EXPECT_EQ(outcome.value->language, "de");
    std::vector<std::string> ids;
    for (const auto& reference : outcome.value->consentTemplates) ids.push_back(reference.templateId);
    EXPECT_EQ(ids, (std::vector<std::string>{"Ck3Ns8Wq1", "Px8Lm2Tz5", "Fg6Yt1Rb4", "Ad4Qw9Zn2", "Mx1Bn6Kd3",
                                             "Ay8Gs3Ho7", "Rt5Ux3Jc8", "Sn2Er5Tg8", "Nw3Ox6Pi9"}));
    EXPECT_EQ(debugLines, (std::vector<std::string>{"Calling fetchSettingsJson"}));
}

TEST_F(ApiRest, SettingsDropExactlyTheFirstLayerTemplateAndKeepTheOrder)
{
    struct Case {
        std::vector<std::string> served;
        std::vector<std::string> delivered;
    };
    // The first case serves five ids and delivers three: both occurrences of HJI5SmLm7 go, while
    // hJI5SmLm7, which differs in the case of one letter, stays. The id with a trailing space
    // stays too, so the comparison is exact. A list that ends up empty is still a success.
    const std::vector<Case> cases = {
        {{"Aa1", "HJI5SmLm7", "Bb2", "hJI5SmLm7", "HJI5SmLm7"}, {"Aa1", "Bb2", "hJI5SmLm7"}},
        {{"HJI5SmLm7"}, {}},
        {{}, {}},
        {{"HJI5SmLm7 ", "Cc3"}, {"HJI5SmLm7 ", "Cc3"}},
    };
    // Starts from a complete fixture document and swaps just the template list, so the rest of it
    // stays readable for the settings call.
    json::value document = json::parse(fixtureText("settings/Qm7vR2xLd/latest/en.json"));
    // A copy and not a reference, because the first round of the loop overwrites the list it was
    // taken from.
    const json::value prototype = document.at("consentTemplates").at(0);
    api->setSettingsId("Doc");
    api->setJsonFileLanguage("en");

    for (const auto& c : cases) {
        json::array references;
        for (const auto& id : c.served) {
            json::value reference = prototype;
            reference.as_object()["templateId"] = id;
            references.push_back(reference);
        }
        document.as_object()["consentTemplates"] = references;
        // The path is the same in each round, so the new answer has to take the place of the
        // previous one.
        backend.server().answer("GET", "/settings/Doc/latest/en.json", ok(json::serialize(document)));

        const auto outcome = settingsDocument();

        ASSERT_EQ(outcome.successes, 1) << outcome.message;
        std::vector<std::string> ids;
        for (const auto& reference : outcome.value->consentTemplates) ids.push_back(reference.templateId);
        EXPECT_EQ(ids, c.delivered);
    }
}

TEST_F(ApiRest, ConsentTemplatesAreDeliveredInFileOrderAndAMissingFileIsNotLogged)
{
    const auto found = templates(ENGLISH_TEMPLATES);
    ASSERT_EQ(found.successes, 1) << found.message;
    EXPECT_EQ(found.value->size(), 9u);
    EXPECT_EQ(backend.server().requests().at(0).path, std::string("/consent-templates/") + ENGLISH_TEMPLATES + ".json");
    EXPECT_EQ(debugLines, (std::vector<std::string>{"Calling fetchServicesJson"}));

    debugLines.clear();
    const auto missing = templates("0000");
    EXPECT_EQ(missing.message, Errors::FETCH_DATA_PROCESSING_SERVICES);
    // A missing file reaches the caller as an error without an "Error: " debug line. An answer
    // that arrives but cannot be read does log one, as the "templates that are an object" case
    // further down shows.
    EXPECT_EQ(debugLines, (std::vector<std::string>{"Calling fetchServicesJson"}));
}

TEST_F(ApiRest, GenerationPostsTheRequestListAndTheGeneratedFileCanBeFetched)
{
    const std::vector<settings::ServiceHashArrayObject> list = {{"Ay8Gs3Ho7", "en", "4.2.1"},
                                                                {"Ck3Ns8Wq1", "en", "1.0.0"}};

    const auto generated = generate(list);

    ASSERT_EQ(generated.successes, 1) << generated.message;
    // The name the backend returns equals the hash computed locally from the same list, so either
    // side can work out the file name from the services alone.
    EXPECT_EQ(*generated.value, settings::createServicesJsonHash(list));
    const auto posts = requestsTo("/aggregator");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    // The entries keep the order of the list and sit under a single "request" key.
    EXPECT_EQ(posts[0].body, R"({"request":[{"id":"Ay8Gs3Ho7","language":"en","version":"4.2.1"},)"
                             R"({"id":"Ck3Ns8Wq1","language":"en","version":"1.0.0"}]})");
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
    EXPECT_EQ(debugLines, (std::vector<std::string>{"Calling generateServicesJson"}));

    const auto fetched = templates(*generated.value);
    ASSERT_EQ(fetched.successes, 1) << fetched.message;
    // Two services were posted, but the generated file holds one template, the first. A caller
    // cannot assume that there is a template for each service it asked for.
    ASSERT_EQ(fetched.value->size(), 1u);
    EXPECT_EQ(fetched.value->at(0).templateId, "Ay8Gs3Ho7");
}

TEST_F(ApiRest, AGeneratedFileNameIsOnePercentEncodedPathSegment)
{
    // Passes every request on to the real transport and keeps it as sent.
    auto transport = std::make_shared<vardenix::testing::ScriptedTransport>(queue, context->transport);
    // Replaces the fixture's API with one whose requests pass through the recording transport. The
    // backend records paths already decoded, so the encoding can be seen only in the URL as sent.
    api = makeApi(transport);
    struct Case {
        std::string name;
        std::string segment;
    };
    // A slash becomes %2F, so a name cannot lead into another folder. A percent sign is encoded as
    // well: "x%2F" is sent as "x%252F" and decodes once to the original name. Bytes outside ASCII
    // are encoded one by one, "..." is an ordinary name, and 255 characters is the longest length
    // accepted; the next test refuses 256.
    const std::vector<Case> accepted = {
        {"abc.v2", "abc.v2"},
        {"name.json", "name.json"},
        {"a/b", "a%2Fb"},
        {"../settings/Qm7vR2xLd/latest/en", "..%2Fsettings%2FQm7vR2xLd%2Flatest%2Fen"},
        {"x%2F", "x%252F"},
        {"a?b#c", "a%3Fb%23c"},
        {"tab\tname", "tab%09name"},
        {"caf\xc3\xa9", "caf%C3%A9"},
        {"...", "..."},
        {std::string(255, 'a'), std::string(255, 'a')},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name);
        backend.server().answer("POST", "/aggregator", ok(json::serialize(json::object{{"fileName", c.name}})));

        // The answer is scripted, so the empty list has no influence on the name that comes back.
        const auto generated = generate({});
        ASSERT_EQ(generated.successes, 1) << generated.message;
        EXPECT_EQ(*generated.value, c.name);

        // The outcome is ignored on purpose: what counts is the request, whether or not the
        // backend has such a file.
        templates(*generated.value);
        ASSERT_FALSE(transport->requests().empty());
        // The generation's POST went through the same transport earlier, so the last request is
        // the template fetch.
        const std::string sent = transport->requests().back().url;
        const std::string expected = "/consent-templates/" + c.segment + ".json";
        EXPECT_TRUE(sent.ends_with(expected)) << sent;
        // Decoded by the backend, the segment gives back exactly the generated name, so encoding
        // loses nothing.
        EXPECT_EQ(requestsTo("/consent-templates").back().path, "/consent-templates/" + c.name + ".json");
    }
}

TEST_F(ApiRest, AnEmptyDotOrOverlongGeneratedFileNameFailsTheGenerationAndIsNeverRequested)
{
    // The dot names are complete path segments that a URL resolver would remove or climb with, and
    // an empty name would ask for a bare ".json". The last name is one character over the limit.
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string(256, 'a')}) {
        backend.server().answer("POST", "/aggregator",
                                ok(json::serialize(json::object{{"fileName", name}, {"extra", 1}})));
        debugLines.clear();

        const auto outcome = generate({});

        EXPECT_EQ(outcome.message, Errors::GENERATE_DATA_PROCESSING_SERVICES) << name;
        EXPECT_TRUE(hasDebugLineStartingWith("Error: ")) << name;
    }
    EXPECT_TRUE(requestsTo("/consent-templates").empty());
}

TEST_F(ApiRest, ConsentsHistoryArrivesLastFirst)
{
    api->setControllerId("c-1");
    // Stored as a, b, c and delivered as c, b, a; the API does the turning, not the backend.
    backend.setConsentsHistory("c-1", {entry("a"), entry("b"), entry("c")});

    const auto outcome = history();

    ASSERT_EQ(outcome.successes, 1) << outcome.message;
    ASSERT_EQ(outcome.value->size(), 3u);
    EXPECT_EQ(outcome.value->at(0), entry("c"));
    EXPECT_EQ(outcome.value->at(1), entry("b"));
    EXPECT_EQ(outcome.value->at(2), entry("a"));
    EXPECT_EQ(backend.server().requests().at(0).query, "controllerId=c-1");
    EXPECT_EQ(debugLines, (std::vector<std::string>{"Calling fetchUserConsents"}));

    // A controller without any consents gets an empty list as a success, not an error.
    api->setControllerId("nobody");
    const auto empty = history();
    ASSERT_EQ(empty.successes, 1) << empty.message;
    EXPECT_TRUE(empty.value->empty());
}

// A long history is an ordinary account, not an attack: 299 services after
// 45 decisions, and 8 services after 1,400, each more than 2 MiB of rows as
// the backend writes them, arrive whole through the real transport.
TEST_F(ApiRest, ALongHistoryArrivesWhole)
{
    struct Case {
        int services;
        int decisions;
    };
    // Many services with few decisions, then the reverse: 299 x 45 = 13455 rows and 8 x 1400 =
    // 11200 rows.
    for (const Case c : {Case{299, 45}, Case{8, 1400}}) {
        SCOPED_TRACE(std::to_string(c.services) + " services x " + std::to_string(c.decisions) + " decisions");
        std::vector<UserConsentResponse> rows;
        rows.reserve(static_cast<std::size_t>(c.services * c.decisions));
        // The formatted id takes 36 characters and a terminator, 37 bytes in all, so it fits.
        char consentId[40];
        for (int decision = 0; decision < c.decisions; ++decision) {
            // Decisions alternate between accepted and denied, so a row moved to a neighbouring
            // decision differs in more than its id and time.
            const bool accepted = decision % 2 == 0;
            for (int service = 0; service < c.services; ++service) {
                std::snprintf(consentId, sizeof consentId, "%08x-4c2e-4b7a-9f1d-%012x", decision, service);
                rows.push_back(UserConsentResponse{consentId, accepted, "Tp" + std::to_string(1000000 + service),
                                                   std::to_string(1700000000000LL + decision * 60000LL),
                                                   accepted ? "onAcceptAllServices" : "onDenyAllServices", "explicit",
                                                   "3.2.1"});
            }
        }
        // Guards the test itself: if the rows ever became shorter, the answer could fall under 2
        // MiB and the test would pass without checking a long one.
        EXPECT_GT(ApiJson::write(rows).size(), 2u * 1024u * 1024u);
        // A controller of its own for each case, so that the second history is not mixed with the
        // first.
        const std::string controllerId = "long-" + std::to_string(c.services);
        backend.setConsentsHistory(controllerId, rows);
        api->setControllerId(controllerId);

        const auto outcome = history();

        ASSERT_EQ(outcome.successes, 1) << outcome.message;
        ASSERT_EQ(outcome.value->size(), rows.size());
        // The newest row comes first, so the front is the last one stored and the back is the
        // first.
        EXPECT_EQ(outcome.value->front(), rows.back());
        EXPECT_EQ(outcome.value->back(), rows.front());
    }
}

// The history is read a slice of rows at a time; it must accept and refuse
// exactly what reading the whole answer at once does, and keep every row in
// its place across slices.
TEST(ApiJsonHistory, ReadingBySlicesAnswersAsReadingTheWholeAnswer)
{
    // A row with all seven declared fields and nothing else; leaving one out makes a history
    // unreadable.
    const std::string row =
        R"({"consentId":"a","status":true,"templateId":"T","timestamp":"1.5","action":"onAcceptAllServices",)"
        R"("updatedBy":"explicit","settingsVersion":"1"})";
    // Texts that hold the marks a slice is cut at: brackets, commas and
    // quotes inside strings, escaped quotes and backslashes, nested values of
    // undeclared keys.
    const std::string tricky =
        R"({"consentId":"a],[{\"x\\","status":false,"templateId":"T\\","timestamp":"2","action":"}{,",)"
        R"("updatedBy":"\u005d","settingsVersion":"[","extra":{"deep":[{"x":"]"},[],{}],"more":"\\\""}})";
    // Each row carries its index, so a row lost, doubled or moved between slices changes the
    // result. Before every seventh row the separator has a space and a newline around the comma,
    // which keeps the row starts from falling into an even pattern.
    std::string many = "[";
    for (int i = 0; i < 20000; ++i) {
        if (i > 0) many += i % 7 == 0 ? " ,\n" : ",";
        many += R"({"consentId":"row-)" + std::to_string(i) +
                R"(","status":false,"templateId":"T","timestamp":"3","action":"onDenyAllServices",)"
                R"("updatedBy":"explicit","settingsVersion":"1"})";
    }
    many += "]";
    // 1 << 21 is 2 MiB. The check keeps the text long, should the row above ever be shortened.
    ASSERT_GT(many.size(), 1u << 21);

    const std::vector<std::string> read = {
        "[]", " \n[ \t]\r\n", "[" + row + "]", " [ " + row + " , " + tricky + " ]  ", "[" + tricky + "," + row + "]",
        many};
    // Covers missing, doubled and stray brackets and commas, text after the array, elements that
    // are no records, cut rows, comments and a leading byte order mark. The long text without its
    // last bracket matters most: 20000 good rows come first, and still none may be delivered.
    const std::vector<std::string> refused = {"",
                                              "   ",
                                              "[",
                                              "]",
                                              "{}",
                                              "null",
                                              "[" + row,
                                              "[" + row + ",",
                                              "[" + row + ",]",
                                              "[," + row + "]",
                                              "[" + row + ",," + row + "]",
                                              "[" + row + "]x",
                                              "[" + row + "][]",
                                              "[" + row + "],",
                                              "[" + row + "}",
                                              "[" + row + "]]",
                                              "[{" + row + "]",
                                              "[[" + row + "]]",
                                              "[1]",
                                              "[null]",
                                              "[\"" + row + "]",
                                              std::string("[").append(row, 0, row.size() - 1) + "]",
                                              "[" + row + " " + row + "]",
                                              std::string("[").append(tricky, 0, 40) + "]",
                                              many.substr(0, many.size() - 1),
                                              many + ",",
                                              "/*x*/[" + row + "]",
                                              "[" + row + "/*x*/]",
                                              "\xEF\xBB\xBF[" + row + "]"};
    // Pointers, so that the lists with the long texts are not copied into the pairs.
    for (const auto& [texts, readable] : {std::pair{&read, true}, std::pair{&refused, false}}) {
        for (const std::string& text : *texts) {
            // Cut to 120 characters because some of the texts run to more than 2 MiB.
            SCOPED_TRACE(text.substr(0, 120));
            // Stays empty when the reader throws, so that a refusal can be compared like any other
            // result.
            std::optional<std::vector<UserConsentResponse>> whole;
            try {
                whole = ApiJson::read<std::vector<UserConsentResponse>>(text);
                // The slice reader returns the rows in the reverse of their order in the text, so
                // the plain result is turned round: a text [row, tricky] must give tricky, then
                // row.
                std::reverse(whole->begin(), whole->end());
            } catch (const std::exception&) {
            }
            // Checks the plain reader against the lists first. Without this, both readers could be
            // wrong in the same way and still agree.
            ASSERT_EQ(whole.has_value(), readable);
            std::optional<std::vector<UserConsentResponse>> sliced;
            try {
                sliced = ApiJson::readHistoryOldestFirst(text);
            } catch (const std::exception&) {
            }
            // Comparing the optionals covers both halves of the rule: both refuse, or both deliver
            // equal rows in equal order.
            EXPECT_EQ(sliced, whole);
        }
    }
}

TEST_F(ApiRest, KeysTheRecordsDoNotDeclareAreSkippedAtEveryDepth)
{
    api->setSettingsId("Extra");
    // "editableLanguages" is given although it is empty, because an answer without it is not
    // readable. The undeclared "new" and "z" are skipped whatever their values are.
    backend.server().answer("GET", "/settings/Extra/latest/languages.json",
                            ok(R"({"new":{"x":[1]},"languagesAvailable":["fr"],"editableLanguages":[],"z":null})"));
    const auto languagesOutcome = languages();
    ASSERT_EQ(languagesOutcome.successes, 1) << languagesOutcome.message;
    EXPECT_EQ(*languagesOutcome.value, (std::vector<std::string>{"fr"}));

    api->setControllerId("c-2");
    // Served as raw text, since a UserConsentResponse has no place for an undeclared key.
    backend.setConsentsHistoryBody(
        "c-2", R"([{"consentId":"a","status":false,"templateId":"T","timestamp":"1.5","action":"onDenyAllServices",)"
               R"("updatedBy":"explicit","settingsVersion":"1","extra":{"deep":[{"x":1}]}}])");
    const auto historyOutcome = history();
    ASSERT_EQ(historyOutcome.successes, 1) << historyOutcome.message;
    EXPECT_EQ(historyOutcome.value->at(0).timestamp, "1.5");
    EXPECT_FALSE(historyOutcome.value->at(0).status);
}

TEST_F(ApiRest, AnswersThatDoNotReadGiveTheCallsText)
{
    api->setSettingsId("Bad");
    api->setControllerId("c-3");
    api->setJsonFileLanguage("en");
    // A complete, readable entry. The cases that use it change one thing, so the error can come
    // from that change alone.
    const std::string fullEntry =
        R"({"consentId":"a","status":true,"templateId":"T","timestamp":"1","action":"x","updatedBy":"y","settingsVersion":"1"})";
    // Scripting and calling are separate steps, so the loop can clear the debug lines in between.
    // The call returns the error message, which must be the general text of that call.
    struct Case {
        const char* what;
        std::function<void()> serve;
        std::function<std::string()> call;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"languages without editableLanguages",
         [&] {
             backend.server().answer("GET", "/settings/Bad/latest/languages.json", ok(R"({"languagesAvailable":[]})"));
         },
         [&] { return languages().message; }, Errors::FETCH_AVAILABLE_LANGUAGES},
        {"languages as a number",
         [&] {
             backend.server().answer("GET", "/settings/Bad/latest/languages.json",
                                     ok(R"({"languagesAvailable":[1],"editableLanguages":[]})"));
         },
         [&] { return languages().message; }, Errors::FETCH_AVAILABLE_LANGUAGES},
        {"settings that are not JSON", [&] { backend.server().answer("GET", "/settings/Bad/latest/en.json", ok("{")); },
         [&] { return settingsDocument().message; }, Errors::FETCH_SETTINGS},
        {"history with a numeric timestamp",
         [&] {
             std::string numeric = fullEntry;
             // The text searched for is 15 characters long, quotes and colon included. Replacing
             // it turns the timestamp "1" into the number 1, which is not accepted in place of
             // text.
             numeric.replace(numeric.find(R"("timestamp":"1")"), 15, R"("timestamp":1)");
             backend.setConsentsHistoryBody("c-3", "[" + numeric + "]");
         },
         [&] { return history().message; }, Errors::FETCH_USER_CONSENTS},
        {"history with a null entry", [&] { backend.setConsentsHistoryBody("c-3", "[" + fullEntry + ",null]"); },
         [&] { return history().message; }, Errors::FETCH_USER_CONSENTS},
        {"history without settingsVersion",
         [&] {
             backend.setConsentsHistoryBody(
                 "c-3",
                 R"([{"consentId":"a","status":true,"templateId":"T","timestamp":"1","action":"x","updatedBy":"y"}])");
         },
         [&] { return history().message; }, Errors::FETCH_USER_CONSENTS},
        {"templates that are an object",
         [&] { backend.server().answer("GET", "/consent-templates/obj.json", ok("{}")); },
         [&] { return templates("obj").message; }, Errors::FETCH_DATA_PROCESSING_SERVICES},
        {"generation without fileName", [&] { backend.server().answer("POST", "/aggregator", ok(R"({"name":"x"})")); },
         [&] { return generate({}).message; }, Errors::GENERATE_DATA_PROCESSING_SERVICES},
    };
    for (const auto& c : cases) {
        c.serve();
        debugLines.clear();
        EXPECT_EQ(c.call(), c.expected) << c.what;
        EXPECT_TRUE(hasDebugLineStartingWith("Error: ")) << c.what;
    }
}

TEST_F(ApiRest, ReservedCharactersArePercentEncodedInPathAndQuery)
{
    api->setSettingsId(RESERVED);
    api->setJsonFileVersion(RESERVED);
    api->setJsonFileLanguage(RESERVED);
    api->setControllerId(RESERVED);
    backend.setConsentsHistory(RESERVED, {entry("x")});

    // These three outcomes are ignored, because just the history has an answer prepared. The
    // requests are sent in any case and are checked in this order.
    languages();
    settingsDocument();
    templates(RESERVED);
    const auto historyOutcome = history();

    const auto requests = backend.server().requests();
    ASSERT_EQ(requests.size(), 4u);
    const std::string folder = std::string("/settings/") + RESERVED + "/" + RESERVED + "/";
    // The backend gives paths decoded, so an equal raw value means that each reserved character
    // was encoded exactly once.
    EXPECT_EQ(requests[0].path, folder + "languages.json");
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[1].path, folder + RESERVED + ".json");
    EXPECT_EQ(requests[2].path, std::string("/consent-templates/") + RESERVED + ".json");
    EXPECT_EQ(requests[3].path, "/consentsHistory");
    // The query is recorded as sent. The space is %20 and the plus sign %2B; a raw plus could be
    // read as a space.
    EXPECT_EQ(requests[3].query, "controllerId=a%26b%3Dc%23d%2Be%25f%20g");
    // The backend decodes the query back to the same id, which is how it finds the history.
    EXPECT_EQ(backend.requestedControllerIds(), (std::vector<std::string>{RESERVED}));
    ASSERT_EQ(historyOutcome.successes, 1) << historyOutcome.message;
    EXPECT_EQ(historyOutcome.value->at(0), entry("x"));
}

TEST_F(ApiRest, DotSegmentsAreRefusedWithoutARequest)
{
    struct Case {
        std::string settingsId;
        std::string version;
    };
    // Encoding cannot help here, since a dot is an ordinary URL character. With the id "..",
    // /settings/../latest/languages.json would resolve to /latest/languages.json, outside the
    // settings folder.
    const std::vector<Case> cases = {{".", "latest"}, {"..", "latest"}, {"Qm7vR2xLd", "."}, {"Qm7vR2xLd", ".."}};
    api->setJsonFileLanguage("en");
    for (const auto& c : cases) {
        api->setSettingsId(c.settingsId);
        api->setJsonFileVersion(c.version);
        debugLines.clear();

        // This is the general fetch error and not the "not found" one, which tells a refused call
        // from a missing file.
        EXPECT_EQ(languages().message, Errors::FETCH_AVAILABLE_LANGUAGES) << c.settingsId << "/" << c.version;
        EXPECT_EQ(settingsDocument().message, Errors::FETCH_SETTINGS) << c.settingsId << "/" << c.version;
        EXPECT_TRUE(hasDebugLineStartingWith("Error: "));
    }
    EXPECT_EQ(backend.server().requestCount(), 0u);

    // Dots inside a longer value are ordinary characters.
    api->setSettingsId("..Qm7vR2xLd");
    // The last case left ".." as the version, which would be refused again.
    api->setJsonFileVersion("latest");
    // "Not found" proves that the request went out this time and that the backend simply has no
    // such id.
    EXPECT_EQ(languages().message, Errors::AVAILABLE_LANGUAGES_NOT_FOUND);
    EXPECT_EQ(backend.server().requests().at(0).path, "/settings/..Qm7vR2xLd/latest/languages.json");
}

TEST_F(ApiRest, ARequestKeepsTheParametersItWasStartedWith)
{
    api->setSettingsId("Qm7vR2xLd");
    // Shared with both callbacks, so they stay valid if the assertion below leaves the test while
    // the request is still open.
    auto outcome = std::make_shared<Outcome<std::vector<std::string>>>();
    api->fetchAvailableLanguages([outcome](std::vector<std::string> codes) { outcome->value = std::move(codes); },
                                 [outcome](const sdk::VXError& error) { outcome->message = error.message; });
    // Changed after the start but before the queue runs. The call must have taken its own copy of
    // the id by now, or it would ask for "Other".
    api->setSettingsId("Other");

    // An error ends the wait as well, so a failing request does not have to sit out the hang
    // guard.
    ASSERT_TRUE(queue.runUntil([&] { return outcome->value.has_value() || !outcome->message.empty(); }, HANG_GUARD_MS));
    EXPECT_EQ(*outcome->value, (std::vector<std::string>{"en", "de"}));
}

}  // namespace
}  // namespace vardenix::services::api::apitest
