/*
 * Checks what the facade refuses before a successful start-up and how its options steer the
 * start-up itself. The tests are largely table-driven: a row names a call or an option value, and
 * the loop runs it against a real facade on the fixture's queue, backend and device store.
 * Evidence comes from four places: the callbacks, the captured console, the backend's request
 * counts and a separate reader of the store. Backend and store outlive each facade within a test,
 * so rows either take a count beforehand or clear the store between runs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sdk/VardenixView.h"
#include "services/dataFacade/ConsentEnums.h"
#include "tests/sdk/VardenixFixture.h"

namespace vardenix::sdk::facadetest {
namespace {

using services::dataFacade::CONSENT_TYPE;
using ::vardenix::testing::CapturedConsole;

// ---- The not-initialised guard ----

// One guarded operation: it runs the call and answers whether it answered
// nothing (getters) or how its callbacks were called.
struct GuardedCall {
    const char* name;
    // Getters and callback operations share this signature, so one loop can drive both and read
    // the result from the same Outcome.
    std::function<void(Vardenix&, Outcome<bool>&)> call;
};

Vardenix::Callback succeeded(Outcome<bool>& outcome)
{
    // The outcome is captured by reference, not shared as in awaitStart, so it has to outlive the
    // operation that holds this callback.
    return [&outcome] { ++outcome.successes; };
}

Vardenix::OnFailure failed(Outcome<bool>& outcome)
{
    return [&outcome](const VXError& error) {
        ++outcome.failures;
        outcome.message = error.message;
    };
}

// A getter reports an answer of nothing as a failure with the guard's text,
// so that every row reads alike.
template <class Answer>
void noAnswer(const Answer& answer, Outcome<bool>& outcome)
{
    // Tests presence, not content: an optional that holds an empty list still counts as a success,
    // and for getPredefinedUI a null pointer counts as a failure.
    if (answer) {
        ++outcome.successes;
    } else {
        ++outcome.failures;
        // The text is filled in here because a getter has no failure callback. For getter rows the
        // proof that the guard spoke is therefore the console line, not this message.
        outcome.message = NOT_INITIALIZED_ERROR;
    }
}

std::vector<GuardedCall> guardedCalls()
{
    // Row order matters once the facade is started: the rows then run one after another on the
    // same session, so accept all, deny all, a single update and the language change each build on
    // the state the previous row left.
    return {
        {"getSettings", [](Vardenix& v, Outcome<bool>& o) { noAnswer(v.getSettings(), o); }},
        {"getExtendedSettings", [](Vardenix& v, Outcome<bool>& o) { noAnswer(v.getExtendedSettings(), o); }},
        {"getServices", [](Vardenix& v, Outcome<bool>& o) { noAnswer(v.getServices(), o); }},
        {"getCategories", [](Vardenix& v, Outcome<bool>& o) { noAnswer(v.getCategories(), o); }},
        {"getControllerId", [](Vardenix& v, Outcome<bool>& o) { noAnswer(v.getControllerId(), o); }},
        {"getPredefinedUI", [](Vardenix& v, Outcome<bool>& o) { noAnswer(v.getPredefinedUI(std::nullopt, [] {}), o); }},
        {"acceptAllServices",
         [](Vardenix& v, Outcome<bool>& o) { v.acceptAllServices(CONSENT_TYPE::EXPLICIT, succeeded(o), failed(o)); }},
        {"denyAllServices",
         [](Vardenix& v, Outcome<bool>& o) { v.denyAllServices(CONSENT_TYPE::EXPLICIT, succeeded(o), failed(o)); }},
        {"updateServices",
         [](Vardenix& v, Outcome<bool>& o) {
             v.updateServices({UserDecision{FUNCTIONAL_SERVICE, true}}, CONSENT_TYPE::EXPLICIT, succeeded(o),
                              failed(o));
         }},
        {"changeLanguage", [](Vardenix& v, Outcome<bool>& o) { v.changeLanguage("de", succeeded(o), failed(o)); }},
    };
}

using VardenixGuardTest = VardenixFixture;

TEST_F(VardenixGuardTest, EveryGuardedOperationRefusesBeforeStartUpWithOneLine)
{
    UserOptions options = englishOptions();
    // The option is on so that its absence cannot be the reason getPredefinedUI refuses; the line
    // expected from it is the guard's, as for the other rows.
    options.predefinedUI = true;
    Vardenix& vardenix = create(GDPR_SETTINGS_ID, options);
    subscribe(vardenix);
    // Drains whatever creating and subscribing queued before the count is taken, so that a request
    // of theirs is not blamed on a guarded call.
    queue.runUntilIdle();
    const auto requestsBefore = backend.server().requestCount();

    for (const auto& row : guardedCalls()) {
        SCOPED_TRACE(row.name);
        // A fresh capture per row, since the comparison below wants exactly one line and would
        // also see those of earlier rows.
        CapturedConsole console;
        Outcome<bool> outcome;
        row.call(vardenix, outcome);
        EXPECT_EQ(outcome.successes, 0);
        // Checked before the queue runs again, so a refusal that was merely posted to the queue
        // would fail here. The later drain and the count of calls then show that no second answer
        // follows.
        EXPECT_EQ(outcome.failures, 1) << "answered inside the call";
        // The literal pins the wording itself; comparing with the constant alone would let a
        // changed text pass.
        EXPECT_EQ(outcome.message, "The VardenixSDK *must* be initialized before calling any method");
        EXPECT_EQ(console.lines(), std::vector<std::string>{NOT_INITIALIZED_ERROR});
        queue.runUntilIdle();
        EXPECT_EQ(outcome.calls(), 1);
    }
    // Nothing was stored, sent or announced.
    EXPECT_FALSE(stored("vx_settings").has_value());
    EXPECT_FALSE(stored("vx_user_interaction").has_value());
    EXPECT_EQ(backend.server().requestCount(), requestsBefore);
    EXPECT_TRUE(events.empty());
}

TEST_F(VardenixGuardTest, TheGuardLiftsAfterStartUpAndTheUnguardedOperationsPrintNothing)
{
    Vardenix& vardenix = create();
    {
        CapturedConsole console;
        vardenix.subscribeEvent("anything", [](const modules::events::Event&) {});
        const auto data = vardenix.getTCFData();
        // Before start-up both no TCF data and data without vendors are accepted; what matters is
        // that asking prints nothing.
        EXPECT_TRUE(!data || data->vendors.empty());
        EXPECT_TRUE(console.lines().empty());
    }
    ASSERT_EQ(initialize(vardenix).successes, 1);

    CapturedConsole console;
    for (const auto& row : guardedCalls()) {
        // This facade was created without the predefinedUI option, so the call would return null,
        // which noAnswer counts as a failure even though the guard has lifted.
        if (std::string(row.name) == "getPredefinedUI") continue;  // below
        SCOPED_TRACE(row.name);
        Outcome<bool> outcome;
        row.call(vardenix, outcome);
        // Getter rows have answered already and pass at once; the others need the queue to run.
        // Waiting here also finishes one operation before the next row starts.
        EXPECT_TRUE(queue.runUntil([&] { return outcome.calls() > 0; }, ANSWER_TIMEOUT_MS));
        EXPECT_EQ(outcome.successes, 1) << outcome.message;
    }
    // Looks for the guard's line alone, because a started facade may print other lines during
    // these operations.
    EXPECT_FALSE(console.contains(NOT_INITIALIZED_ERROR));
}

// An operation that changes the stored state refuses, before it changes
// anything, until a start-up has loaded the settings it needs: a device
// that kept an earlier run's state keeps it, and nothing is sent.
TEST_F(VardenixGuardTest, SessionOperationsBeforeStartUpChangeNothing)
{
    struct Case {
        const char* name;
        std::function<void(Vardenix&, Vardenix::OnInitialized, Vardenix::OnFailure)> call;
    };
    const std::vector<Case> cases = {
        {"resetUserSession", [](Vardenix& v, auto ok, auto fail) { v.resetUserSession(ok, fail); }},
        {"restoreUserSession", [](Vardenix& v, auto ok, auto fail) { v.restoreUserSession("someone-else", ok, fail); }},
    };
    const std::vector<std::string> keys = {"vx_settings", "vx_user_interaction", "vx_consents_buffer",
                                           "vx_host_controller_id"};
    // Builds the earlier run: a start followed by a refusal of all services. The callbacks are
    // empty because the stored state is what counts, and settleSaves waits for at least two save
    // requests so that the snapshot below is not taken while they are in flight.
    startRun().denyAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    settleSaves(2);
    std::vector<std::optional<std::string>> before;
    // Absent keys are recorded as nullopt, so a key that a refused call creates fails the
    // comparison just like one it changes.
    for (const auto& key : keys) before.push_back(stored(key));
    // Without stored settings the comparisons below could pass by matching nothing with nothing.
    ASSERT_TRUE(before.front().has_value());

    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Replaces the previous facade with an uninitialised one over the same store, like a
        // restarted application.
        Vardenix& vardenix = create();
        queue.runUntilIdle();
        const auto requestsBefore = backend.server().requestCount();
        CapturedConsole console;
        const auto outcome = await([&](auto ok, auto fail) { row.call(vardenix, ok, fail); });
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.message, NOT_INITIALIZED_ERROR);
        EXPECT_TRUE(console.contains(NOT_INITIALIZED_ERROR));
        // The snapshot is taken once, before the loop. The second row therefore also requires that
        // the first row's closing start-up left these four keys as they were.
        for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(stored(keys[i]), before[i]) << keys[i];
        EXPECT_EQ(backend.server().requestCount(), requestsBefore);
        // The start-up that follows finds the earlier run's decision.
        ASSERT_EQ(initialize(vardenix).successes, 1);
        EXPECT_FALSE(storedService(MARKETING_SERVICE)->status);
        EXPECT_EQ(vardenix.getControllerId(), device().getControllerId());
    }
}

// ---- The consent screen's entry ----

TEST_F(VardenixGuardTest, PredefinedUIWithoutTheOptionPrintsItsLine)
{
    struct Case {
        const char* name;
        std::optional<bool> predefinedUI;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"OptionAbsent", std::nullopt, {NOT_PREDEFINED_UI_ERROR}},
        {"OptionOff", false, {NOT_PREDEFINED_UI_ERROR}},
        // These tests run without a QApplication, which a screen needs.
        {"OptionOn", true, {NO_WIDGET_APPLICATION_ERROR}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        UserOptions options = englishOptions();
        options.predefinedUI = row.predefinedUI;
        Vardenix& vardenix = create(GDPR_SETTINGS_ID, options);
        // Started first, so that the line printed below comes from the option or the missing
        // application and not from the guard.
        ASSERT_EQ(initialize(vardenix).successes, 1);

        CapturedConsole console;
        const CustomAssets onlyBold{std::nullopt, QFont("Bold", 14)};
        EXPECT_EQ(vardenix.getPredefinedUI(onlyBold, [] {}), nullptr);
        EXPECT_EQ(console.lines(), row.lines);
    }
    EXPECT_EQ(std::string(NOT_PREDEFINED_UI_ERROR),
              "To use the Vardenix Predefined UI you *must* pass the predefinedUI Option");
}

// ---- Options ----

TEST_F(VardenixGuardTest, TheControllerIdComesFromTheOptionsElseFromTheDevice)
{
    struct Case {
        const char* name;
        std::optional<std::string> optionId;
        std::optional<std::string> storedId;
        // The controller id whose consents history start-up asks for; none
        // when start-up generates one.
        std::optional<std::string> restored;
        // Whether the stored consent (marketing accepted) is merged into the
        // session; the stored state of another user is not.
        bool keepsStoredConsent;
    };
    // In OptionWinsOverStored the device holds stored-id with marketing accepted while the options
    // name option-id: the history is asked for option-id, and marketing ends up false because that
    // consent belongs to another user. With a blank option the stored id is used and marketing
    // stays true.
    const std::vector<Case> cases = {
        {"NothingAnywhere", std::nullopt, std::nullopt, std::nullopt, false},
        {"StoredOnly", std::nullopt, "stored-id", "stored-id", true},
        {"BlankOptionCountsAsAbsent", "   ", "stored-id", "stored-id", true},
        {"SameIdInOptionsAndStored", "stored-id", "stored-id", "stored-id", true},
        {"OptionWinsOverStored", "option-id", "stored-id", "option-id", false},
        {"OptionOnFreshDevice", "option-id", std::nullopt, "option-id", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The old facade goes before the store is cleared and seeded, so that it is not alive
        // while the row's starting state is laid down.
        facade.reset();
        EXPECT_TRUE(device().clear());
        if (row.storedId) {
            services::deviceStorage::StorageService service;
            service.id = MARKETING_SERVICE;
            service.processorId = "p";
            service.status = true;
            EXPECT_TRUE(device().saveSettings(
                services::deviceStorage::StorageSettings{*row.storedId, GDPR_SETTINGS_ID, "en", {service}, "3.2.1"}));
        }
        // The backend keeps the ids requested by earlier rows, so a row is judged by the growth
        // from this count: one more when an id is restored, none when one is generated.
        const auto asked = backend.requestedControllerIds().size();
        UserOptions options = englishOptions();
        options.controllerId = row.optionId;
        Vardenix& vardenix = create(GDPR_SETTINGS_ID, options);
        ASSERT_EQ(initialize(vardenix).successes, 1);

        const auto requested = backend.requestedControllerIds();
        if (row.restored) {
            ASSERT_EQ(requested.size(), asked + 1);
            EXPECT_EQ(requested.back(), *row.restored);
            EXPECT_EQ(vardenix.getControllerId(), *row.restored);
            EXPECT_EQ(device().getControllerId(), *row.restored);
            EXPECT_EQ(vardenix.getExtendedSettings()->controllerId, *row.restored);
        } else {
            EXPECT_EQ(requested.size(), asked);
            // A generated id cannot be predicted, so the test asks that it is not empty and that
            // facade and device agree on it.
            EXPECT_FALSE(vardenix.getControllerId()->empty());
            EXPECT_EQ(vardenix.getControllerId(), device().getControllerId());
        }
        // Start-up has to store the service in each row, including those that began on an empty
        // device, where its status is expected to be false.
        EXPECT_EQ(storedService(MARKETING_SERVICE)->status, row.keepsStoredConsent);
    }
}

TEST_F(VardenixGuardTest, TheDebugLoggerPrintsOnlyInDebugMode)
{
    for (const std::optional<bool> debugMode :
         {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        SCOPED_TRACE(debugMode ? (*debugMode ? "on" : "off") : "absent");
        UserOptions options = englishOptions();
        options.debugMode = debugMode;
        // Capturing begins before the facade is built, so that lines printed during construction
        // are covered as well.
        CapturedConsole console;
        Vardenix& vardenix = create(GDPR_SETTINGS_ID, options);
        ASSERT_EQ(initialize(vardenix).successes, 1);

        const bool on = debugMode.value_or(false);
        // Comparing with the flag checks both directions: the line must appear when debugging is
        // on and be missing when it is off or absent.
        EXPECT_EQ(console.contains("[DEBUG]: Language Resolver: en"), on);
        EXPECT_EQ(console.contains("[DEBUG]: ControllerId: "), on);
        EXPECT_EQ(console.contains("[DEBUG]: Calling fetchAvailableLanguages"), on);
        for (const auto& line : console.lines()) {
            if (!on) {
                // rfind with position 0 matches at the start of the line alone: "[DEBUG]: x" gives
                // 0 and fails, while "x [DEBUG]" gives npos and passes.
                EXPECT_EQ(line.rfind("[DEBUG]", 0), std::string::npos) << line;
            }
        }
        // Empties the store so that the next mode does not start from the settings and controller
        // id this one saved.
        EXPECT_TRUE(device().clear());
    }
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
