// The backend answers every kind of call with something broken: garbage, a
// body cut short, a body far too large, a body that stalls, a redirect to
// plain http, an answer that comes too late. Each call must end with its
// fixed error text, within the transport's limits, and nothing may hang or
// crash. A broken save is never shown to the host: the decision stands and
// its save stays buffered for a later try.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/api/Api.h"
#include "services/api/Constants.h"
#include "services/api/Errors.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/tcf/TCF.h"
#include "tests/faults/FaultsFixture.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::faults {
namespace {

using services::api::Errors;
using testing::ScriptedAnswer;

// Short enough that a stalled answer ends a case quickly, long enough for a
// loaded sanitizer build to answer the sound requests in time.
constexpr int64_t IDLE_LIMIT_MS = 2000;
// A stall or delay longer than any bound below: only the idle limit ends it.
constexpr int64_t STALL_MS = 60000;
// Every case must have ended by then: beyond the idle limit, below the
// whole-exchange limit and the stall.
constexpr int64_t ENDED_WITHIN_MS = 10000;
static_assert(ENDED_WITHIN_MS < services::api::Api::REQUEST_TIMEOUT_MS && ENDED_WITHIN_MS < STALL_MS);

// One way of answering badly.
struct Fault {
    const char* name;
    ScriptedAnswer answer;
};

std::vector<Fault> faults()
{
    ScriptedAnswer garbage{.body = std::string("\x89PNG\r\n\x1a\n\xff\xfe{\"[\0\x01garbage", 22)};
    // A Content-Length the connection never delivers.
    ScriptedAnswer truncated{.body = std::string(2000, ' ') + "{}", .stallAfterBytes = 100, .stallMs = 0};
    // Past the largest cap of any endpoint (a long consents history's).
    ScriptedAnswer huge{.body =
                            "[" + std::string(services::api::Constants::MAX_CONSENTS_HISTORY_ANSWER_BYTES, ' ') + "]"};
    ScriptedAnswer stalled{.body = std::string(2000, ' ') + "{}", .stallAfterBytes = 10, .stallMs = STALL_MS};
    ScriptedAnswer toHttp{.status = 302, .headers = {{"Location", "http://vardenix.example/elsewhere.json"}}};
    ScriptedAnswer slow{.body = "{}", .delayMs = STALL_MS};
    ScriptedAnswer hugeChunked{.body = huge.body, .chunked = true};
    return {{"garbage", garbage},          {"truncated body", truncated},
            {"body past every cap", huge}, {"chunked body past every cap", hugeChunked},
            {"stalled body", stalled},     {"redirect to http", toHttp},
            {"slow answer", slow}};
}

// A host run against a sample backend over editable data, on a fresh store,
// with what its call answered.
struct Attempt {
    sdk::facadetest::EditableFixtures fixtures;
    testing::SampleBackend backend{fixtures.root()};
    testing::TempDir store;
    HostRun run{backend, store.path(), {.idleTimeoutMs = IDLE_LIMIT_MS}};
    int calls = 0;
    std::string failure;

    sdk::Vardenix::OnInitialized onSuccess()
    {
        return [this](const sdk::InitialUIValues&) { ++calls; };
    }
    sdk::Vardenix::OnFailure onFailure()
    {
        return [this](const sdk::VXError& error) {
            ++calls;
            failure = error.message;
        };
    }

    std::string initialize()
    {
        run.facade->initialize(onSuccess(), onFailure());
        EXPECT_TRUE(run.queue->runUntil([&] { return calls > 0; }, ANSWER_TIMEOUT_MS));
        run.queue->runUntilIdle();
        const std::string answered = calls == 1 ? failure : "(" + std::to_string(calls) + " answers)";
        calls = 0;
        failure.clear();
        return answered;
    }
};

// Drives every run's queue in turn until `done` holds for each of them, so
// that the cases of one fault wait out their limits together. False when
// some case has not ended within the bound.
bool runAll(std::vector<std::unique_ptr<Attempt>>& attempts, const std::function<bool(Attempt&)>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ENDED_WITHIN_MS);
    while (true) {
        bool all = true;
        for (auto& attempt : attempts) {
            attempt->run.queue->runUntilIdle();
            all = all && done(*attempt);
        }
        if (all) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        for (auto& attempt : attempts) {
            if (!done(*attempt)) attempt->run.queue->runFor(2);
        }
    }
    // A second answer would show now.
    for (auto& attempt : attempts) attempt->run.queue->runFor(20);
    return true;
}

