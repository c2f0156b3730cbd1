/*
 * Exercises the API calls that go to the GraphQL endpoint: the country lookup, the consent save
 * and the TC string save. A save is written to the stored buffer first and sent afterwards by the
 * consent buffer's sender; the answer then decides whether the entry leaves the buffer and whether
 * the retry timer runs, so the save tests look at the callback, the buffer and the timer together.
 * Backend, queue, clock and debug lines are shared within a test. Answers have to be scripted
 * before the call that is to receive them, and results arrive as the test drives the queue. The
 * closing test adds REST calls, since throwing callbacks follow the same rule there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/httpRequests/HttpFailure.h"
#include "services/api/ConsentBufferSender.h"
#include "services/api/Constants.h"
#include "services/api/Errors.h"
#include "tests/services/api/ApiTestFixture.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::services::api::apitest {
namespace {

using dataFacade::CONSENT_ACTION;
using dataFacade::CONSENT_TYPE;
using dataFacade::DataTransferObject;
using deviceStorage::BufferedConsent;
using modules::httpRequests::HttpFailure;
using ::vardenix::testing::CapturedConsole;
using ::vardenix::testing::RecordedRequest;
using ::vardenix::testing::ScriptedAnswer;

// Must match the sent query character for character. It is pasted into the expected JSON
// unescaped, which works as long as it holds no quotes or backslashes.
constexpr const char* SAVE_DOCUMENT =
    "mutation saveConsents($consents: [NewCreateConsentInput]) { saveConsents(consents: $consents) { data { "
    "consentId } } }";

ScriptedAnswer answer(int status, std::string body)
{
    ScriptedAnswer scripted;
    scripted.status = status;
    scripted.body = std::move(body);
    return scripted;
}

// The default services are one accepted and one refused, so a saved body shows both consentStatus
// "1" and "0". The timestamp is also the key under which the record is buffered, so tests vary it
// to tell records apart.
DataTransferObject decision(double timestamp, std::vector<dataFacade::DataTransferObjectService> services = {
                                                  {"Fg6Yt1Rb4", "Maps", true, "2.0.1", "proc-1"},
                                                  {"Ad4Qw9Zn2", "Ads", false, "1.4.0", "proc-2"}})
{
    // Positional values: in the third group they are settings id, controller id, referrer
    // controller id, language and settings version, as the expected rows further down show.
    // Swapping two strings would still compile.
    return DataTransferObject{"SDK-1.0.0",
                              {CONSENT_ACTION::UPDATE_SERVICES, CONSENT_TYPE::EXPLICIT},
                              {"Qm7vR2xLd", "ctrl-1", "", "en", "3.2.1"},
                              std::move(services),
                              timestamp};
}

// The two UI languages differ on purpose, "en" and "fr", so that a saved row tells which of them
// was used.
settings::ExtendedSettings tcfSettings()
{
    settings::ExtendedSettings settings;
    settings.controllerId = "ctrl-tcf";
    settings.id = "Tc9pW4kHs";
    settings.isTcfEnabled = true;
    settings.version = "7.0.0";
    settings.ui = settings::UISettings{};
    settings.ui->language.selected = "en";
    settings.tcfui = settings::TCFUISettings{};
    settings.tcfui->language.selected = "fr";
    return settings;
}

std::string lower(std::string text)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char above 0x7F can be.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Turns the callback-style calls into results that a test can compare in one line.
class ApiGraphQL : public ApiFixture {
protected:
    // Saves and drives the queue until the consent buffer's sender is idle
    // again; answers whether onSuccess ran. The record is in the stored
    // buffer before the save is sent.
    bool save(const DataTransferObject& record, const std::optional<std::string>& consentString = std::nullopt)
    {
        // Shared with the callback, so a callback that runs after this function has returned still
        // writes to live memory. It counts instead of setting a flag, so that a second onSuccess
        // is noticed below.
        auto succeeded = std::make_shared<int>(0);
        api->saveConsents(record, consentString, [succeeded] { ++*succeeded; });
        // Read before the queue is driven. Later would be too late, because a successful save
        // takes the entry out again.
        const auto stored = storedBuffer();
        EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [&](const auto& entry) {
            return entry.second == BufferedConsent{record, consentString};
        })) << "buffered before it is sent";
        // Waits for the sender, not for onSuccess: a failed save calls nothing back, and waiting
        // for the callback would then run into the hang guard.
        EXPECT_TRUE(queue.runUntil([&] { return !api->consentBufferSender().isSending(); }, HANG_GUARD_MS));
        // Runs whatever is still queued once the sender is idle, so that a late or repeated
        // onSuccess is counted before the check.
        queue.runUntilIdle();
        EXPECT_LE(*succeeded, 1);
        return *succeeded == 1;
    }

    Outcome<LocationData> country()
    {
        return await<LocationData>([&](auto onSuccess, auto onError) { api->fetchUserCountry(onSuccess, onError); });
    }
};

TEST_F(ApiGraphQL, CountryQueryBodyAndAnswer)
{
    backend.setCountry("US", "United States");

    const auto outcome = country();

    ASSERT_EQ(outcome.successes, 1) << outcome.message;
    EXPECT_EQ(*outcome.value, (LocationData{CountryData{"US", "United States"}}));
    const auto requests = backend.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/graphql");
    // Compared as whole text, so the key order counts, and so does "variables" being written as
    // null instead of left out.
    EXPECT_EQ(requests[0].body, R"({"operationName":"clientLocation",)"
                                R"("query":"query clientLocation { clientLocation { countryCode countryName } }",)"
                                R"("variables":null})");
    EXPECT_EQ(debugLines, (std::vector<std::string>{"Calling fetchUserCountry"}));

    // Same lookup with the keys in another order and undeclared ones at three levels:
    // "extensions", "other" and "region". The empty "errors" list does not make the answer a
    // failure.
    backend.setLocationAnswer(
        answer(200, R"({"extensions":{},"data":{"other":1,"clientLocation":{"countryName":"France","region":"x",)"
                    R"("countryCode":"FR"}},"errors":[]})"));
    const auto extra = country();
    ASSERT_EQ(extra.successes, 1) << extra.message;
    EXPECT_EQ(*extra.value, (LocationData{CountryData{"FR", "France"}}));
}

TEST_F(ApiGraphQL, EveryCountryFailureGivesTheCountryText)
{
    // Goes through a null, missing or empty level, a missing, null or numeric field, text after
    // the JSON, and an empty body. The last answer has a perfectly readable body with status 500,
    // which shows that the status counts even then.
    const std::vector<ScriptedAnswer> answers = {
        answer(200, R"({"data":null,"errors":[{"message":"x"}]})"),
        answer(200, R"({"errors":[{"message":"x"}]})"),
        answer(200, R"({"data":{}})"),
        answer(200, R"({"data":{"clientLocation":null}})"),
        answer(200, R"({"data":{"clientLocation":{"countryName":"France"}}})"),
        answer(200, R"({"data":{"clientLocation":{"countryCode":"FR","countryName":null}}})"),
        answer(200, R"({"data":{"clientLocation":{"countryCode":33,"countryName":"France"}}})"),
        answer(200, R"({"data":{"clientLocation":{"countryCode":"FR","countryName":"France"}}} x)"),
        answer(200, ""),
        answer(500, R"({"data":{"clientLocation":{"countryCode":"FR","countryName":"France"}}})"),
    };
    for (const auto& scripted : answers) {
        backend.setLocationAnswer(scripted);
        // Cleared per answer; otherwise the "Error: " line of an earlier round would satisfy the
        // check below.
        debugLines.clear();

        EXPECT_EQ(country().message, Errors::FETCH_USER_COUNTRY) << scripted.status << " " << scripted.body;
        EXPECT_TRUE(hasDebugLineStartingWith("Error: ")) << scripted.body;
    }
}

TEST_F(ApiGraphQL, SaveSendsTheMutationWithOneRowPerServiceAndTheHeadersInOrder)
{
    // The same record goes out twice, without and with a TC string, so the two bodies may differ
    // in consentString alone.
    EXPECT_TRUE(save(decision(1700000000.25)));
    EXPECT_TRUE(save(decision(1700000000.25), "CPtc-string"));

    const auto requests = backend.saveRequests();
    ASSERT_EQ(requests.size(), 2u);
    // One row per service, with the record's own fields repeated in both: true becomes "1" and
    // false becomes "0", as text. The timestamp 1700000000.25 appears nowhere in the body.
    const std::string rows =
        R"({"consents":[{"action":"onUpdateServices","appVersion":"SDK-1.0.0","controllerId":"ctrl-1",)"
        R"("consentStatus":"1","consentTemplateId":"Fg6Yt1Rb4","consentTemplateVersion":"2.0.1","language":"en",)"
        R"("processorId":"proc-1","referrerControllerId":"","settingsId":"Qm7vR2xLd","settingsVersion":"3.2.1",)"
        R"("updatedBy":"explicit"},{"action":"onUpdateServices","appVersion":"SDK-1.0.0","controllerId":"ctrl-1",)"
        R"("consentStatus":"0","consentTemplateId":"Ad4Qw9Zn2","consentTemplateVersion":"1.4.0","language":"en",)"
        R"("processorId":"proc-2","referrerControllerId":"","settingsId":"Qm7vR2xLd","settingsVersion":"3.2.1",)"
        R"("updatedBy":"explicit"}],)";
    const std::string head =
        std::string(R"({"operationName":"saveConsents","query":")") + SAVE_DOCUMENT + R"(","variables":)";
    EXPECT_EQ(requests[0].body, head + rows + R"("consentString":null}})");
    EXPECT_EQ(requests[1].body, head + rows + R"("consentString":"CPtc-string"}})");

    // Version 4 form: the third group starts with 4 and the fourth with 8, 9, a or b.
    const std::regex uuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::vector<std::string> requestIds;
    for (const RecordedRequest& request : requests) {
        std::vector<std::string> names;
        for (const auto& [fieldName, value] : request.headers) {
            const std::string key = lower(fieldName);
            // Headers outside these five are ignored, so whatever else travels with the request
            // does not disturb the check. Matching is done in lower case, but the name is
            // collected as sent, so spelling and order are both compared.
            if (key == "content-type" || key == "accept" || key == "access-control-allow-origin" ||
                key == "x-request-id" || key == "user-agent") {
                names.push_back(fieldName);
            }
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Accept", "Access-Control-Allow-Origin",
                                                   "X-Request-ID", "User-Agent"}));
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("Access-Control-Allow-Origin"), "*");
        // rfind from position 0 is a "starts with" test. A missing header becomes an empty string
        // and fails here without throwing.
        EXPECT_EQ(request.header("User-Agent").value_or("").rfind("Mobile/", 0), 0u);
        const std::string requestId = request.header("X-Request-ID").value_or("");
        EXPECT_TRUE(std::regex_match(requestId, uuidV4)) << requestId;
        requestIds.push_back(requestId);
    }
    // The id belongs to the request and not to the record: saving an equal record again gets a new
    // one.
    EXPECT_NE(requestIds[0], requestIds[1]);
    EXPECT_EQ(countDebugLines("Calling saveConsents"), 2);
    EXPECT_TRUE(storedBuffer().empty());
    EXPECT_FALSE(timer.isRunning());
}

TEST_F(ApiGraphQL, ARecordWithoutServicesIsSentWithNoRows)
{
    // The explicit empty list overrides the helper's two default services. The save is still sent
    // and still succeeds, with "consents" as an empty array.
    EXPECT_TRUE(save(decision(1.5, {})));

    const auto bodies = backend.saveBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find(R"("variables":{"consents":[],"consentString":null})"), std::string::npos) << bodies[0];
}

TEST_F(ApiGraphQL, TheTCStringIsSavedAsTheDecisionOnThePseudoService)
{
    int successes = 0;
    int errors = 0;
    api->saveTCFConsents(
        "CPtc-string", tcfSettings(), CONSENT_ACTION::TCF_STRING_CHANGE, CONSENT_TYPE::IMPLICIT, [&] { ++successes; },
        [&](const sdk::VXError&) { ++errors; });
    // Buffered, with its TC string, before it is sent.
    ASSERT_EQ(storedBuffer().size(), 1u);
    // Checked while the queue has not run yet, so this is the state that would survive if the app
    // stopped before sending.
    EXPECT_EQ(storedBuffer()[0].second.consentString, "CPtc-string");
    ASSERT_TRUE(queue.runUntil([&] { return successes > 0; }, HANG_GUARD_MS));
    queue.runUntilIdle();

    EXPECT_EQ(successes, 1);
    EXPECT_EQ(errors, 0);
    const auto bodies = backend.saveBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The settings carry no services, so the row stands on fixed values: template "tcf2", version
    // "1.0.0", processor "abcd", status "1". The language is "fr", from the TCF UI settings, and
    // not the "en" of the plain UI settings.
    EXPECT_NE(bodies[0].find(R"("variables":{"consents":[{"action":"onTcfStringChange","appVersion":"SDK-1.0.0",)"
                             R"("controllerId":"ctrl-tcf","consentStatus":"1","consentTemplateId":"tcf2",)"
                             R"("consentTemplateVersion":"1.0.0","language":"fr","processorId":"abcd",)"
                             R"("referrerControllerId":"","settingsId":"Tc9pW4kHs","settingsVersion":"7.0.0",)"
                             R"("updatedBy":"implicit"}],"consentString":"CPtc-string"}})"),
              std::string::npos)
        << bodies[0];
}

TEST_F(ApiGraphQL, ATCStringSaveWithoutUISettingsFailsWithoutARequest)
{
    auto settings = tcfSettings();
    // The plain UI settings stay in place with "en". The failure therefore shows that their
    // language is not used as a fallback.
    settings.tcfui.reset();
    int successes = 0;
    std::vector<std::string> errors;
    api->saveTCFConsents(
        "CPtc", settings, CONSENT_ACTION::TCF_STRING_CHANGE, CONSENT_TYPE::IMPLICIT, [&] { ++successes; },
        [&](const sdk::VXError& error) { errors.push_back(error.message); });
    // The error travels through the queue as well, so a caller can count on saveTCFConsents
    // returning before onError runs.
    EXPECT_TRUE(errors.empty()) << "called back inside the call";
    queue.runUntilIdle();

    EXPECT_EQ(errors, (std::vector<std::string>{Errors::SAVE_CONSENTS}));
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(backend.server().requestCount(), 0u);
    // Nothing was buffered either, so there is no entry for a later retry to pick up.
    EXPECT_TRUE(storage->getConsentBuffer().empty());
}

TEST_F(ApiGraphQL, OnlyAReadableSaveAnswerIsASuccessAndOnlyARefusalForGoodLeavesTheBuffer)
{
    // Saved runs onSuccess and empties the buffer. Kept runs no callback, leaves the record
    // buffered and the retry timer running. Dropped runs no callback either, but removes the
    // record, leaves the timer off and writes a console line. Inside this test the name hides the
    // Outcome template that the fixture's helpers return.
    enum class Outcome { Saved, Kept, Dropped };
    struct Case {
        std::optional<ScriptedAnswer> failure;  // nullopt: the backend's own answer
        Outcome outcome;
    };
    // At status 200 the body decides: a "data" list whose entries have a text consentId is a
    // success, even when empty or with extra keys, and anything unreadable is kept for another
    // try. Of the error statuses, 408, 429 and 500 are kept, while 400 and 403 drop the record
    // although their bodies would read as a success.
    const std::vector<Case> cases = {
        {std::nullopt, Outcome::Saved},
        {answer(200, R"({"data":{"saveConsents":{"data":[]}}})"), Outcome::Saved},
        {answer(200, R"({"errors":[],"data":{"saveConsents":{"data":[{"consentId":"x","more":1}],"n":2}}})"),
         Outcome::Saved},
        {answer(200, R"({"errors":[{"message":"denied"}],"data":null})"), Outcome::Kept},
        {answer(200, R"({"data":{"saveConsents":{"data":[{}]}}})"), Outcome::Kept},
        {answer(200, R"({"data":{"saveConsents":null}})"), Outcome::Kept},
        {answer(200, R"({"data":{"saveConsents":{"data":[{"consentId":7}]}}})"), Outcome::Kept},
        {answer(200, "{}"), Outcome::Kept},
        {answer(200, "not json"), Outcome::Kept},
        {answer(200, std::string(Constants::MAX_SAVE_ANSWER_BYTES + 1, ' ')), Outcome::Kept},
        {answer(500, ""), Outcome::Kept},
        {answer(408, ""), Outcome::Kept},
        {answer(429, ""), Outcome::Kept},
        {answer(400, R"({"data":{"saveConsents":{"data":[]}}})"), Outcome::Dropped},
        {answer(403, R"({"data":{"saveConsents":{"data":[]}}})"), Outcome::Dropped},
    };
    // Raised before each use, so the records are stamped 1001.5, 1002.5 and so on, and no case can
    // be mistaken for the one before it.
    double timestamp = 1000.5;
    for (const auto& c : cases) {
        // The body is cut to 80 characters because one case is longer than MAX_SAVE_ANSWER_BYTES
        // and would flood a failure message.
        const std::string what =
            c.failure ? std::to_string(c.failure->status) + " " + c.failure->body.substr(0, 80) : "default";
        SCOPED_TRACE(what);
        // A Kept case leaves its record and a running timer behind. Without clearing both, the
        // next case would find two entries or a timer it did not start.
        ASSERT_TRUE(storage->setConsentBuffer({}));
        timer.stop();
        if (c.failure) backend.failNextSaves(1, *c.failure);
        const auto record = decision(timestamp += 1);
        // Created anew per case, so the "dropped" line that is looked for below belongs to this
        // save.
        CapturedConsole console;

        EXPECT_EQ(save(record), c.outcome == Outcome::Saved);

        const auto buffer = storedBuffer();
        if (c.outcome == Outcome::Kept) {
            ASSERT_EQ(buffer.size(), 1u);
            EXPECT_EQ(buffer.back().second.record, record);
        } else {
            EXPECT_TRUE(buffer.empty());
        }
        EXPECT_EQ(timer.isRunning(), c.outcome == Outcome::Kept);
        EXPECT_EQ(console.contains("dropped from the consent buffer"), c.outcome == Outcome::Dropped);
    }
}

TEST_F(ApiGraphQL, AFailedSaveIsBufferedAndStartsTheRetryTimerOnce)
{
    backend.failAllSaves(503);
    const auto first = decision(1700000001.5);

    EXPECT_FALSE(save(first));

    // The entry is keyed by the record's own timestamp and holds nullopt, not an empty string,
    // where no TC string was given.
    EXPECT_EQ(storedBuffer(), (deviceStorage::ConsentBuffer{{first.timestamp, BufferedConsent{first, std::nullopt}}}));
    EXPECT_TRUE(timer.isRunning());
    ASSERT_EQ(debugLines.size(), 3u);
    EXPECT_EQ(debugLines[0], "Calling saveConsents");
    // Built through HttpFailure so that the expected line follows its text format. The address
    // comes from the backend because it is part of the message.
    EXPECT_EQ(debugLines[1],
              "Error: " + HttpFailure(HttpFailure::Kind::ServerResponse,
                                      "Server error(" + backend.addresses().graphql + ": 503 Service Unavailable.", 503)
                              .text());
    EXPECT_EQ(debugLines[2], SAVE_FAILED_LINE);

    const auto second = decision(1700000002.5, {});
    EXPECT_FALSE(save(second));
    // A resend of the first that fails again leaves the buffer as it was.
    EXPECT_FALSE(save(first));
    // Three failed saves leave two entries, because the repeated first record matches the one
    // already stored. The order is that of their first failure.
    EXPECT_EQ(storedBuffer(),
              (deviceStorage::ConsentBuffer{{first.timestamp, BufferedConsent{first, std::nullopt}},
                                            {second.timestamp, BufferedConsent{second, std::nullopt}}}));

    // One schedule: one tick per interval however often it was started.
    EXPECT_EQ(ticks, 0);
    // One interval of the retry timer. Three saves have failed by now, so a schedule per failure
    // would give three ticks here instead of one.
    clock->advance(300000);
    queue.runUntilIdle();
    EXPECT_EQ(ticks, 1);
    clock->advance(300000);
    queue.runUntilIdle();
    EXPECT_EQ(ticks, 2);
}

TEST_F(ApiGraphQL, TwoFailedRecordsOfOneTimeAreBothKept)
{
    backend.failAllSaves(500);
    const auto first = decision(1700000003.0);
    // Equal timestamp, different services. The buffer is a list of pairs, so an equal key must not
    // replace the earlier entry; what makes two records the same is their content.
    const auto other = decision(1700000003.0, {{"Rt5Ux3Jc8", "Stats", true, "1.0.0", "proc-3"}});

    save(first);
    save(other);

    const auto buffer = storedBuffer();
    ASSERT_EQ(buffer.size(), 2u);
    EXPECT_EQ(buffer[0].second.record, first);
    EXPECT_EQ(buffer[1].second.record, other);
}

TEST_F(ApiGraphQL, AnUnreadableStoredBufferDoesNotStopTheBuffering)
{
    // Written under the raw storage key, past the typed setter, because that setter could not
    // produce broken JSON.
    EXPECT_TRUE(storage->setValue("vx_consents_buffer", "{not json"));
    backend.failAllSaves(500);
    const auto record = decision(1700000004.0);
    CapturedConsole console;

    EXPECT_FALSE(save(record));

    // The unreadable text is replaced by a buffer with just the new record. A failed read counts
    // as empty here and does not block the save.
    EXPECT_EQ(storedBuffer(),
              (deviceStorage::ConsentBuffer{{record.timestamp, BufferedConsent{record, std::nullopt}}}));
    EXPECT_TRUE(timer.isRunning());
}

TEST_F(ApiGraphQL, AFailedTCStringSaveKeepsItsStringForTheResend)
{
    // Fails one save only; the resend further down gets the backend's own answer.
    backend.failNextSaves(1, 503);
    int successes = 0;
    int errors = 0;
    api->saveTCFConsents(
        "CPtc-kept", tcfSettings(), CONSENT_ACTION::TCF_STRING_CHANGE, CONSENT_TYPE::IMPLICIT, [&] { ++successes; },
        [&](const sdk::VXError&) { ++errors; });
    // Neither callback can be waited for: a failure that ends in the buffer is not reported
    // through onError, as the two zero counts show.
    awaitBufferedFailures(1);

    EXPECT_EQ(successes, 0);
    EXPECT_EQ(errors, 0);
    const auto buffer = storedBuffer();
    ASSERT_EQ(buffer.size(), 1u);
    EXPECT_EQ(buffer[0].second.consentString, "CPtc-kept");
    EXPECT_EQ(buffer[0].second.record.services.at(0).id, "tcf2");

    // Sends exactly what was stored. Equal bodies prove that the buffered entry holds all that the
    // request needs, including the pseudo service and the string.
    EXPECT_TRUE(save(buffer[0].second.record, buffer[0].second.consentString));
    const auto bodies = backend.saveBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1], bodies[0]);
}

TEST_F(ApiGraphQL, AThrowingSuccessCallbackIsNotAFailedRequest)
{
    // Needed so that the languages, settings and history calls succeed; a failing call would never
    // reach the throwing callback.
    api->setSettingsId("Qm7vR2xLd");
    api->setJsonFileLanguage("en");
    api->setControllerId("c-1");
    // Lets one loop run five calls of different shapes. The save has no error callback, so its
    // entry ignores the second argument.
    struct Case {
        const char* what;
        std::function<void(std::function<void()> thrower, modules::helpers::OnError onError)> start;
    };
    const std::vector<Case> cases = {
        {"languages",
         [&](auto thrower, auto onError) {
             api->fetchAvailableLanguages([thrower](std::vector<std::string>) { thrower(); }, onError);
         }},
        {"settings",
         [&](auto thrower, auto onError) {
             api->fetchSettingsJson([thrower](settings::LegacySettings) { thrower(); }, onError);
         }},
        {"history",
         [&](auto thrower, auto onError) {
             api->fetchUserConsents([thrower](std::vector<UserConsentResponse>) { thrower(); }, onError);
         }},
        {"country",
         [&](auto thrower, auto onError) { api->fetchUserCountry([thrower](LocationData) { thrower(); }, onError); }},
        {"save", [&](auto thrower, auto) { api->saveConsents(decision(1700000005.0), std::nullopt, thrower); }},
    };
    for (const auto& c : cases) {
        CapturedConsole console;
        int reached = 0;
        int errors = 0;
        // Each exception text ends with the case's name, which ties the console line below to this
        // very throw.
        c.start(
            [&] {
                ++reached;
                throw std::runtime_error(std::string("host continuation failed: ") + c.what);
            },
            [&](const sdk::VXError&) { ++errors; });
        ASSERT_TRUE(queue.runUntil([&] { return reached > 0; }, HANG_GUARD_MS)) << c.what;
        // Runs on after the first delivery, since a wrong onError or a second delivery would come
        // only then.
        queue.runUntilIdle();

        EXPECT_EQ(reached, 1) << c.what;
        EXPECT_EQ(errors, 0) << c.what;
        const auto lines = console.lines();
        // The exception ends as one console line. It is neither passed to onError nor logged as an
        // "Error: " debug line, because the request itself went well.
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_NE(lines[0].find(std::string("host continuation failed: ") + c.what), std::string::npos) << lines[0];
        EXPECT_FALSE(hasDebugLineStartingWith("Error: ")) << c.what;
    }
    // The save's entry has left the buffer although its callback threw: the backend's answer
    // settles that, not the host's code. Otherwise the record would be sent again.
    EXPECT_TRUE(storedBuffer().empty());
    EXPECT_FALSE(timer.isRunning());
}

}  // namespace
}  // namespace vardenix::services::api::apitest
