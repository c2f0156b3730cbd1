#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/HttpTransport.h"

namespace vardenix::platform {
class MainQueue;
}

namespace vardenix::testing {

// A transport that answers from a script, for what a loopback server cannot
// make (a device without a network, the client's own timeout, a request that
// never ends) and for watching what goes through another transport.
//
// Each request takes the next step queued with `next`; once none is left,
// the step set with `always`. Without an `always`, a transport with an inner
// one forwards, and one without fails every request with kind Other.
//
// A step answers with a response or a failure, hands the request to the
// inner transport (changed first, when the step says how), holds it or
// stalls it. A held request waits until the test answers it with
// `answerHeld`, in any order; what lies between a send and its answer is in
// the test's hands. A stalled request is never answered. The callbacks of
// held and stalled requests are kept, uncalled, until `dropWaiting` or until
// the transport goes.
//
// Like every transport: `send` is for the queue's thread only, and the answer
// comes on `queue`, never inside `send`; a scripted answer already on its way
// still arrives after the transport is gone. The other members are for the
// queue's thread too.
class ScriptedTransport final : public platform::net::HttpTransport {
public:
    using RequestChange = std::function<void(platform::net::TransportRequest&)>;

    struct Step {
        enum class Action { Answer, Forward, Hold, Stall };

        Action action = Action::Answer;
        // Answer: what the caller receives. A response without a url gets the
        // request's, as after a transfer without redirects.
        platform::net::TransportResult result;
        // Forward: applied to the request before the inner transport gets it
        // (`requests()` keeps it as it was sent).
        RequestChange change;
    };

    static Step respond(int status, std::string body = {}, platform::net::HeaderList headers = {});
    static Step fail(platform::net::TransportFailureKind kind, std::string description = "scripted failure");
    static Step answer(platform::net::TransportResult result);
    static Step forward(RequestChange change = {});
    static Step hold();
    static Step stall();

    // `inner`, when given, answers on `queue` too.
    explicit ScriptedTransport(platform::MainQueue& queue,
                               std::shared_ptr<platform::net::HttpTransport> inner = nullptr);
    // An inner transport that only its owner keeps, so that its owner ends
    // its transfers when it chooses (before the queue goes). Once it is
    // gone, a forwarded request is dropped, uncalled and no longer in flight.
    struct Borrowed {
        std::weak_ptr<platform::net::HttpTransport> inner;
    };
    ScriptedTransport(platform::MainQueue& queue, Borrowed inner);
    ~ScriptedTransport() override;
    ScriptedTransport(const ScriptedTransport&) = delete;
    ScriptedTransport& operator=(const ScriptedTransport&) = delete;

    void send(platform::net::TransportRequest request, Done done) override;

    // Both throw std::invalid_argument for `forward()` without an inner
    // transport, so that a script cannot promise what it cannot do.
    void next(Step step);
    void always(Step step);

    // Answers the held request `index` (counted among the held requests, in
    // sending order, answered ones included) as `step` says: with its
    // answer on the queue, or by forwarding it. Throws std::invalid_argument
    // for an index never held, a request already answered or dropped, or a
    // step that neither answers nor forwards.
    void answerHeld(std::size_t index, Step step);
    // Requests held so far, answered ones included.
    std::size_t heldCount() const { return held_.size(); }
    // Drops the callbacks of every held or stalled request still waiting,
    // uncalled, as when the transport goes; they no longer count in flight.
    void dropWaiting();

    // Every request sent so far, in order, whatever its step.
    std::vector<platform::net::TransportRequest> requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    // Requests whose callback has not run yet: answers on their way, forwarded
    // requests the inner transport has not answered, stalled requests. Counted
    // down just before the callback runs, so a request the callback starts
    // counts on its own.
    std::size_t inFlight() const { return *inFlight_; }

    // Runs the queue until nothing is queued and no request is in flight,
    // also when answers start further requests. False when a request is
    // still under way after `timeoutMs` of waiting for one round of answers.
    bool settle(std::int64_t timeoutMs = 10000);

private:
    void check(const Step& step) const;
    void run(Step step, platform::net::TransportRequest request, Done done);

    platform::MainQueue& queue_;
    std::shared_ptr<platform::net::HttpTransport> inner_;
    std::weak_ptr<platform::net::HttpTransport> weakInner_;
    bool hasInner_ = false;
    std::deque<Step> script_;
    Step always_;
    std::vector<platform::net::TransportRequest> requests_;
    // Shared with the answers on their way, which may outlive the transport.
    std::shared_ptr<std::size_t> inFlight_;
    std::vector<Done> stalled_;
    // Held requests in sending order; the callback is empty once answered
    // or dropped.
    std::vector<std::pair<platform::net::TransportRequest, Done>> held_;
};

}  // namespace vardenix::testing
