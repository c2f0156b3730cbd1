/*
 * Runs language resolution against a sample backend and checks what comes out. A test scripts the
 * languages answer, sets the language stored on the device, builds a client and a resolver on
 * them, and drives the main queue until a callback fires. The result is read in three places: the
 * callback counts, the client's JSON file language and the warnings collected in logged. Cases
 * inside one test share the backend, the store and logged, so these are set again before a case
 * resolves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "platform/net/HttpTransport.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/api/Errors.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/language/Language.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::language {
namespace {

using api::Api;
using api::Errors;
using deviceStorage::DeviceStorage;
using deviceStorage::StorageSettings;
using platform::MainQueue;
using vardenix::testing::CapturedConsole;
using vardenix::testing::SampleBackend;
using vardenix::testing::ScriptedAnswer;
using vardenix::testing::ScriptedTransport;
using vardenix::testing::TempDir;

constexpr const char* SETTINGS_ID = "Qm7vR2xLd";
constexpr const char* LANGUAGES_PATH = "/settings/Qm7vR2xLd/latest/languages.json";
constexpr const char* DEVICE_WARNING = "Vardenix: The language has been defaulted to the device language.";
// The wording is fixed and does not follow the language picked: with de and en offered and nothing
// matching, de is taken and this line is still expected.
constexpr const char* FIRST_WARNING = "Vardenix: The language has been defaulted to English.";

using Lines = std::vector<std::string>;

ScriptedAnswer languagesAnswer(const Lines& available)
{
    std::string list;
    for (const auto& language : available) {
        // Tests the text built so far, not the position. A blank first name still adds two quote
        // characters, so {"", "de"} becomes "","de" with its comma.
        if (!list.empty()) list += ",";
        list += "\"" + language + "\"";
    }
    ScriptedAnswer answer;
    answer.body = R"({"languagesAvailable":[)" + list + R"(],"editableLanguages":[]})";
    return answer;
}

ScriptedAnswer rawAnswer(int status, std::string body)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

struct Outcome {
    int successes = 0;
    int errors = 0;
    std::optional<sdk::VXError> error;

    bool done() const { return successes + errors > 0; }
};

class LanguageResolution : public ::testing::Test {
protected:
    // A client on the sample backend (or on `transport`) with the settings id
    // set and the language parameter at `current`.
    std::unique_ptr<Api> makeApi(const std::string& current,
                                 std::shared_ptr<platform::net::HttpTransport> transport = nullptr)
    {
        auto client =
            std::make_unique<Api>([](const std::string&) {}, std::move(transport), deviceStorage, retryTimer, context);
        client->setSettingsId(SETTINGS_ID);
        client->setJsonFileLanguage(current);
        return client;
    }

    // Calls init, so the resolver is ready to run. Its logger writes into this fixture and it is
    // built on the given client, so it must not outlive either.
    std::unique_ptr<Language> makeResolver(Api& client, const std::optional<std::string>& device)
    {
        auto resolver = std::make_unique<Language>(client, deviceStorage,
                                                   [this](const std::string& line) { logged.push_back(line); });
        resolver->init(device);
        return resolver;
    }

    void storeLanguage(const std::optional<std::string>& language)
    {
        EXPECT_TRUE(deviceStorage.clear());
        if (language) {
            EXPECT_TRUE(deviceStorage.saveSettings(StorageSettings{"c0ffee", SETTINGS_ID, *language, {}, "3.2.1"}));
        }
    }

    // Starts a resolution, checks that nothing answers inside the call, runs
    // the queue until an answer arrives and then a little longer, so that a
    // second answer would be counted too.
    Outcome resolve(Language& resolver, std::function<void()> onSuccess = {})
    {
        Outcome outcome;
        // The outcome is a local captured by reference, so the answer has to arrive while this
        // call is still running.
        resolver.resolveLanguage(
            [&outcome, onSuccess] {
                // Counted before onSuccess runs, so a success callback that throws still shows as
                // one success.
                ++outcome.successes;
                if (onSuccess) onSuccess();
            },
            [&outcome](const sdk::VXError& error) {
                ++outcome.errors;
                outcome.error = error;
            });
        EXPECT_FALSE(outcome.done()) << "answered inside the call";
        // The result of the wait is not checked here. If nothing arrives within the limit, both
        // counts stay 0 and the caller's expectations fail.
        queue.runUntil([&] { return outcome.done(); }, 5000);
        queue.runFor(50);
        return outcome;
    }

    // Members are built in this order and destroyed in reverse. The context needs the backend, the
    // store and the queue, the device storage needs the context, and the timer needs the queue, so
    // keep each after those it uses.
    MainQueue queue;
    TempDir store;
    SampleBackend backend;
    std::shared_ptr<platform::Context> context = backend.makeContext(store, &queue);
    DeviceStorage deviceStorage{std::make_shared<sdk::Storage>(std::nullopt, *context)};
    platform::RepeatingTimer retryTimer{queue, 300000, [] { return false; }};
    Lines logged;
};

// A candidate must be non-blank and match an offered name exactly, and the first to pass wins.
// With stored fr, client de and device en against an offer of de and en, fr is not offered but de
// is, so de is kept without a warning. Only falling through to the device or to the first offered
// language logs a line.
TEST_F(LanguageResolution, PrefersStoredThenClientThenDeviceThenFirstAvailable)
{
    struct Case {
        const char* name;
        Lines available;
        std::optional<std::string> stored;
        std::string current;  // the host's default language, or one set earlier
        std::optional<std::string> device;
        std::string expected;
        Lines warnings;
    };
    // First available means the first name that is not blank: {"", "de"} gives de and {"", "en"}
    // gives en.
    const std::vector<Case> cases = {
        {"stored wins over the default option", {"de", "en"}, "en", "de", "fr", "en", {}},
        {"default option wins over the device", {"de", "en"}, std::nullopt, "de", "en", "de", {}},
        {"device when the option is not offered", {"de", "en"}, std::nullopt, "fr", "en", "en", {DEVICE_WARNING}},
        {"first available, named English", {"de", "en"}, std::nullopt, "", "fr", "de", {FIRST_WARNING}},
        {"stored but not offered is ignored", {"de", "en"}, "fr", "de", "en", "de", {}},
        {"stored not offered, device next", {"de", "en"}, "fr", "", "en", "en", {DEVICE_WARNING}},
        {"blank stored is ignored", {"de", "en", "  "}, "  ", "en", "de", "en", {}},
        {"absent device is never taken", {"de", "en"}, std::nullopt, "", std::nullopt, "de", {FIRST_WARNING}},
        {"blank device is never taken, even if listed", {"", "de"}, std::nullopt, "fr", "", "de", {FIRST_WARNING}},
        {"white-space device is never taken", {"de", " "}, std::nullopt, "fr", " ", "de", {FIRST_WARNING}},
        {"blank client language is never kept", {"", "en"}, std::nullopt, "", "de", "en", {FIRST_WARNING}},
        {"comparison is case-sensitive", {"de", "en"}, "EN", "De", "En", "de", {FIRST_WARNING}},
        {"single language offered", {"en"}, "de", "de", "de", "en", {FIRST_WARNING}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.server().answer("GET", LANGUAGES_PATH, languagesAnswer(c.available));
        storeLanguage(c.stored);
        // Taken after storeLanguage, so the comparison at the end of the case shows changes made
        // by the run itself.
        const StorageSettings storedBefore = deviceStorage.fetchSettings();
        logged.clear();
        auto client = makeApi(c.current);
        auto resolver = makeResolver(*client, c.device);
        CapturedConsole console;

        const Outcome outcome = resolve(*resolver);

        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.errors, 0) << (outcome.error ? outcome.error->message : "");
        EXPECT_EQ(client->getJsonFileLanguage(), c.expected);
        EXPECT_EQ(logged, c.warnings);
        // Warnings go only through the debug logger, which is silent with
        // debug mode off.
        EXPECT_EQ(console.lines(), Lines{});
        EXPECT_EQ(deviceStorage.fetchSettings(), storedBefore) << "the resolver writes nothing to the device";
    }
}

// A list with no usable name gets as far as the first-available step, so the warning is logged and
// then the error is reported. The other four rows fail before that step and log nothing.
TEST_F(LanguageResolution, FailuresReachOnErrorAndKeepTheLanguage)
{
    // Answers every request as a device without a network does.
    auto offline = std::make_shared<ScriptedTransport>(queue);
    offline->always(ScriptedTransport::fail(platform::net::TransportFailureKind::Offline, "Could not resolve host"));
    struct Case {
        const char* name;
        std::optional<ScriptedAnswer> answer;  // nullopt: the fixture file's answer
        std::string settingsId;
        std::shared_ptr<platform::net::HttpTransport> transport;
        const char* expected;
        Lines warnings;
    };
    const std::vector<Case> cases = {
        {"no language offered",
         languagesAnswer({}),
         SETTINGS_ID,
         nullptr,
         Errors::FETCH_AVAILABLE_LANGUAGES,
         {FIRST_WARNING}},
        {"only blank languages offered",
         languagesAnswer({"", "  "}),
         SETTINGS_ID,
         nullptr,
         Errors::FETCH_AVAILABLE_LANGUAGES,
         {FIRST_WARNING}},
        {"unknown settings id (403)", std::nullopt, "Unknown42", nullptr, Errors::AVAILABLE_LANGUAGES_NOT_FOUND, {}},
        {"server error", rawAnswer(500, "{}"), SETTINGS_ID, nullptr, Errors::FETCH_AVAILABLE_LANGUAGES, {}},
        {"unreadable answer", rawAnswer(200, "<html>"), SETTINGS_ID, nullptr, Errors::FETCH_AVAILABLE_LANGUAGES, {}},
        {"device offline", std::nullopt, SETTINGS_ID, offline, Errors::FETCHING_SERVICES_FAILED, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer) {
            backend.server().answer("GET", LANGUAGES_PATH, *c.answer);
        } else {
            // A working list is put back, since the row before may have left another answer on the
            // path. It also shows that the unknown id and the dead network cause these failures,
            // not the list.
            backend.server().answer("GET", LANGUAGES_PATH, languagesAnswer({"de", "en"}));
        }
        // Stored de and device en would both be accepted from a working list, while the client's
        // fr is not offered. If a failed run still went on to choose, fr would be replaced.
        storeLanguage("de");
        logged.clear();
        auto client = makeApi("fr", c.transport);
        // Replaces the id set by makeApi, and has to come before the resolution sends its request.
        client->setSettingsId(c.settingsId);
        auto resolver = makeResolver(*client, "en");

        const Outcome outcome = resolve(*resolver);

        EXPECT_EQ(outcome.successes, 0);
        ASSERT_EQ(outcome.errors, 1);
        EXPECT_EQ(outcome.error->message, c.expected);
        EXPECT_EQ(client->getJsonFileLanguage(), "fr");
        EXPECT_EQ(logged, c.warnings);
    }
}

TEST_F(LanguageResolution, FaultsAfterTheRequestStillAnswerExactlyOnce)
{
    backend.server().answer("GET", LANGUAGES_PATH, languagesAnswer({"de", "en"}));
    storeLanguage(std::nullopt);

    {
        SCOPED_TRACE("the success callback throws: the fault is not reported as a failed resolution");
        auto client = makeApi("");
        auto resolver = makeResolver(*client, "en");
        CapturedConsole console;
        // The success is counted before the throw, and en stays set. The message ends up on the
        // console and onError is not called.
        const Outcome outcome = resolve(*resolver, [] { throw std::runtime_error("host fault"); });
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.errors, 0);
        EXPECT_EQ(client->getJsonFileLanguage(), "en");
        EXPECT_TRUE(console.contains("host fault"));
    }
    {
        SCOPED_TRACE("the debug logger throws on the warning");
        auto client = makeApi("fr");
        // Built by hand because makeResolver installs the fixture's logger. fr is not offered and
        // en is, so the device warning is due and the logger throws; the run then ends in onError
        // with fr still in place.
        Language resolver(*client, deviceStorage, [](const std::string&) { throw std::runtime_error("logger"); });
        resolver.init("en");
        const Outcome outcome = resolve(resolver);
        EXPECT_EQ(outcome.successes, 0);
        ASSERT_EQ(outcome.errors, 1);
        EXPECT_EQ(outcome.error->message, Errors::FETCH_AVAILABLE_LANGUAGES);
        EXPECT_EQ(client->getJsonFileLanguage(), "fr");
    }
    {
        SCOPED_TRACE("the resolver is destroyed before the answer arrives");
        ScriptedAnswer slow = languagesAnswer({"de", "en"});
        // The delay keeps the answer pending while the resolver is destroyed.
        slow.delayMs = 100;
        backend.server().answer("GET", LANGUAGES_PATH, slow);
        auto client = makeApi("fr");
        auto resolver = makeResolver(*client, "en");
        Outcome outcome;
        // The resolve() helper does not fit here, because the reset has to come between the start
        // of the request and the first run of the queue. The caller must still get one error, so
        // that it is not left waiting.
        resolver->resolveLanguage([&] { ++outcome.successes; },
                                  [&](const sdk::VXError& error) {
                                      ++outcome.errors;
                                      outcome.error = error;
                                  });
        resolver.reset();
        queue.runUntil([&] { return outcome.done(); }, 5000);
        queue.runFor(50);
        EXPECT_EQ(outcome.successes, 0);
        ASSERT_EQ(outcome.errors, 1);
        EXPECT_EQ(outcome.error->message, Errors::FETCH_AVAILABLE_LANGUAGES);
        EXPECT_EQ(client->getJsonFileLanguage(), "fr");
    }
}

TEST_F(LanguageResolution, EachRunReadsAfreshAndResetForgetsTheDeviceLanguage)
{
    // The fixture file offers en, then de.
    auto client = makeApi("");
    auto resolver = makeResolver(*client, "de");
    EXPECT_EQ(resolver->deviceLanguage(), "de");

    // With nothing stored and a blank client language, the device's de is next. It is offered
    // second, so it could not have come from the first-available step.
    storeLanguage(std::nullopt);
    EXPECT_EQ(resolve(*resolver).successes, 1);
    EXPECT_EQ(client->getJsonFileLanguage(), "de");

    // The client now holds de from the first run, which would be kept if the store were not read
    // again.
    storeLanguage("en");
    EXPECT_EQ(resolve(*resolver).successes, 1);
    EXPECT_EQ(client->getJsonFileLanguage(), "en") << "a language stored since the last run wins";

    resolver->resetInstance();
    EXPECT_EQ(resolver->deviceLanguage(), "");
    storeLanguage(std::nullopt);
    // The last run left en in the client. Without this line en would be kept as the client's
    // language, and the run would prove nothing about the forgotten device language.
    client->setJsonFileLanguage("");
    logged.clear();
    EXPECT_EQ(resolve(*resolver).successes, 1);
    EXPECT_EQ(client->getJsonFileLanguage(), "en") << "after the reset the device language is no longer taken";
    EXPECT_EQ(logged, Lines{FIRST_WARNING});

    resolver->init("de");
    resolver->init(std::nullopt);
    EXPECT_EQ(resolver->deviceLanguage(), "") << "an absent device language is kept as empty";
}

}  // namespace
}  // namespace vardenix::services::language
