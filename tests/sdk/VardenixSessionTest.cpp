/*
 * Takes a started facade through a language switch, a session reset and the restoring of a session
 * by controller id. The tests call the facade, let the fixture's queue carry requests and answers
 * to and from the sample backend, then compare what the facade holds in memory, what the device
 * store holds and what the backend was asked or sent. Requests and events pile up over a run, so a
 * check on a single step clears them or takes a baseline just before it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/api/UserConsentResponse.h"
#include "services/dataFacade/ConsentEnums.h"
#include "tests/sdk/VardenixFixture.h"

namespace vardenix::sdk::facadetest {
namespace {

using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;
using ::vardenix::testing::CapturedConsole;

class VardenixSessionTest : public VardenixFixture {
protected:
    // Turns the callback pair into a value: runs the queue until one callback fired, then until
    // idle, so that a second, late answer is counted too and breaks the check for exactly one.
    Outcome<bool> changeLanguage(Vardenix& vardenix, const std::string& language)
    {
        // Shared with both callbacks, since a timed-out wait does not end the helper: an answer
        // arriving after the return still finds its outcome alive.
        auto outcome = std::make_shared<Outcome<bool>>();
        vardenix.changeLanguage(
            language, [outcome] { ++outcome->successes; },
            [outcome](const VXError& error) {
                ++outcome->failures;
                outcome->message = error.message;
            });
        EXPECT_TRUE(queue.runUntil([&] { return outcome->calls() > 0; }, ANSWER_TIMEOUT_MS));
        queue.runUntilIdle();
        EXPECT_EQ(outcome->calls(), 1);
        return *outcome;
    }

    std::string loadedLanguage() const { return facade->getExtendedSettings()->ui->language.selected; }

    // Requests for the German settings so far in the test. Only the difference between two calls
    // tells whether a step loaded them.
    std::size_t germanLoads() const
    {
        return requestsTo("GET", std::string("/settings/") + GDPR_SETTINGS_ID + "/latest/de.json");
    }

    Outcome<InitialUIValues> restore(Vardenix& vardenix, const std::string& controllerId)
    {
        return await(
            [&](auto callback, auto onFailure) { vardenix.restoreUserSession(controllerId, callback, onFailure); });
    }
};

// ---- Language ----

TEST_F(VardenixSessionTest, ChangingTheLanguageReloadsAndKeepsTheConsentState)
{
    Vardenix& vardenix = startRun();
    vardenix.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    // Two saves are on their way: the one start-up causes and the acceptance. Both must be done
    // before the events are cleared and the language changes, or their traffic would be taken for
    // the switch's.
    settleSaves(2);
    events.clear();
    const auto controllerId = vardenix.getControllerId();

    const auto changed = changeLanguage(vardenix, "de");
    EXPECT_EQ(changed.successes, 1) << changed.message;
    EXPECT_EQ(loadedLanguage(), "de");
    EXPECT_EQ(device().getSettingsLanguage(), "de");
    EXPECT_EQ(vardenix.getControllerId(), controllerId);
    EXPECT_EQ(device().getControllerId(), *controllerId);
    EXPECT_TRUE(storedService(MARKETING_SERVICE)->status);
    const auto loaded = vardenix.getServices();
    ASSERT_TRUE(loaded.has_value());
    for (const auto& service : *loaded) {
        if (service.id == MARKETING_SERVICE) {
            EXPECT_TRUE(service.consent.status);
        }
    }
    // No decision: no event, nothing sent.
    queue.runFor(100);
    EXPECT_TRUE(events.empty());
    // Still the two saves from before the switch.
    EXPECT_EQ(backend.saveRequests().size(), 2u);
}

TEST_F(VardenixSessionTest, NothingToChangeAnswersAtOnceWithoutLoading)
{
    Vardenix& vardenix = startRun();
    // Start-up's own save has to be over before the request counts below are taken.
    settleSaves(1);
    // "en" is already loaded. "DE" differs only in case from the "de" that other tests load, yet
    // it loads nothing: the match is case-sensitive.
    for (const char* language : {"en", "fr", "DE", ""}) {
        SCOPED_TRACE(language);
        const auto requests = backend.server().requestCount();
        int successes = 0;
        vardenix.changeLanguage(
            language, [&] { ++successes; }, [](const VXError&) { ADD_FAILURE(); });
        // Checked before the queue runs again, so a success posted to the queue would still read 0
        // here.
        EXPECT_EQ(successes, 1) << "answered inside the call";
        // Gives a request that was queued after all the time to reach the server before the counts
        // are compared.
        queue.runFor(50);
        EXPECT_EQ(backend.server().requestCount(), requests);
        EXPECT_EQ(loadedLanguage(), "en");
    }
}

TEST_F(VardenixSessionTest, AFailedChangeKeepsThePreviousLanguageSoThatARetryLoads)
{
    Vardenix& vardenix = startRun();
    // With the German file renamed, the backend cannot find those settings, while the English ones
    // stay loaded. The file must be back under its name before the retry.
    const auto german = fixtures.settingsFile(GDPR_SETTINGS_ID, "de");
    const auto aside = german.string() + ".aside";
    std::filesystem::rename(german, aside);

    const auto failed = changeLanguage(vardenix, "de");
    EXPECT_EQ(failed.failures, 1);
    EXPECT_EQ(failed.message, "Unable to find settings using given settingsId and version.");
    EXPECT_EQ(loadedLanguage(), "en");
    EXPECT_EQ(device().getSettingsLanguage(), "en");

    std::filesystem::rename(aside, german);
    // Taken after the failed change, whose own request may be in the count already; the one load
    // expected below is then the retry's.
    const auto loadsBefore = germanLoads();
    const auto retried = changeLanguage(vardenix, "de");
    EXPECT_EQ(retried.successes, 1) << retried.message;
    // Had the failed change left "de" as the current language, the retry would have been answered
    // at once with no load, as in the test above.
    EXPECT_EQ(germanLoads(), loadsBefore + 1);
    EXPECT_EQ(loadedLanguage(), "de");

    // The next start-up resolves the language the settings were stored in.
    Vardenix& later = startRun();
    EXPECT_EQ(later.getExtendedSettings()->ui->language.selected, "de");
}

// ---- Reset ----

TEST_F(VardenixSessionTest, ResetStartsANewSessionAsAFirstRun)
{
    Vardenix& vardenix = startRun();
    vardenix.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    const auto before = vardenix.getControllerId();
    ASSERT_TRUE(before.has_value());
    // Drops the events of start-up and of the acceptance, so that the single event expected at the
    // end can only come from the reset.
    events.clear();

    const auto reset = await([&](auto callback, auto onFailure) { vardenix.resetUserSession(callback, onFailure); });
    ASSERT_EQ(reset.successes, 1) << reset.message;
    EXPECT_EQ(reset.value->initialLayer, INITIAL_VIEW::FIRST_LAYER);

    const auto after = vardenix.getControllerId();
    ASSERT_TRUE(after.has_value());
    EXPECT_FALSE(after->empty());
    EXPECT_NE(*after, *before);
    EXPECT_EQ(device().getControllerId(), *after);
    EXPECT_FALSE(stored("vx_user_interaction").has_value());
    EXPECT_FALSE(storedService(MARKETING_SERVICE)->status);
    // The acceptance is gone from the history as well as from the status: one entry is left, the
    // one a first page load writes.
    EXPECT_EQ(storedService(MARKETING_SERVICE)->history.size(), 1u);
    EXPECT_EQ(storedService(MARKETING_SERVICE)->history.back().action, CONSENT_ACTION::INITIAL_PAGE_LOAD);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, CONSENT_TYPE::IMPLICIT);
}

TEST_F(VardenixSessionTest, ResetRemovesTheUserTheHostNamedFromTheDevice)
{
    UserOptions options = englishOptions();
    options.controllerId = "option-user";
    Vardenix& vardenix = startRun(options);
    ASSERT_EQ(stored("vx_host_controller_id"), "option-user");

    const auto reset = await([&](auto callback, auto onFailure) { vardenix.resetUserSession(callback, onFailure); });
    ASSERT_EQ(reset.successes, 1) << reset.message;
    EXPECT_FALSE(stored("vx_host_controller_id").has_value());
    EXPECT_NE(device().getControllerId(), "option-user");

    // The new anonymous session is the one signing in now: it is adopted,
    // not wiped as another user's.
    vardenix.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    // Were "option-user" still recorded as named by the host, this would be a change from one
    // named user to another, and the acceptance just made would be wiped.
    const auto restored = restore(vardenix, "signing-in");
    ASSERT_EQ(restored.successes, 1) << restored.message;
    EXPECT_TRUE(storedService(MARKETING_SERVICE)->status);
    EXPECT_EQ(stored("vx_host_controller_id"), "signing-in");
}

// ---- Restore ----

struct RestoreCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    // The controller id of the options; null: none.
    const char* optionId;
    // Null: restore the id the session uses.
    const char* restoredId;
    // Whether the device's state (every service accepted by the user) is
    // wiped before the restore: only when it belongs to a user the host
    // named; an anonymous session's state goes to the user signing in.
    bool wiped;
    // Whether that state is brought into another user's account: its
    // decisions then come after every decision the account held.
    bool adopted;
};

// A fixture of its own, so that the rows multiply only the tests written with TEST_P; the plain
// session tests still run once.
class VardenixRestoreTest : public VardenixSessionTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(VardenixRestoreTest, RestoresIntoTheRightSession)
{
    const RestoreCase& row = GetParam();
    UserOptions options = englishOptions();
    if (row.optionId) options.controllerId = row.optionId;
    Vardenix& vardenix = startRun(options);
    vardenix.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    // Delivered before the restore: a decision still waiting to be sent
    // counts as newer than everything the backend knows.
    ASSERT_TRUE(queue.runUntil([&] { return device().getConsentBuffer() == "{}"; }, ANSWER_TIMEOUT_MS));
    const std::string inUse = *vardenix.getControllerId();
    // The id is read from the running session, because an anonymous one gets its id at start-up
    // and no table could name it.
    const std::string target = row.restoredId ? row.restoredId : inUse;
    // The backend knows one decision of the restored user, a minute later
    // than the device's: the functional service refused.
    const std::string aMinuteLater =
        std::to_string(::vardenix::testing::ManualClock::INITIAL_WALL_MS / 1000 + 60) + ".5";
    // Only the functional service has a row here. What becomes of the marketing service therefore
    // rests on the device's state alone.
    backend.setConsentsHistory(
        target, {services::api::UserConsentResponse{"c-1", false, FUNCTIONAL_SERVICE, aMinuteLater, "onUpdateServices",
                                                    "explicit", "3.2.1"}});
    events.clear();
    // Start-up may have asked for histories already. This count is the index at which the
    // restore's first request will stand.
    const std::size_t askedBefore = backend.requestedControllerIds().size();

    const auto restored = restore(vardenix, target);
    ASSERT_EQ(restored.successes, 1) << restored.message;

    EXPECT_EQ(vardenix.getControllerId(), target);
    EXPECT_EQ(device().getControllerId(), target);
    // The restored user's history first (a signed-out session's own may follow).
    const auto asked = backend.requestedControllerIds();
    // Guards the index in the next check.
    ASSERT_GT(asked.size(), askedBefore);
    EXPECT_EQ(asked[askedBefore], target);
    // The acceptance and the refusal a minute later compete. For the same user the later refusal
    // wins; after a wipe it is the only decision left; an adopted acceptance is put behind it and
    // wins, although it was made earlier.
    EXPECT_EQ(storedService(FUNCTIONAL_SERVICE)->status, row.adopted)
        << (row.adopted ? "the device's decision, brought in after the account's" : "the backend's decision");
    // The marketing service was accepted on this device; the same user, or
    // one signing in from an anonymous session, keeps that.
    EXPECT_EQ(storedService(MARKETING_SERVICE)->status, !row.wiped);
    const auto loaded = vardenix.getServices();
    ASSERT_TRUE(loaded.has_value());
    for (const auto& service : *loaded) {
        if (service.id == MARKETING_SERVICE) {
            EXPECT_EQ(service.consent.status, !row.wiped);
        }
    }
    EXPECT_EQ(stored("vx_user_interaction"), "true") << "a restored decision counts as the user's";
}

// Expected functional and marketing status by row: false and true for both rows with the same id,
// true and true for the anonymous session signing in, false and false for one named user replacing
// another.
INSTANTIATE_TEST_SUITE_P(Sessions, VardenixRestoreTest,
                         ::testing::Values(RestoreCase{"SameIdWithoutOptions", nullptr, nullptr, false, false},
                                           RestoreCase{"SameIdAsOptions", "option-user", nullptr, false, false},
                                           RestoreCase{"OtherIdWithoutOptions", nullptr, "other-user", false, true},
                                           RestoreCase{"OtherIdThanOptions", "option-user", "other-user", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the wiped row above, with no decision at the backend: nothing replaces the
// state removed, so the restored user is shown the first layer and the interaction flag stays
// unset.
TEST_F(VardenixSessionTest, RestoringAnotherUserWithoutHistoryTakesNothingOfTheDevicesUser)
{
    UserOptions options = englishOptions();
    options.controllerId = "option-user";
    Vardenix& vardenix = startRun(options);
    vardenix.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    const auto first = *vardenix.getControllerId();

    const auto restored = restore(vardenix, "user-without-history");
    ASSERT_EQ(restored.successes, 1) << restored.message;
    EXPECT_EQ(restored.value->initialLayer, INITIAL_VIEW::FIRST_LAYER);
    EXPECT_EQ(device().getControllerId(), "user-without-history");
    EXPECT_EQ(vardenix.getExtendedSettings()->controllerId, "user-without-history");
    EXPECT_FALSE(storedService(MARKETING_SERVICE)->status);
    EXPECT_NE(device().getControllerId(), first);
    EXPECT_FALSE(stored("vx_user_interaction").has_value());
}

TEST_F(VardenixSessionTest, TheRestoredUserIsTheOneInEffectForTheNextRestoreAndReset)
{
    UserOptions options = englishOptions();
    options.controllerId = "option-user";
    Vardenix& vardenix = startRun(options);
    // Moves from "option-user" to "restored-user". From here on the id in the options is out of
    // date, and comparing the next restore with it would wipe the acceptance made below.
    ASSERT_EQ(restore(vardenix, "restored-user").successes, 1);
    vardenix.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    ASSERT_TRUE(storedService(MARKETING_SERVICE)->status);

    // Restoring the same user again is not a change of user: the device keeps
    // what that user decided.
    ASSERT_EQ(restore(vardenix, "restored-user").successes, 1);
    EXPECT_EQ(device().getControllerId(), "restored-user");
    EXPECT_TRUE(storedService(MARKETING_SERVICE)->status);

    // After a reset the new session is the one in effect; restoring it keeps it.
    const auto reset = await([&](auto callback, auto onFailure) { vardenix.resetUserSession(callback, onFailure); });
    ASSERT_EQ(reset.successes, 1) << reset.message;
    // Read after the reset, which gives the session a new id; restoring that id must count as the
    // same user.
    const std::string fresh = *vardenix.getControllerId();
    vardenix.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    ASSERT_EQ(restore(vardenix, fresh).successes, 1);
    EXPECT_TRUE(storedService(MARKETING_SERVICE)->status);
}

TEST_F(VardenixSessionTest, RestoringBeforeAnySettingsWereLoadedFailsThroughItsCallback)
{
    CapturedConsole console;
    // Created but never initialised, unlike the facades that startRun returns.
    Vardenix& vardenix = create();
    const auto requests = backend.server().requestCount();
    const auto restored = restore(vardenix, "someone");
    EXPECT_EQ(restored.failures, 1);
    EXPECT_EQ(restored.message, NOT_INITIALIZED_ERROR);
    // The failure is decided on the device: the backend sees no request for it.
    EXPECT_EQ(backend.server().requestCount(), requests);
    EXPECT_FALSE(vardenix.getServices().has_value()) << "still not initialised";
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