// The start-up calls: each breaks the start with its own text.
TEST(HostileBackendTest, EveryStartUpCallEndsWithItsFixedText)
{
    struct Call {
        const char* name;
        const char* settingsId;
        // Points the fault at the call.
        std::function<void(Attempt&, const ScriptedAnswer&)> arrange;
        std::string text;
        // The text only starts the failure (it names the cause after it).
        bool prefix = false;
    };
    // The consent-template files the sample data has, as missing as before a
    // generation; the generation names a file that answers with the fault.
    const auto templatesOnlyByGeneration = [](Attempt& attempt) {
        for (const auto& entry : std::filesystem::directory_iterator(attempt.fixtures.root() / "consent-templates")) {
            attempt.backend.removeConsentTemplateFile(entry.path().stem().string());
        }
    };
    const std::vector<Call> calls = {
        {"languages", GDPR_SETTINGS_ID,
         [](Attempt& attempt, const ScriptedAnswer& answer) {
             attempt.backend.server().answer(
                 "GET", std::string("/settings/") + GDPR_SETTINGS_ID + "/latest/languages.json", answer);
         },
         Errors::FETCH_AVAILABLE_LANGUAGES},
        {"settings", GDPR_SETTINGS_ID,
         [](Attempt& attempt, const ScriptedAnswer& answer) {
             attempt.backend.server().answer("GET", std::string("/settings/") + GDPR_SETTINGS_ID + "/latest/en.json",
                                             answer);
         },
         Errors::FETCH_SETTINGS},
        {"template generation", GDPR_SETTINGS_ID,
         [&](Attempt& attempt, const ScriptedAnswer& answer) {
             templatesOnlyByGeneration(attempt);
             attempt.backend.server().answer("POST", "/aggregator", answer);
         },
         Errors::GENERATE_DATA_PROCESSING_SERVICES},
        {"templates", GDPR_SETTINGS_ID,
         [&](Attempt& attempt, const ScriptedAnswer& answer) {
             templatesOnlyByGeneration(attempt);
             attempt.backend.server().answer("POST", "/aggregator", ScriptedAnswer{.body = R"({"fileName":"broken"})"});
             attempt.backend.server().answer("GET", "/consent-templates/broken.json", answer);
         },
         Errors::FETCH_DATA_PROCESSING_SERVICES},
        {"location", GDPR_SETTINGS_ID,
         [](Attempt& attempt, const ScriptedAnswer& answer) {
             attempt.fixtures.editGdpr([](boost::json::object& document) { document["displayOnlyForEU"] = true; });
             attempt.backend.setLocationAnswer(answer);
         },
         Errors::FETCH_USER_COUNTRY},
        {"TCF settings", TCF_SETTINGS_ID,
         [](Attempt& attempt, const ScriptedAnswer& answer) {
             attempt.backend.server().answer("GET", std::string("/settings/") + TCF_SETTINGS_ID + "/latest/en.json",
                                             answer);
         },
         Errors::FETCH_SETTINGS},
        {"vendor list", TCF_SETTINGS_ID,
         [](Attempt& attempt, const ScriptedAnswer& answer) {
             attempt.backend.server().answer("GET", "/tcf2/en.json", answer);
         },
         services::tcf::TCF::INIT_TCF_ERROR, true},
    };
    for (const auto& fault : faults()) {
        SCOPED_TRACE(fault.name);
        std::vector<std::unique_ptr<Attempt>> attempts;
        for (const auto& call : calls) {
            attempts.push_back(std::make_unique<Attempt>());
            call.arrange(*attempts.back(), fault.answer);
            attempts.back()->run.create(call.settingsId);
            attempts.back()->run.facade->initialize(attempts.back()->onSuccess(), attempts.back()->onFailure());
        }

        EXPECT_TRUE(runAll(attempts, [](Attempt& attempt) { return attempt.calls > 0; })) << "a call never ended";

        for (std::size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(calls[i].name);
            const Attempt& attempt = *attempts[i];
            EXPECT_EQ(attempt.calls, 1);
            if (calls[i].prefix) {
                EXPECT_EQ(attempt.failure.rfind(calls[i].text, 0), 0u) << attempt.failure;
            } else {
                EXPECT_EQ(attempt.failure, calls[i].text);
            }
            EXPECT_FALSE(attempt.run.facade->getSettings().has_value());
        }
    }
}

