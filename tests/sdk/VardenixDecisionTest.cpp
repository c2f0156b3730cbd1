/*
 * Puts decisions to the facade and checks two phases separately: storing, announcing and answering
 * happen inside the call, while the save to the backend follows when the queue runs. The
 * parameterised test takes accept, deny and update through both phases. The edge tests cover
 * decisions that change nothing, a refused save that is buffered and resent, and host callbacks
 * that throw. The tests drive the queue and the clock themselves, so what has happened at each
 * check depends on the order of the settle, run and advance calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/dataFacade/ConsentEnums.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "tests/sdk/VardenixFixture.h"

namespace vardenix::sdk::facadetest {
namespace {

using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;
using ::vardenix::testing::CapturedConsole;

using Decide = std::function<void(Vardenix&, CONSENT_TYPE, Vardenix::Callback, Vardenix::OnFailure)>;

// One row holds the call to make and what it must leave behind: the action as stored and as sent,
// and the resulting consent of two services. The essential service has no column because its
// consent must stay true in every row. The number of all services is known only after start-up,
// hence the 0 in the last field.
struct DecisionCase {
    const char* name;
    Decide decide;
    CONSENT_TYPE type;
    CONSENT_ACTION action;
    const char* wireAction;
    bool functional;
    bool marketing;
    // Services in the decision; 0: every service.
    std::size_t decided;
};

class VardenixDecisionTest : public VardenixFixture, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(VardenixDecisionTest, IsStoredAnnouncedAndAnsweredBeforeTheCallReturns)
{
    const DecisionCase& row = GetParam();
    Vardenix& vardenix = startRun();
    const std::size_t allServices = vardenix.getServices()->size();
    // Start-up sends a save of its own. Waiting for it here makes the second save below the
    // decision's, and clearing the events leaves only the decision's event to count.
    settleSaves(1);
    events.clear();

    // A snapshot taken inside the success callback. Checks made after the call returned could not
    // tell whether the flag, the event and the history were there before the host was told.
    struct Seen {
        int successes = 0;
        int failures = 0;
        bool flagStored = false;
        std::size_t events = 0;
        std::optional<CONSENT_ACTION> storedAction;
    };
    Seen seen;
    row.decide(
        vardenix, row.type,
        [&] {
            ++seen.successes;
            seen.flagStored = device().fetchUserActionPerformed();
            seen.events = events.size();
            seen.storedAction = storedService(FUNCTIONAL_SERVICE)->history.back().action;
        },
        [&](const VXError&) { ++seen.failures; });

    // No task of the queue ran: the backend's answer cannot have arrived.
    EXPECT_EQ(seen.successes, 1);
    EXPECT_EQ(seen.failures, 0);
    EXPECT_TRUE(seen.flagStored) << "the flag is stored before the callback";
    EXPECT_EQ(seen.events, 1u) << "the event comes before the callback";
    EXPECT_EQ(seen.storedAction, row.action);

    EXPECT_EQ(storedService(FUNCTIONAL_SERVICE)->status, row.functional);
    EXPECT_EQ(storedService(MARKETING_SERVICE)->status, row.marketing);
    EXPECT_TRUE(storedService(ESSENTIAL_SERVICE)->status) << "essential services keep their consent";
    EXPECT_EQ(storedService(FUNCTIONAL_SERVICE)->history.back().type, row.type);

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, row.type);
    EXPECT_EQ(events[0].services.size(), row.decided == 0 ? allServices : row.decided);
    EXPECT_EQ(eventStatus(events[0], nameOf(FUNCTIONAL_SERVICE)), row.functional);
    EXPECT_EQ(eventStatus(events[0], nameOf(ESSENTIAL_SERVICE)), true);

    // The facade's view agrees with the device.
    const auto loaded = vardenix.getServices();
    ASSERT_TRUE(loaded.has_value());
    for (const auto& service : *loaded) {
        if (service.id == FUNCTIONAL_SERVICE) {
            EXPECT_EQ(service.consent.status, row.functional);
        }
    }
    // The first point after the decision where the queue runs, so only now can its save go out.
    settleSaves(2);
    EXPECT_EQ(savesWithAction(row.wireAction), 1u);
    // Draining the queue gives a late second callback the chance to appear; the sum of both
    // counters must still be 1.
    queue.runUntilIdle();
    EXPECT_EQ(seen.successes + seen.failures, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, VardenixDecisionTest,
    ::testing::Values(
        DecisionCase{"AcceptAll",
                     [](Vardenix& v, CONSENT_TYPE t, auto ok, auto fail) { v.acceptAllServices(t, ok, fail); },
                     CONSENT_TYPE::EXPLICIT, CONSENT_ACTION::ACCEPT_ALL_SERVICES, "onAcceptAllServices", true, true, 0},
        DecisionCase{"DenyAll", [](Vardenix& v, CONSENT_TYPE t, auto ok, auto fail) { v.denyAllServices(t, ok, fail); },
                     CONSENT_TYPE::IMPLICIT, CONSENT_ACTION::DENY_ALL_SERVICES, "onDenyAllServices", false, false, 0},
        // The essential service refused stays consented but is part of the
        // decision; the duplicate decision counts once.
        DecisionCase{"UpdateServices",
                     [](Vardenix& v, CONSENT_TYPE t, auto ok, auto fail) {
                         v.updateServices(
                             {UserDecision{FUNCTIONAL_SERVICE, true}, UserDecision{ESSENTIAL_SERVICE, false},
                              UserDecision{FUNCTIONAL_SERVICE, true}},
                             t, ok, fail);
                     },
                     CONSENT_TYPE::EXPLICIT, CONSENT_ACTION::UPDATE_SERVICES, "onUpdateServices", true, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

using VardenixDecisionEdgeTest = VardenixFixture;

TEST_F(VardenixDecisionEdgeTest, DecisionsNamingNoKnownServiceRecordNothing)
{
    Vardenix& vardenix = startRun();
    settleSaves(1);
    events.clear();
    // The stored text is kept whole and compared below, so even one added history entry or a
    // changed timestamp would be noticed.
    const auto storedBefore = stored("vx_settings");

    const std::vector<std::vector<UserDecision>> cases = {
        {},
        {UserDecision{"NoSuchService", true}},
        // The catch-all category's services are not decided on one by one.
        {UserDecision{NONE_CATEGORY_SERVICE, false}},
    };
    for (const auto& decisions : cases) {
        SCOPED_TRACE(decisions.size());
        Outcome<bool> outcome;
        vardenix.updateServices(
            decisions, CONSENT_TYPE::EXPLICIT, [&] { ++outcome.successes; },
            [&](const VXError&) { ++outcome.failures; });
        // A decision with nothing to record still answers the host with one success, and does so
        // before the queue runs.
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.failures, 0);
    }
    // Gives an unwanted save time to reach the backend. The one save counted at the end is
    // start-up's.
    queue.runFor(100);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(stored("vx_user_interaction").has_value());
    EXPECT_EQ(stored("vx_settings"), storedBefore);
    EXPECT_EQ(backend.saveRequests().size(), 1u);
}

TEST_F(VardenixDecisionEdgeTest, AFailedSaveIsBufferedNotReportedAndTheNextTickSendsIt)
{
    Vardenix& vardenix = startRun();
    settleSaves(1);
    // Set only after start-up's save has settled, so the decision's save is the one refused and
    // the buffer ends up with exactly one record.
    backend.failAllSaves();

    Outcome<bool> outcome;
    vardenix.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [&] { ++outcome.successes; }, [&](const VXError&) { ++outcome.failures; });
    // Success tells the host that the decision was taken, not that the backend has it, so it
    // arrives although the save is about to be refused.
    EXPECT_EQ(outcome.successes, 1);

    // Buffered before it is sent, and kept once the backend refused it.
    EXPECT_FALSE(device().getConsentBuffer().empty());
    settleSaves(2);
    EXPECT_EQ(outcome.failures, 0);
    const auto buffer = services::deviceStorage::readConsentBuffer(device().getConsentBuffer());
    ASSERT_EQ(buffer.size(), 1u);
    EXPECT_EQ(buffer[0].second.record.consent.action, CONSENT_ACTION::ACCEPT_ALL_SERVICES);

    // The failed save started the retry timer; five minutes later its tick
    // sends the decision again.
    backend.stopFailingSaves();
    queue.runFor(100);
    EXPECT_EQ(backend.saveRequests().size(), 2u) << "nothing is resent before the tick";
    clock->advance(Vardenix::RETRY_INTERVAL_MS);
    // An emptied buffer reads "{}", not an empty string, so this waits until the resent record has
    // been removed.
    EXPECT_TRUE(queue.runUntil([&] { return device().getConsentBuffer() == "{}"; }, ANSWER_TIMEOUT_MS));
    // Three saves in all: start-up's, the refused one and its repeat after the tick.
    EXPECT_EQ(backend.saveRequests().size(), 3u);
}

// ---- Host callbacks that throw ----

TEST_F(VardenixDecisionEdgeTest, AThrowingHostCallbackIsReportedOnceAndNeverCallsTheOtherOne)
{
    // The field startFirst picks a facade that has finished start-up or one that was only created.
    // GuardFailure needs the latter, because acceptAllServices then ends in the failure callback;
    // StartUpSuccess needs it because the call under test is the start itself. The operation is
    // the name expected in the console report.
    struct Case {
        const char* name;
        bool startFirst;
        std::function<void(Vardenix&, Vardenix::Callback, Vardenix::OnFailure)> call;
        const char* operation;
    };
    const std::vector<Case> cases = {
        {"GuardFailure", false,
         [](Vardenix& v, auto ok, auto fail) { v.acceptAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); },
         "acceptAllServices"},
        {"DecisionSuccess", true,
         [](Vardenix& v, auto ok, auto fail) { v.denyAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); },
         "denyAllServices"},
        {"NothingToDecide", true,
         [](Vardenix& v, auto ok, auto fail) { v.updateServices({}, CONSENT_TYPE::EXPLICIT, ok, fail); },
         "updateServices"},
        {"TCFFailure", false, [](Vardenix& v, auto ok, auto fail) { v.setTCFUIAsClosed(ok, fail); },
         "setTCFUIAsClosed"},
        {"StartUpSuccess", false,
         [](Vardenix& v, auto ok, auto fail) { v.initialize([ok](const InitialUIValues&) { ok(); }, fail); },
         "initialize"},
        {"StartUpFailure", false,
         [](Vardenix& v, auto ok, auto fail) {
             // The wrapper drops the initial values so that one callback without arguments serves
             // every row. It copies ok because the answer may come after this lambda and its
             // parameters are gone.
             v.restoreUserSession(
                 "someone", [ok](const InitialUIValues&) { ok(); }, fail);
         },
         "restoreUserSession"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Rows share one device, so what the row before stored is cleared to keep it from
        // affecting this start.
        EXPECT_TRUE(device().clear());
        Vardenix& vardenix = row.startFirst ? startRun() : create();
        CapturedConsole console;
        // Both callbacks refer to this local, so an answer that comes through the queue must
        // arrive within the same pass of the loop.
        int calls = 0;
        // Both callbacks throw, so each row works whichever one is called. If a throwing success
        // were treated as a failed operation, the failure callback would run too and the count
        // would be 2.
        EXPECT_NO_THROW(row.call(
            vardenix,
            [&] {
                ++calls;
                throw std::runtime_error("host success broke");
            },
            [&](const VXError&) {
                ++calls;
                throw std::runtime_error("host failure broke");
            }));
        EXPECT_TRUE(queue.runUntil([&] { return calls > 0; }, ANSWER_TIMEOUT_MS));
        queue.runFor(50);
        EXPECT_EQ(calls, 1);
        std::size_t reports = 0;
        for (const auto& line : console.lines()) {
            // Searching backwards from position 0 matches only at the start of the line. The
            // prefix ends in "host", the word that begins both exception texts, so it fits a throw
            // from either callback.
            if (line.rfind(std::string("Vardenix: the host's callback of ") + row.operation + " threw: host", 0) == 0) {
                ++reports;
            }
            // The exception must be caught around the host's callback; it must not show up as a
            // failure of the queue task that ran it.
            EXPECT_EQ(line.find("main-queue task failed"), std::string::npos) << line;
        }
        EXPECT_EQ(reports, 1u);
    }
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
