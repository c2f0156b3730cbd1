#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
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
// inner transport, or stalls it: a stalled request is never answered; its
// callback is kept, uncalled, until the transport goes.
//
// Like every transport: `send` is for the queue's thread only, and the answer
// comes on `queue`, never inside `send`; a scripted answer already on its way
// still arrives after the transport is gone. The other members are for the
// queue's thread too.
class ScriptedTransport final : public platform::net::HttpTransport {
public:
    struct Step {
        enum class Action { Answer, Forward, Stall };

        Action action = Action::Answer;
        // Answer: what the caller receives. A response without a url gets the
        // request's, as after a transfer without redirects.
        platform::net::TransportResult result;
    };

    static Step respond(int status, std::string body = {}, platform::net::HeaderList headers = {});
    static Step fail(platform::net::TransportFailureKind kind, std::string description = "scripted failure");
    static Step answer(platform::net::TransportResult result);
    static Step forward();
    static Step stall();

    // `inner`, when given, answers on `queue` too.
    explicit ScriptedTransport(platform::MainQueue& queue,
                               std::shared_ptr<platform::net::HttpTransport> inner = nullptr);
    ~ScriptedTransport() override;
    ScriptedTransport(const ScriptedTransport&) = delete;
    ScriptedTransport& operator=(const ScriptedTransport&) = delete;

    void send(platform::net::TransportRequest request, Done done) override;

    // Both throw std::invalid_argument for `forward()` without an inner
    // transport, so that a script cannot promise what it cannot do.
    void next(Step step);
    void always(Step step);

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

    platform::MainQueue& queue_;
    std::shared_ptr<platform::net::HttpTransport> inner_;
    std::deque<Step> script_;
    Step always_;
    std::vector<platform::net::TransportRequest> requests_;
    // Shared with the answers on their way, which may outlive the transport.
    std::shared_ptr<std::size_t> inFlight_;
    std::vector<Done> stalled_;
};

}  // namespace vardenix::testing
