/*
 * Checks which fixed message a caller of the API receives when a request fails, and what is logged
 * on the way. A scripted transport stands in for the network: a test sets the result to give,
 * starts a call, runs the queue until the callback fires, then compares the message, the debug
 * lines or the recorded requests. The script has to be set before the call starts. The last test
 * destroys the API while its calls are pending and lets the queue finish them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "modules/httpRequests/Constants.h"
#include "modules/httpRequests/HttpFailure.h"
#include "services/api/Constants.h"
#include "services/api/Errors.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "tests/services/api/ApiTestFixture.h"
#include "tests/support/ScriptedTransport.h"

namespace vardenix::services::api::apitest {
namespace {

using modules::httpRequests::HttpFailure;
using platform::net::TransportFailure;
using platform::net::TransportFailureKind;
using platform::net::TransportResponse;
using platform::net::TransportResult;
using ::vardenix::testing::ScriptedTransport;

// Sets only the failure, so the result stands for a request that got no HTTP answer.
TransportResult failing(TransportFailureKind kind, std::string description = "scripted")
{
    TransportResult result;
    result.failure = TransportFailure{kind, std::move(description)};
    return result;
}

// Sets only the response: status(403) is an answer that did arrive, with code 403 and the body
// "{}", and so differs from a transport failure whose text merely contains "403".
TransportResult status(int code, std::string body = "{}")
{
    TransportResult result;
    result.response = TransportResponse{code, "", {}, std::move(body), ""};
    return result;
}

enum class Call { Languages, Settings, Services, Generate, Consents, Country };

// These strings are compared with the log as well as printed: Call::Settings must give
// "fetchSettingsJson" because the expected line is "Calling fetchSettingsJson". The switch has no
// default, so compilers that check enum switches can point out a missing enumerator.
const char* name(Call call)
{
    switch (call) {
    case Call::Languages: return "fetchAvailableLanguages";
    case Call::Settings: return "fetchSettingsJson";
    case Call::Services: return "fetchServicesJson";
    case Call::Generate: return "generateServicesJson";
    case Call::Consents: return "fetchUserConsents";
    case Call::Country: return "fetchUserCountry";
    }
    return "";
}

class ApiErrorMapping : public ApiFixture {
protected:
    // The transport comes first because the API is built on it. It shares the fixture's queue, so
    // running that queue is what delivers the scripted answers.
    ApiErrorMapping()
    {
        transport = std::make_shared<ScriptedTransport>(queue);
        api = makeApi(transport);
    }

    // Runs `call` and answers the message its failure callback received.
    std::string failureOf(Call call, const std::string& value)
    {
        api->setSettingsId(value);
        api->setControllerId(value);
        // Success callbacks differ in type from call to call, so each case passes an empty one and
        // only the error callback is shared. A call that never reports an error ends the wait at
        // HANG_GUARD_MS and fails the test instead of hanging it.
        const auto errorOnly = [&](auto start) {
            // The callback holds its own reference, so one that fires after this lambda has
            // returned still writes to a live object.
            auto outcome = std::make_shared<Outcome<bool>>();
            start([outcome](const sdk::VXError& error) {
                ++outcome->errors;
                outcome->message = error.message;
            });
            EXPECT_TRUE(queue.runUntil([&] { return outcome->errors > 0; }, HANG_GUARD_MS));
            // The wait stops at the first error; draining the queue lets a repeated callback show
            // up as a count of 2 in the next check.
            queue.runUntilIdle();
            EXPECT_EQ(outcome->errors, 1);
            return outcome->message;
        };
        switch (call) {
        case Call::Languages: return errorOnly([&](auto onError) { api->fetchAvailableLanguages({}, onError); });
        case Call::Settings: return errorOnly([&](auto onError) { api->fetchSettingsJson({}, onError); });
        case Call::Services: return errorOnly([&](auto onError) { api->fetchServicesJson(value, {}, onError); });
        case Call::Generate: return errorOnly([&](auto onError) { api->generateServicesJson({}, {}, onError); });
        case Call::Consents: return errorOnly([&](auto onError) { api->fetchUserConsents({}, onError); });
        case Call::Country: return errorOnly([&](auto onError) { api->fetchUserCountry({}, onError); });
        }
        return "";
    }

    // Kept with its concrete type so that tests can change the script and read the requests, even
    // after the API has been destroyed.
    std::shared_ptr<ScriptedTransport> transport;
};

TEST_F(ApiErrorMapping, FailuresAreMappedFromTheirFactsNotFromTheirText)
{
    struct Case {
        Call call;
        // Becomes the settings id, the controller id and the file name, so
        // that it appears in the URL and so in the failure's text.
        std::string value;
        TransportResult result;
        const char* expected;
        // Whether a debug line starting with "Error: " is expected. Only the fetchServicesJson row
        // with status 403 expects none, although its caller still receives the failure message.
        bool logged;
    };
    const TransportResult offline = failing(TransportFailureKind::Offline, "Could not resolve host");
    const TransportResult timeout = failing(TransportFailureKind::Timeout);
    // Offline, with "403" in the transport's own words as well.
    const TransportResult offline403 = failing(TransportFailureKind::Offline, "no route to cdn-403.example");
    // Rows come in contrasting pairs: status(403) for the languages gives
    // AVAILABLE_LANGUAGES_NOT_FOUND, but a timeout with the value "403" gives
    // FETCH_AVAILABLE_LANGUAGES, so matching on text would fail here. Offline has a message of its
    // own for the languages and settings calls only; the other four calls answer one message for
    // every failure listed.
    const std::vector<Case> cases = {
        {Call::Languages, "S1", offline, Errors::FETCHING_SERVICES_FAILED, true},
        {Call::Languages, "S1", status(403), Errors::AVAILABLE_LANGUAGES_NOT_FOUND, true},
        {Call::Languages, "S1", status(404), Errors::FETCH_AVAILABLE_LANGUAGES, true},
        {Call::Languages, "S1", status(503), Errors::FETCH_AVAILABLE_LANGUAGES, true},
        {Call::Languages, "403", timeout, Errors::FETCH_AVAILABLE_LANGUAGES, true},
        {Call::Languages, "403", offline403, Errors::FETCHING_SERVICES_FAILED, true},
        {Call::Languages, "S1", failing(TransportFailureKind::Other, "Verbindung fehlgeschlagen"),
         Errors::FETCH_AVAILABLE_LANGUAGES, true},
        {Call::Settings, "S1", offline, Errors::FETCHING_SERVICES_FAILED, true},
        {Call::Settings, "S1", status(403), Errors::SETTINGS_NOT_FOUND, true},
        {Call::Settings, "403", timeout, Errors::FETCH_SETTINGS, true},
        {Call::Settings, "403", offline403, Errors::FETCHING_SERVICES_FAILED, true},
        {Call::Settings, "S1", status(500), Errors::FETCH_SETTINGS, true},
        {Call::Services, "f", offline, Errors::FETCH_DATA_PROCESSING_SERVICES, true},
        {Call::Services, "f", status(403), Errors::FETCH_DATA_PROCESSING_SERVICES, false},
        {Call::Services, "403", timeout, Errors::FETCH_DATA_PROCESSING_SERVICES, true},
        {Call::Services, "f", status(500), Errors::FETCH_DATA_PROCESSING_SERVICES, true},
        {Call::Generate, "g", offline, Errors::GENERATE_DATA_PROCESSING_SERVICES, true},
        {Call::Generate, "g", status(403), Errors::GENERATE_DATA_PROCESSING_SERVICES, true},
        {Call::Consents, "c", offline, Errors::FETCH_USER_CONSENTS, true},
        {Call::Consents, "c", status(403), Errors::FETCH_USER_CONSENTS, true},
        {Call::Country, "c", offline, Errors::FETCH_USER_COUNTRY, true},
        {Call::Country, "c", status(403), Errors::FETCH_USER_COUNTRY, true},
    };
    for (const auto& c : cases) {
        transport->always(ScriptedTransport::answer(c.result));
        // Without this, debugLines[0] would still be the first row's "Calling" line, and an
        // earlier "Error: " line would satisfy a later row.
        debugLines.clear();

        EXPECT_EQ(failureOf(c.call, c.value), c.expected) << name(c.call) << " " << c.value;

        ASSERT_FALSE(debugLines.empty());
        EXPECT_EQ(debugLines[0], std::string("Calling ") + name(c.call));
        EXPECT_EQ(hasDebugLineStartingWith("Error: "), c.logged) << name(c.call) << " " << c.value;
    }
}

TEST_F(ApiErrorMapping, EachEndpointCapsItsAnswer)
{
    struct Case {
        Call call;
        // The largest body accepted, in bytes. The test sends cap + 1, so a cap of 10 would be
        // tried with 11 blanks.
        std::size_t cap;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {Call::Languages, Constants::MAX_LANGUAGES_ANSWER_BYTES, Errors::FETCH_AVAILABLE_LANGUAGES},
        {Call::Settings, Constants::MAX_SETTINGS_ANSWER_BYTES, Errors::FETCH_SETTINGS},
        {Call::Services, Constants::MAX_TEMPLATES_ANSWER_BYTES, Errors::FETCH_DATA_PROCESSING_SERVICES},
        {Call::Generate, Constants::MAX_GENERATE_ANSWER_BYTES, Errors::GENERATE_DATA_PROCESSING_SERVICES},
        {Call::Consents, Constants::MAX_CONSENTS_HISTORY_ANSWER_BYTES, Errors::FETCH_USER_CONSENTS},
        {Call::Country, Constants::MAX_LOCATION_ANSWER_BYTES, Errors::FETCH_USER_COUNTRY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name(c.call));
        // One byte too many, of a body that would read otherwise (blanks).
        transport->always(ScriptedTransport::respond(200, std::string(c.cap + 1, ' ')));

        EXPECT_EQ(failureOf(c.call, "S1"), c.expected);
        ASSERT_FALSE(transport->requests().empty());
        // The message alone does not show which limit applied; the recorded request proves that
        // the endpoint's own cap was handed to the transport. The last entry is read because
        // requests of earlier rows stay in the list.
        EXPECT_EQ(transport->requests().back().maxBodyBytes, c.cap);
    }
}

TEST_F(ApiErrorMapping, TheErrorLineCarriesTheFailuresTextForm)
{
    transport->always(ScriptedTransport::fail(TransportFailureKind::Offline, "Could not resolve host"));
    EXPECT_EQ(failureOf(Call::Languages, "S1"), Errors::FETCHING_SERVICES_FAILED);

    // Exactly the "Calling" line and the error line, which makes index 1 below the error line.
    ASSERT_EQ(debugLines.size(), 2u);
    const std::string prefix =
        std::string("Error: ") + HttpFailure::kindName(HttpFailure::Kind::Transport) + ": Exception in http request: ";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the result is 0 or npos.
    EXPECT_EQ(debugLines[1].rfind(prefix, 0), 0u) << debugLines[1];
    EXPECT_NE(debugLines[1].find(modules::httpRequests::Constants::CONNECTION_OFFLINE), std::string::npos);
}

TEST_F(ApiErrorMapping, AGivenClientIsUsedWithoutARequestTimeoutOfItsOwn)
{
    transport->always(ScriptedTransport::respond(200, R"({"languagesAvailable":["en"],"editableLanguages":[]})"));
    api->setSettingsId("S1");
    const auto outcome = await<std::vector<std::string>>(
        [&](auto onSuccess, auto onError) { api->fetchAvailableLanguages(onSuccess, onError); });

    ASSERT_EQ(outcome.successes, 1);
    ASSERT_EQ(transport->requests().size(), 1u);
    EXPECT_EQ(transport->requests()[0].url, context->backend.cdn + "/settings/S1/latest/languages.json");
    // An unset value, not zero: the API leaves the time limit to the client it was given.
    EXPECT_FALSE(transport->requests()[0].timeoutMs.has_value());
    // Shows that the request went through the given transport and that the fixture's server was
    // not contacted.
    EXPECT_EQ(backend.server().requestCount(), 0u);
}

class ApiLifetime : public ApiErrorMapping {};

TEST_F(ApiLifetime, CallsInFlightWhenTheApiGoesStillEndAndAFailedSaveIsStillBuffered)
{
    transport->always(ScriptedTransport::respond(503, "{}"));
    // Compared as a whole with the buffered copy below, so each value, including the fraction in
    // 1700000000.5, has to survive being written to the buffer and read back.
    const dataFacade::DataTransferObject record{"SDK-1.0.0", {}, {"S1", "c", "", "en", "1"}, {}, 1700000000.5};
    int languageErrors = 0;
    api->saveConsents(record, "CPtc", [] { ADD_FAILURE() << "a failed save succeeded"; });
    api->fetchAvailableLanguages({}, [&](const sdk::VXError&) { ++languageErrors; });
    // Has to come before the queue runs: both calls are started but unanswered, so their 503
    // answers are handled with the API already gone. Draining the queue first would test only a
    // live API.
    api.reset();

    queue.runUntilIdle();

    // One request per call, so the failed save is not sent again here.
    EXPECT_EQ(transport->requests().size(), 2u);
    EXPECT_EQ(languageErrors, 1);
    // The decision is kept on the device for the next run; nothing is logged
    // and no timer of the gone SDK is started.
    const auto buffered = deviceStorage::readConsentBuffer(storage->getConsentBuffer());
    // Stops the test if the buffer is empty, since the next lines index its first entry.
    ASSERT_EQ(buffered.size(), 1u);
    EXPECT_EQ(buffered[0].second.record, record);
    EXPECT_EQ(buffered[0].second.consentString, "CPtc");
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(debugLines, (std::vector<std::string>{"Calling saveConsents", "Calling fetchAvailableLanguages"}));
}

}  // namespace
}  // namespace vardenix::services::api::apitest
