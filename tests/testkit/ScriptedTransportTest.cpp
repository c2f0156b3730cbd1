/*
 * Checks the scripted transport on a real main queue, without any network. The tests send
 * requests, look at what has not happened yet, then run the queue by hand and look at the results;
 * this split shows that answers come from the queue and not from inside `send`. Where an inner
 * transport is needed, a second scripted transport on the same queue takes that part, so its own
 * record tells what was forwarded. The in-flight count is compared along the way.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "tests/support/ScriptedTransport.h"

namespace vardenix::testing {
namespace {

using platform::net::TransportFailureKind;
using platform::net::TransportRequest;
using platform::net::TransportResult;

TransportRequest get(const std::string& url)
{
    return TransportRequest{"GET", url, {}, "", std::nullopt};
}

// `results` has one slot for each request sent through the helper, in sending order. A slot
// without a value means the callback has not run, which is how tests tell waiting or dropped
// requests from answered ones.
class ScriptedTransportTest : public ::testing::Test {
protected:
    // Sends `request`; the result lands in the answer's slot of `results`.
    void send(platform::net::HttpTransport& transport, const TransportRequest& request)
    {
        // The callback keeps the index and not a reference, because a later send may make the
        // vector move its elements.
        const std::size_t slot = results.size();
        results.emplace_back();
        transport.send(request, [this, slot](TransportResult result) {
            ASSERT_FALSE(results[slot]) << "answered twice";
            results[slot] = std::move(result);
        });
    }

    platform::MainQueue queue;
    std::vector<std::optional<TransportResult>> results;
};

TEST_F(ScriptedTransportTest, StepsAreTakenInOrderThenTheStandingOneAndAnsweredOnTheQueue)
{
    ScriptedTransport transport(queue);
    transport.next(ScriptedTransport::respond(201, "first", {{"X-A", "1"}}));
    transport.next(ScriptedTransport::fail(TransportFailureKind::Offline, "no network"));
    transport.always(ScriptedTransport::respond(503));
    // Four requests meet two queued steps: `/1` gets the 201, `/2` the failure, and `/3` and `/4`
    // both get the standing 503.
    for (const char* path : {"/1", "/2", "/3", "/4"}) send(transport, get(std::string("https://a.example") + path));

    for (const auto& result : results) EXPECT_FALSE(result) << "answered inside send";
    EXPECT_EQ(transport.inFlight(), 4u);
    queue.runUntilIdle();
    EXPECT_EQ(transport.inFlight(), 0u);

    ASSERT_TRUE(results[0] && results[0]->response);
    EXPECT_FALSE(results[0]->failure);
    EXPECT_EQ(results[0]->response->status, 201);
    EXPECT_EQ(results[0]->response->body, "first");
    EXPECT_EQ(results[0]->response->headers, (platform::net::HeaderList{{"X-A", "1"}}));
    // The scripted response named no URL, so it was filled in from the request.
    EXPECT_EQ(results[0]->response->url, "https://a.example/1");
    ASSERT_TRUE(results[1] && results[1]->failure);
    EXPECT_FALSE(results[1]->response);
    EXPECT_EQ(results[1]->failure->kind, TransportFailureKind::Offline);
    EXPECT_EQ(results[1]->failure->description, "no network");
    for (std::size_t i : {2u, 3u}) {
        ASSERT_TRUE(results[i] && results[i]->response) << i;
        EXPECT_EQ(results[i]->response->status, 503);
    }

    const auto requests = transport.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].url, "https://a.example/4");
    transport.clearRequests();
    EXPECT_TRUE(transport.requests().empty());
}

TEST_F(ScriptedTransportTest, AnUnscriptedRequestFailsAndForwardingNeedsAnInnerTransport)
{
    ScriptedTransport transport(queue);
    // The refused step does not enter the script: the request sent below still gets the default
    // failure.
    EXPECT_THROW(transport.next(ScriptedTransport::forward()), std::invalid_argument);
    EXPECT_THROW(transport.always(ScriptedTransport::forward()), std::invalid_argument);

    send(transport, get("https://a.example/"));
    queue.runUntilIdle();
    ASSERT_TRUE(results[0] && results[0]->failure);
    EXPECT_EQ(results[0]->failure->kind, TransportFailureKind::Other);
}

TEST_F(ScriptedTransportTest, AStalledRequestIsNeverAnsweredAndItsCallbackGoesWithTheTransport)
{
    auto transport = std::make_unique<ScriptedTransport>(queue);
    transport->next(ScriptedTransport::stall());
    transport->always(ScriptedTransport::respond(200));
    // The callback becomes the sole owner of the token, so `watched` expires exactly when the
    // callback is destroyed. That makes the callback's lifetime visible without calling it.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watched = token;
    bool stalledAnswered = false;
    transport->send(get("https://a.example/stalled"),
                    [token = std::move(token), &stalledAnswered](TransportResult) { stalledAnswered = true; });
    send(*transport, get("https://a.example/next"));

    queue.runUntilIdle();
    EXPECT_FALSE(stalledAnswered);
    EXPECT_TRUE(results[0]) << "a stall holds up only its own request";
    // The answered request has left the count and the stalled one has not.
    EXPECT_EQ(transport->inFlight(), 1u);
    EXPECT_FALSE(watched.expired());

    // Destroying the transport releases the stalled callback. The queue is run once more to show
    // that nothing was posted for it on the way out.
    transport.reset();
    queue.runUntilIdle();
    EXPECT_FALSE(stalledAnswered);
    EXPECT_TRUE(watched.expired());
}

TEST_F(ScriptedTransportTest, HeldRequestsWaitUntilAnsweredInAnyOrder)
{
    // Shares the queue with the outer transport, so one `runUntilIdle` takes a forwarded request
    // all the way to its callback.
    auto inner = std::make_shared<ScriptedTransport>(queue);
    inner->always(ScriptedTransport::respond(200, "from inner"));
    ScriptedTransport transport(queue, inner);
    transport.always(ScriptedTransport::hold());
    for (const char* path : {"/0", "/1", "/2", "/3"}) send(transport, get(std::string("https://a.example") + path));

    queue.runUntilIdle();
    EXPECT_EQ(transport.heldCount(), 4u);
    EXPECT_EQ(transport.inFlight(), 4u);
    for (const auto& result : results) EXPECT_FALSE(result);

    // Answers the third request first; the ones sent before it stay untouched.
    transport.answerHeld(2, ScriptedTransport::respond(503));
    EXPECT_FALSE(results[2]) << "answered inside answerHeld";
    queue.runUntilIdle();
    ASSERT_TRUE(results[2] && results[2]->response);
    EXPECT_EQ(results[2]->response->status, 503);
    EXPECT_EQ(results[2]->response->url, "https://a.example/2");
    EXPECT_FALSE(results[0] || results[1] || results[3]);

    // Forwarded with a change: the inner transport sees the changed request.
    transport.answerHeld(0, ScriptedTransport::forward([](TransportRequest& request) { request.url += "?moved"; }));
    queue.runUntilIdle();
    ASSERT_TRUE(results[0] && results[0]->response);
    EXPECT_EQ(results[0]->response->body, "from inner");
    ASSERT_EQ(inner->requests().size(), 1u);
    EXPECT_EQ(inner->requests()[0].url, "https://a.example/0?moved");
    // The outer transport recorded the request at `send`, before the change was applied, so its
    // copy lacks the added `?moved`.
    EXPECT_EQ(transport.requests()[0].url, "https://a.example/0");
    // Four were held; the answers for 2 and 0 have arrived, which leaves 1 and 3.
    EXPECT_EQ(transport.inFlight(), 2u);

    struct Refused {
        const char* name;
        std::size_t index;
        ScriptedTransport::Step step;
    };
    // Index 4 is one past the last held request. Request 1 is still waiting, so the last two cases
    // are refused for the kind of step alone.
    const Refused refused[] = {
        {"answered already", 2, ScriptedTransport::respond(200)},
        {"never held", 4, ScriptedTransport::respond(200)},
        {"held again", 1, ScriptedTransport::hold()},
        {"stalled", 1, ScriptedTransport::stall()},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_THROW(transport.answerHeld(r.index, r.step), std::invalid_argument);
    }

    transport.dropWaiting();
    EXPECT_EQ(transport.inFlight(), 0u);
    // Request 1 could have been answered until now; dropping emptied its slot, so it is refused
    // like an answered one.
    EXPECT_THROW(transport.answerHeld(1, ScriptedTransport::respond(200)), std::invalid_argument);
    queue.runUntilIdle();
    EXPECT_FALSE(results[1] || results[3]);
}

TEST_F(ScriptedTransportTest, AnInnerTransportItDoesNotOwnIsUsedWhileItsOwnerKeepsIt)
{
    auto inner = std::make_shared<ScriptedTransport>(queue);
    inner->always(ScriptedTransport::respond(200));
    // `Borrowed` takes a weak pointer, so `inner` here remains the sole owner and the reset below
    // really destroys that transport.
    ScriptedTransport transport(queue, ScriptedTransport::Borrowed{inner});
    send(transport, get("https://a.example/kept"));
    queue.runUntilIdle();
    ASSERT_TRUE(results[0] && results[0]->response);

    inner.reset();
    send(transport, get("https://a.example/gone"));
    // Read before the queue runs: the request is dropped inside `send`, with nothing posted for
    // later.
    EXPECT_EQ(transport.inFlight(), 0u);
    queue.runUntilIdle();
    EXPECT_FALSE(results[1]) << "dropped with the transport it would have gone to";
    // The dropped request is recorded too, since recording comes before the step is carried out.
    EXPECT_EQ(transport.requests().size(), 2u);
}

TEST_F(ScriptedTransportTest, AnAnswerOnItsWayArrivesAfterTheTransportIsGone)
{
    auto transport = std::make_unique<ScriptedTransport>(queue);
    transport->always(ScriptedTransport::respond(204));
    send(*transport, get("https://a.example/"));
    // The answer is already posted but has not run. It carries its callback, its result and a
    // share of the counter, so it needs nothing from the destroyed transport.
    transport.reset();

    queue.runUntilIdle();
    ASSERT_TRUE(results[0] && results[0]->response);
    EXPECT_EQ(results[0]->response->status, 204);
}

TEST_F(ScriptedTransportTest, ForwardedRequestsAreRecordedAndCountedUntilTheirCallbackRuns)
{
    auto inner = std::make_shared<ScriptedTransport>(queue);
    inner->always(ScriptedTransport::respond(200, "from inner"));
    ScriptedTransport counting(queue, inner);
    // Used by the first request, which the outer transport fails by itself; later ones fall to the
    // default and are forwarded.
    counting.next(ScriptedTransport::fail(TransportFailureKind::Timeout));

    std::vector<std::size_t> inFlightInCallback;
    for (const char* url : {"https://a.example/scripted", "https://a.example/forwarded"}) {
        // Captures by reference, so `counting` and the vector have to outlive the callbacks;
        // running the queue before the test ends sees to that.
        counting.send(get(url), [&](TransportResult result) {
            inFlightInCallback.push_back(counting.inFlight());
            if (result.response) {
                // A request the callback starts counts on its own.
                counting.send(get("https://a.example/follow-up"), [](TransportResult) {});
                inFlightInCallback.push_back(counting.inFlight());
            }
        });
    }
    EXPECT_EQ(counting.inFlight(), 2u);
    queue.runUntilIdle();

    // Two are in flight at first. The failure's callback sees 1, the forwarded one's sees 0, and
    // the follow-up it sends brings the count back to 1. The follow-up's own callback adds nothing
    // to the list.
    EXPECT_EQ(inFlightInCallback, (std::vector<std::size_t>{1, 0, 1}));
    EXPECT_EQ(counting.inFlight(), 0u);
    ASSERT_EQ(counting.requests().size(), 3u);
    // The scripted failure never reached the inner transport, so it saw two of the three requests.
    ASSERT_EQ(inner->requests().size(), 2u);
    EXPECT_EQ(inner->requests()[0].url, "https://a.example/forwarded");
    EXPECT_EQ(inner->requests()[1].url, "https://a.example/follow-up");
}

}  // namespace
}  // namespace vardenix::testing
