/*
 * Runs the sender of buffered consent records inside an Api, against scripted or held transports
 * and a clock that moves only when a test advances it. A test stores marked records, starts a send
 * by a direct call, a save or a timer tick, and runs the queue until idle. It then compares the
 * markers in the request bodies with those left in the device store. useTransport must come first,
 * as it makes the Api that the other calls need. The rows of a Case table share one store, queue
 * and timer, so each row makes a new Api and refills the buffer.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/OwnerLock.h"
#include "platform/foundation/RepeatingTimer.h"
#include "platform/net/HttpTransport.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/api/ConsentBufferSender.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "tests/services/api/SaveScript.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::api {
namespace {

using namespace savescript;
using platform::net::TransportFailureKind;
using platform::net::TransportRequest;
using platform::net::TransportResponse;
using platform::net::TransportResult;
using ::vardenix::testing::CapturedConsole;
using ::vardenix::testing::ScriptedTransport;
using Step = ScriptedTransport::Step;

// A 200 alone does not count as saved: the row that answers 200 with "not json" keeps its record
// and sends it again. Answers meant to accept therefore carry this body.
constexpr const char* ACCEPTED_BODY = R"({"data":{"saveConsents":{"data":[{"consentId":"saved"}]}}})";

Step ok()
{
    return ScriptedTransport::respond(200, ACCEPTED_BODY);
}

// The body is the same for each code, so rows built on it differ by the code alone: 400, 403 and
// 422 drop the record, while 307, 408, 429, 500 and 503 keep it.
Step status(int code)
{
    return ScriptedTransport::respond(code, R"({"errors":[{"message":"refused"}]})");
}

Step failure(TransportFailureKind kind)
{
    return ScriptedTransport::fail(kind);
}

// A plain result rather than a Step, for the table that turns its results into steps only when it
// answers a held request.
TransportResult accepted()
{
    TransportResult result;
    result.response = TransportResponse{200, "", {}, ACCEPTED_BODY, ""};
    return result;
}

TransportResult refused(int code)
{
    TransportResult result;
    result.response = TransportResponse{code, "", {}, "{}", ""};
    return result;
}

// The marker of the buffered record a request carries ("rec-A" ...).
std::string markerOf(const TransportRequest& request)
{
    // The first marker found wins, in the order A to D, so a body with two of them would show only
    // the earlier one.
    for (const char* marker : {"rec-A", "rec-B", "rec-C", "rec-D"}) {
        if (request.body.find(marker) != std::string::npos) return marker;
    }
    // Equals no marker the tests expect, so a request without a known record makes the comparison
    // fail instead of going unnoticed.
    return "other";
}

// Keeps the order of sending and every repeat, so a retry is visible: A refused once, then A and B
// accepted, gives rec-A, rec-A, rec-B.
Markers markersOf(const std::vector<TransportRequest>& requests)
{
    Markers markers;
    for (const auto& request : requests) markers.push_back(markerOf(request));
    return markers;
}

double timeOf(const std::string& marker)
{
    // The last letter sets the whole seconds: rec-A gives 1700000001.25 and rec-D 1700000004.25.
    // Each marker has its own time, and asking again gives the same one. A quarter is exact in a
    // double, so no rounding creeps in. The marker must not be empty, since back() needs a last
    // character.
    return 1700000001.25 + (marker.back() - 'A');
}

// A transport whose requests wait until the test answers them, each on its
// own: what lies between a send and its answer is in the test's hands.
std::shared_ptr<ScriptedTransport> heldTransport(platform::MainQueue& queue)
{
    auto transport = std::make_shared<ScriptedTransport>(queue);
    // Tests answer by position in requests(), not by what is still open: answerHeld(1) can come
    // before answerHeld(0), and the numbers do not shift.
    transport->always(ScriptedTransport::hold());
    return transport;
}

std::shared_ptr<platform::Context> contextOn(const ::vardenix::testing::TempDir& store, platform::MainQueue& queue)
{
    auto context = std::make_shared<platform::Context>();
    context->storeDirectory = store.path();
    // Only the address is kept, so the queue has to outlive whatever uses this context. In the
    // fixture it is declared earlier and thus destroyed later.
    context->mainQueue = &queue;
    return context;
}

// The sender as the facade has it: the Api's own, its retry timer ticking
// updateConsentBuffer every TICK_MS of the manual clock, the device store in
// a temporary folder. The transport is the test's.
class ConsentBufferSenderTest : public ::testing::Test {
protected:
    ~ConsentBufferSenderTest() override
    {
        // Work still queued runs after the Api is gone but while the store, device and timer
        // exist, because members are destroyed only after this body.
        api.reset();
        queue.runUntilIdle();
    }

    void useTransport(std::shared_ptr<platform::net::HttpTransport> transport)
    {
        // The new Api is built before the assignment destroys the old one, so for a moment both
        // exist on the same device and timer.
        api = std::make_unique<Api>(nullptr, std::move(transport), device, timer, context);
    }

    // Needs an Api, and the reference dies with it. Tests therefore ask again after each
    // useTransport instead of keeping it.
    ConsentBufferSender& sender() { return api->consentBufferSender(); }

    // The order of the markers is the order in the buffer, and the one in which a chain is
    // expected to send them. A failed ASSERT here leaves only this helper, not the test that
    // called it.
    void storeMarkers(const Markers& markers)
    {
        std::vector<std::pair<dataFacade::DataTransferObject, std::optional<std::string>>> records;
        for (const auto& marker : markers) records.emplace_back(decision(marker, timeOf(marker)), std::nullopt);
        ASSERT_TRUE(storeBuffer(device, records));
        // A device that never delivered anything.
        ASSERT_TRUE(device.clearStorageByKey(deviceStorage::CONSENT_DELIVERIES_KEY));
    }

    // One period passes, then all work that is due runs, including the sends that follow an
    // answer. With scripted answers a whole chain fits in one tick. While the timer is stopped,
    // this only lets time pass.
    void tick()
    {
        clock->advance(TICK_MS);
        queue.runUntilIdle();
    }

    // Reads the device store rather than the sender, so it shows what a later Api on the same
    // store would find.
    Markers buffered() const { return bufferedMarkers(device); }

    // The order of these members matters: the queue needs the clock, the context needs the store
    // and the queue, and the device and timer need those in turn. The Api comes last, so it is
    // destroyed before what it refers to.
    std::shared_ptr<::vardenix::testing::ManualClock> clock = std::make_shared<::vardenix::testing::ManualClock>();
    platform::MainQueue queue{clock};
    ::vardenix::testing::TempDir store;
    std::shared_ptr<platform::Context> context = contextOn(store, queue);
    deviceStorage::DeviceStorage device{std::make_shared<sdk::Storage>(std::nullopt, *context)};
    platform::RepeatingTimer timer{queue, TICK_MS, [this] {
                                       // The timer outlives any one Api: it exists before the
                                       // first useTransport and after a reset, when there is no
                                       // sender to call.
                                       if (api) api->consentBufferSender().updateConsentBuffer();
                                       return true;
                                   }};
    std::unique_ptr<Api> api;
};

// A failure that may pass keeps the record and ends the run, and the next tick starts again at
// that record. A refusal for good removes the record and goes on to the next one in the same run,
// which is why those rows need no ticks.
TEST_F(ConsentBufferSenderTest, TheChainEndsAtTheFirstFailureThatMayPassAndDropsWhatTheBackendRefusesForGood)
{
    struct Case {
        const char* name;
        Markers buffer;
        std::vector<Step> answers;
        // Once the answers are used up; by default a failure that may pass,
        // so that a send nobody expected shows in `sent`.
        std::optional<Step> always;
        // Ticks of the retry timer after the start-up send.
        int ticks;
        // All requests from the start-up send through the last of the row's ticks.
        Markers sent;
        Markers left;
        // Counts printed lines, one for each dropped record: 403 and 422 in one run give 2.
        std::size_t dropped;
    };
    // Take "a failure in the middle": the start-up send gets rec-A accepted and ends at rec-B with
    // the 503. The one tick sends rec-B again and then rec-C, so `sent` is A, B, B, C. In the
    // offline row the start and three ticks use up the four failures on rec-A, and the fourth tick
    // delivers both records.
    const std::vector<Case> cases = {
        {"500, then ok, ok", {"rec-A", "rec-B"}, {status(500), ok(), ok()}, {}, 1, {"rec-A", "rec-A", "rec-B"}, {}, 0},
        {"a failure in the middle",
         {"rec-A", "rec-B", "rec-C"},
         {ok(), status(503), ok(), ok()},
         {},
         1,
         {"rec-A", "rec-B", "rec-B", "rec-C"},
         {},
         0},
        {"all failing",
         {"rec-A", "rec-B", "rec-C"},
         {},
         status(500),
         2,
         {"rec-A", "rec-A", "rec-A"},
         {"rec-A", "rec-B", "rec-C"},
         0},
        {"offline and the time limits never drop one",
         {"rec-A", "rec-B"},
         {failure(TransportFailureKind::Offline), failure(TransportFailureKind::Timeout),
          failure(TransportFailureKind::IdleTimeout), failure(TransportFailureKind::Other), ok(), ok()},
         {},
         4,
         {"rec-A", "rec-A", "rec-A", "rec-A", "rec-A", "rec-B"},
         {},
         0},
        {"a 400 in the middle is dropped",
         {"rec-A", "rec-B", "rec-C"},
         {ok(), status(400), ok()},
         {},
         0,
         {"rec-A", "rec-B", "rec-C"},
         {},
         1},
        {"every refusal for good is dropped",
         {"rec-A", "rec-B", "rec-C"},
         {status(403), status(422), ok()},
         {},
         0,
         {"rec-A", "rec-B", "rec-C"},
         {},
         2},
        {"408 and 429 may pass",
         {"rec-A", "rec-B"},
         {ok(), status(408), status(429), ok()},
         {},
         2,
         {"rec-A", "rec-B", "rec-B", "rec-B"},
         {},
         0},
        {"an answer that cannot be read may pass",
         {"rec-A", "rec-B"},
         {ScriptedTransport::respond(200, "not json"), ok(), ok()},
         {},
         1,
         {"rec-A", "rec-A", "rec-B"},
         {},
         0},
        {"a redirect is not a refusal", {"rec-A"}, {status(307)}, {}, 0, {"rec-A"}, {"rec-A"}, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto transport = std::make_shared<ScriptedTransport>(queue);
        for (const auto& answer : row.answers) transport->next(answer);
        transport->always(row.always.value_or(failure(TransportFailureKind::Offline)));
        useTransport(transport);
        // A row that ends with records waiting leaves the timer running. Stopped here, its state
        // at the end of the row comes from this row's own sends.
        timer.stop();
        storeMarkers(row.buffer);
        CapturedConsole console;

        sender().updateConsentBuffer();
        queue.runUntilIdle();
        for (int i = 0; i < row.ticks; ++i) tick();

        EXPECT_EQ(markersOf(transport->requests()), row.sent);
        EXPECT_EQ(buffered(), row.left);
        EXPECT_FALSE(sender().isSending());
        EXPECT_EQ(timer.isRunning(), !row.left.empty()) << "the timer runs exactly while records wait";
        std::size_t dropLines = 0;
        for (const auto& line : console.lines()) {
            if (line.find("dropped from the consent buffer") != std::string::npos) ++dropLines;
            EXPECT_EQ(line.find("buffer-user"), std::string::npos) << "no identifier is printed: " << line;
        }
        EXPECT_EQ(dropLines, row.dropped);

        // Nothing else is sent later.
        tick();
        tick();
        // With records left, each of the two ticks sends the first one once more and ends at its
        // failure: "all failing" goes from 3 requests to 5, the redirect from 1 to 3. With an
        // empty buffer the count must not move.
        const std::size_t expected = row.sent.size() + (row.left.empty() ? 0 : 2);
        EXPECT_EQ(transport->requests().size(), expected);
    }
}

// A save is appended to the buffer and the chain starts at the front. With the backend down it
// ends at rec-A, so rec-D is never tried and its success callback stays silent.
TEST_F(ConsentBufferSenderTest, ASaveNeverOvertakesARecordBufferedBeforeIt)
{
    struct Case {
        const char* name;
        Step always;
        Markers sent;
        Markers left;
        int successes;
    };
    const std::vector<Case> cases = {
        {"backend back", ok(), {"rec-A", "rec-D"}, {}, 1},
        {"backend still down", status(503), {"rec-A"}, {"rec-A", "rec-D"}, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto transport = std::make_shared<ScriptedTransport>(queue);
        transport->always(row.always);
        useTransport(transport);
        storeMarkers({"rec-A"});

        int successes = 0;
        api->saveConsents(decision("rec-D", timeOf("rec-D")), std::nullopt, [&] { ++successes; });
        // Checked before the queue runs, so the record has to reach the store within the call
        // itself.
        EXPECT_EQ(buffered(), (Markers{"rec-A", "rec-D"})) << "buffered before it is sent";
        queue.runUntilIdle();

        EXPECT_EQ(markersOf(transport->requests()), row.sent);
        EXPECT_EQ(buffered(), row.left);
        EXPECT_EQ(successes, row.successes);
    }
}

TEST_F(ConsentBufferSenderTest, ASaveInFlightIsSentOnceAndLeavesTheBufferWhenAccepted)
{
    auto transport = heldTransport(queue);
    useTransport(transport);
    int successes = 0;

    api->saveConsents(decision("rec-D", timeOf("rec-D")), "TC-OF-D", [&] { ++successes; });
    queue.runUntilIdle();
    ASSERT_EQ(markersOf(transport->requests()), Markers{"rec-D"});
    EXPECT_EQ(buffered(), Markers{"rec-D"});

    // A tick while it is in flight leaves it alone.
    timer.start();
    // Just one tick: a second one without an answer would give the send up and repeat it.
    tick();
    EXPECT_EQ(transport->requests().size(), 1u);
    EXPECT_NE(transport->requests()[0].body.find(R"("consentString":"TC-OF-D")"), std::string::npos);

    transport->answerHeld(0, ok());
    queue.runUntilIdle();
    EXPECT_EQ(successes, 1);
    // The stored text of a buffer that has been emptied.
    EXPECT_EQ(device.getConsentBuffer(), "{}");
    EXPECT_FALSE(timer.isRunning()) << "the chain that emptied the buffer stopped the timer";
    tick();
    EXPECT_EQ(transport->requests().size(), 1u);
}

// The second save finds the same record already buffered and starts a send at once, without a
// tick. A duplicate entry would show as a third request. The success that follows does not reach
// the callback of the first save.
TEST_F(ConsentBufferSenderTest, AFailedSaveStaysBufferedOnceAndItsCallbackIsNeverCalled)
{
    auto transport = std::make_shared<ScriptedTransport>(queue);
    transport->next(status(503));
    transport->always(ok());
    useTransport(transport);
    int successes = 0;
    const auto record = decision("rec-D", timeOf("rec-D"));

    api->saveConsents(record, std::nullopt, [&] { ++successes; });
    queue.runUntilIdle();
    EXPECT_EQ(buffered(), Markers{"rec-D"});
    EXPECT_TRUE(timer.isRunning());
    // Saved again by its caller: still buffered once.
    api->saveConsents(record, std::nullopt);
    queue.runUntilIdle();

    EXPECT_EQ(markersOf(transport->requests()), (Markers{"rec-D", "rec-D"}));
    EXPECT_EQ(device.getConsentBuffer(), "{}");
    EXPECT_EQ(successes, 0);
}

TEST_F(ConsentBufferSenderTest, TheChainWorksOnTheStoredBufferNotOnACopy)
{
    struct Case {
        const char* name;
        // Done while the first record is in flight.
        std::function<void()> meanwhile;
        Markers sent;
    };
    const std::vector<Case> cases = {
        {"a save meanwhile goes after the others",
         [this] { api->saveConsents(decision("rec-D", timeOf("rec-D")), std::nullopt); },
         {"rec-A", "rec-B", "rec-D"}},
        {"a record removed meanwhile stays removed",
         [this] {
             auto buffer = deviceStorage::readConsentBuffer(device.getConsentBuffer());
             // Takes out rec-B, the last one, which is not yet sent. A chain working from its own
             // copy would still send it.
             buffer.pop_back();
             ASSERT_TRUE(device.setConsentBuffer(buffer));
         },
         {"rec-A"}},
        {"a wipe keeps the buffer", [this] { ASSERT_TRUE(device.clear()); }, {"rec-A", "rec-B"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto transport = heldTransport(queue);
        useTransport(transport);
        storeMarkers({"rec-A", "rec-B"});

        sender().updateConsentBuffer();
        queue.runUntilIdle();
        ASSERT_EQ(transport->requests().size(), 1u);
        row.meanwhile();
        queue.runUntilIdle();
        EXPECT_EQ(transport->requests().size(), 1u) << "one send at a time";
        // The size is read anew on each pass because an answer can bring the next request: with
        // rec-D saved meanwhile it grows from 1 to 3.
        for (std::size_t answered = 0; answered < transport->requests().size(); ++answered) {
            transport->answerHeld(answered, ok());
            queue.runUntilIdle();
        }

        EXPECT_EQ(markersOf(transport->requests()), row.sent);
        EXPECT_EQ(device.getConsentBuffer(), "{}");
    }
}

// Giving up on a send does not take it back, so one record can reach the backend twice. Here
// request 0 is the lost rec-A, request 1 its repeat and request 2 rec-B. Only the answer to
// request 1 moves the chain on to rec-B.
TEST_F(ConsentBufferSenderTest, ASendUnansweredOverTwoTicksNoLongerHoldsTheBufferBack)
{
    auto transport = heldTransport(queue);
    useTransport(transport);
    storeMarkers({"rec-A", "rec-B"});
    timer.start();

    sender().updateConsentBuffer();
    queue.runUntilIdle();
    tick();
    EXPECT_EQ(transport->requests().size(), 1u) << "one tick waits for the chain";
    tick();
    ASSERT_EQ(markersOf(transport->requests()), (Markers{"rec-A", "rec-A"})) << "the next one gives up on it";

    transport->answerHeld(1, ok());
    queue.runUntilIdle();
    ASSERT_EQ(markersOf(transport->requests()), (Markers{"rec-A", "rec-A", "rec-B"}));
    // The lost send's answer, arriving at last, neither breaks the new chain
    // nor starts another send.
    transport->answerHeld(0, ok());
    queue.runUntilIdle();
    EXPECT_EQ(transport->requests().size(), 3u);
    transport->answerHeld(2, ok());
    queue.runUntilIdle();
    EXPECT_EQ(device.getConsentBuffer(), "{}");
    EXPECT_EQ(transport->requests().size(), 3u);
}

TEST_F(ConsentBufferSenderTest, ARecordAcceptedAfterTheSenderIsGoneStillLeavesTheBuffer)
{
    struct Case {
        const char* name;
        TransportResult answer;
        Markers left;
    };
    const std::vector<Case> cases = {
        {"accepted", accepted(), {"rec-B"}},
        {"refused", refused(503), {"rec-A", "rec-B"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto transport = heldTransport(queue);
        useTransport(transport);
        storeMarkers({"rec-A", "rec-B"});
        timer.stop();
        sender().updateConsentBuffer();
        queue.runUntilIdle();
        ASSERT_EQ(transport->requests().size(), 1u);

        // The request is still open when the Api goes, so whatever handles its answer has to work
        // on the device store without the Api or its sender.
        api.reset();
        transport->answerHeld(0, ScriptedTransport::answer(row.answer));
        queue.runUntilIdle();
        EXPECT_EQ(transport->requests().size(), 1u) << "nothing more is sent";
        EXPECT_EQ(buffered(), row.left);
        EXPECT_FALSE(timer.isRunning()) << "no timer of the gone SDK is started";

        // The next run sends what is left, and only that.
        auto next = std::make_shared<ScriptedTransport>(queue);
        next->always(ok());
        useTransport(next);
        // A new Api on the same store stands for the next run: after "accepted" it sends only
        // rec-B, after "refused" both records.
        sender().updateConsentBuffer();
        queue.runUntilIdle();
        EXPECT_EQ(markersOf(next->requests()), row.left);
        EXPECT_EQ(device.getConsentBuffer(), "{}");
    }
}

TEST_F(ConsentBufferSenderTest, NothingBufferedSendsNothingAndLeavesTheTimerAsItWas)
{
    auto transport = std::make_shared<ScriptedTransport>(queue);
    transport->always(ok());
    useTransport(transport);
    // An absent value, an empty buffer and text that cannot be read all have to count as nothing
    // to send.
    for (const std::optional<std::string>& text :
         {std::optional<std::string>(), std::optional<std::string>("{}"), std::optional<std::string>("not json")}) {
        SCOPED_TRACE(text.value_or("(absent)"));
        CapturedConsole console;
        EXPECT_TRUE(device.clearStorageByKey("vx_consents_buffer"));
        if (text) {
            // Written as raw text under the key, so that a value which is no buffer at all can be
            // stored too.
            EXPECT_TRUE(device.setValue("vx_consents_buffer", *text));
        }
        // Started beforehand to tell two cases apart: a chain that empties the buffer stops the
        // timer, while a call that finds nothing to send must leave it running.
        timer.start();
        sender().updateConsentBuffer();
        // Asked before the queue runs: the call itself must settle that there is nothing to send.
        EXPECT_FALSE(sender().isSending());
        queue.runUntilIdle();
        tick();
        EXPECT_TRUE(transport->requests().empty());
        EXPECT_TRUE(timer.isRunning());
        timer.stop();
    }
}

// A sender held off by another's claim sends once that claim's owner is found
// dead, long before the next tick.
TEST_F(ConsentBufferSenderTest, ASenderHeldOffByAClaimSendsSoonAfterItsOwnerDies)
{
    auto transport = std::make_shared<ScriptedTransport>(queue);
    transport->always(ok());
    useTransport(transport);
    storeMarkers({"rec-A"});
    // The store path that the context also has, joined with the sender's own folder name.
    const auto locks = store.path() / ConsentBufferSender::OWNER_LOCKS_FOLDER;
    auto lock = platform::OwnerLock::hold(locks, "sender-x");
    ASSERT_NE(lock, nullptr);
    deviceStorage::ConsentClaimRequest claim;
    claim.owner = "sender-x";
    // The claim reads the same manual clock that the test advances, so no real time enters into
    // it.
    claim.wallMs = [this] { return clock->wallMs(); };
    claim.leaseMs = ConsentBufferSender::LEASE_MS;
    claim.ownerLocked = true;
    claim.ownerGone = [locks](const std::string& owner) {
        return platform::OwnerLock::probe(locks, owner) == platform::OwnerLock::Holder::Gone;
    };
    // Claimed straight on the device before the Api's sender runs, so that sender finds rec-A
    // already taken by "sender-x".
    ASSERT_EQ(device.claimNextConsent(claim).outcome, deviceStorage::ConsentClaimAnswer::Outcome::Claimed);

    sender().updateConsentBuffer();
    queue.runUntilIdle();
    // Lets the held-off sender look again. The lock is still held at that look, so no request may
    // go out.
    clock->advance(ConsentBufferSender::HELD_LOOK_MS);
    queue.runUntilIdle();
    EXPECT_TRUE(transport->requests().empty()) << "held off while its owner lives";

    // Nothing here withdraws the claim from the store. What changes is that its owner now counts
    // as gone, and the next look, one more HELD_LOOK_MS later, may take rec-A over and send it.
    lock->abandon();
    clock->advance(ConsentBufferSender::HELD_LOOK_MS);
    queue.runUntilIdle();
    EXPECT_EQ(markersOf(transport->requests()), Markers{"rec-A"});
}

}  // namespace
}  // namespace vardenix::services::api