// The consents history, asked for when the host restores a user's session:
// the call fails, and the session and the device stay as they were.
TEST(HostileBackendTest, TheHistoryCallEndsWithItsFixedTextAndKeepsTheSession)
{
    std::vector<std::unique_ptr<Attempt>> attempts;
    std::vector<services::deviceStorage::StorageSettings> before;
    for (const auto& fault : faults()) {
        attempts.push_back(std::make_unique<Attempt>());
        Attempt& attempt = *attempts.back();
        attempt.run.create(GDPR_SETTINGS_ID);
        ASSERT_EQ(attempt.initialize(), "");
        before.push_back(storedSettings(attempt.store.path()));
        attempt.backend.server().answer("GET", "/consentsHistory", fault.answer);
        attempt.run.facade->restoreUserSession("another-user", attempt.onSuccess(), attempt.onFailure());
    }

    EXPECT_TRUE(runAll(attempts, [](Attempt& attempt) { return attempt.calls > 0; })) << "a call never ended";

    for (std::size_t i = 0; i < attempts.size(); ++i) {
        SCOPED_TRACE(faults()[i].name);
        const Attempt& attempt = *attempts[i];
        EXPECT_EQ(attempt.calls, 1);
        EXPECT_EQ(attempt.failure, Errors::FETCH_USER_CONSENTS);
        EXPECT_EQ(storedSettings(attempt.store.path()), before[i]);
        EXPECT_TRUE(attempt.run.facade->getSettings().has_value());
    }
}

// A save the backend answers badly: the decision stands, the save ends with
// its failure line in the debug log, and the record stays buffered.
TEST(HostileBackendTest, ABrokenSaveEndsAndStaysBuffered)
{
    // The TCF variant's saves go the same way; its TC-string rows are in the
    // backend-down test.
    for (const auto& fault : faults()) {
        SCOPED_TRACE(fault.name);
        testing::CapturedConsole console;
        Attempt attempt;
        attempt.run.create(GDPR_SETTINGS_ID, /*debug=*/true);
        ASSERT_EQ(attempt.initialize(), "");
        // What start-up saved has gone through.
        ASSERT_TRUE(attempt.run.queue->runUntil(
            [&] {
                const auto buffer = storedValue(attempt.store.path(), "vx_consents_buffer");
                return (!buffer || *buffer == "{}") && attempt.run.transport->inFlight() == 0;
            },
            ANSWER_TIMEOUT_MS));
        attempt.backend.failAllSaves(fault.answer);
        console.clear();

        EXPECT_EQ(attempt.run.decide([&](auto ok, auto fail) {
            attempt.run.facade->acceptAllServices(services::dataFacade::CONSENT_TYPE::EXPLICIT, ok, fail);
        }),
                  "");

        EXPECT_TRUE(attempt.run.queue->runUntil(
            [&] { return console.contains("Error: Sending service updates to backend failed"); }, ENDED_WITHIN_MS))
            << ::testing::PrintToString(console.lines());
        const auto buffer = services::deviceStorage::readConsentBuffer(
            storedValue(attempt.store.path(), "vx_consents_buffer").value_or(""));
        ASSERT_EQ(buffer.size(), 1u);
        EXPECT_EQ(buffer.begin()->second.record.consent.action,
                  services::dataFacade::CONSENT_ACTION::ACCEPT_ALL_SERVICES);
    }
}

}  // namespace
}  // namespace vardenix::faults
