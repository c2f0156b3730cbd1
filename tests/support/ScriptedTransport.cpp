/*
 * Plays back scripted steps in place of network traffic. `send` picks a step, records the request,
 * counts it in flight and hands it to `run`, which posts an answer to the queue, passes the
 * request to the inner transport or stores the callback. `answerHeld` later takes a stored request
 * through `run` again with a new step, without counting it a second time. The counter is shared
 * with the pending callbacks, so they can lower it after this object is gone.
 */
#include "tests/support/ScriptedTransport.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "platform/foundation/MainQueue.h"

namespace vardenix::testing {

using platform::net::TransportFailure;
using platform::net::TransportFailureKind;
using platform::net::TransportRequest;
using platform::net::TransportResponse;
using platform::net::TransportResult;

ScriptedTransport::Step ScriptedTransport::respond(int status, std::string body, platform::net::HeaderList headers)
{
    TransportResult result;
    result.response = TransportResponse{status, "", std::move(headers), std::move(body), ""};
    return answer(std::move(result));
}

ScriptedTransport::Step ScriptedTransport::fail(TransportFailureKind kind, std::string description)
{
    TransportResult result;
    result.failure = TransportFailure{kind, std::move(description)};
    return answer(std::move(result));
}

ScriptedTransport::Step ScriptedTransport::answer(TransportResult result)
{
    return Step{Step::Action::Answer, std::move(result), {}};
}

ScriptedTransport::Step ScriptedTransport::forward(RequestChange change)
{
    return Step{Step::Action::Forward, {}, std::move(change)};
}

ScriptedTransport::Step ScriptedTransport::hold()
{
    return Step{Step::Action::Hold, {}, {}};
}

ScriptedTransport::Step ScriptedTransport::stall()
{
    return Step{Step::Action::Stall, {}, {}};
}

// `inner` has been moved from by the time the later initializers run, so they test `inner_`. This
// relies on the class declaring `inner_` before `hasInner_` and `always_`.
ScriptedTransport::ScriptedTransport(platform::MainQueue& queue, std::shared_ptr<platform::net::HttpTransport> inner)
    : queue_(queue),
      inner_(std::move(inner)),
      hasInner_(inner_ != nullptr),
      always_(inner_ ? forward() : fail(TransportFailureKind::Other, "no scripted answer")),
      inFlight_(std::make_shared<std::size_t>(0))
{
}

// `hasInner_` stays true after the owner lets go of its transport, so `check` keeps accepting
// `forward()` and the loss is dealt with in `run`.
ScriptedTransport::ScriptedTransport(platform::MainQueue& queue, Borrowed inner)
    : queue_(queue),
      weakInner_(std::move(inner.inner)),
      hasInner_(true),
      always_(forward()),
      inFlight_(std::make_shared<std::size_t>(0))
{
}

// Stalled callbacks go uncalled, as a hung transfer's would.
ScriptedTransport::~ScriptedTransport() = default;

void ScriptedTransport::next(Step step)
{
    check(step);
    script_.push_back(std::move(step));
}

void ScriptedTransport::always(Step step)
{
    check(step);
    always_ = std::move(step);
}

void ScriptedTransport::check(const Step& step) const
{
    if (step.action == Step::Action::Forward && !hasInner_) {
        throw std::invalid_argument("ScriptedTransport: forward() needs an inner transport");
    }
}

void ScriptedTransport::send(TransportRequest request, Done done)
{
    Step step = always_;
    if (!script_.empty()) {
        step = std::move(script_.front());
        script_.pop_front();
    }
    requests_.push_back(request);
    // Counted before `run`, which lowers the count at once when a borrowed inner transport is
    // gone.
    ++*inFlight_;
    run(std::move(step), std::move(request), std::move(done));
}

void ScriptedTransport::run(Step step, TransportRequest request, Done done)
{
    switch (step.action) {
    case Step::Action::Stall: stalled_.push_back(std::move(done)); return;
    case Step::Action::Hold: held_.emplace_back(std::move(request), std::move(done)); return;
    case Step::Action::Forward: {
        if (step.change) step.change(request);
        // The local shared pointer keeps a borrowed transport alive until its `send` has returned.
        const auto inner = inner_ ? inner_ : weakInner_.lock();
        if (!inner) {
            --*inFlight_;
            return;
        }
        inner->send(std::move(request), [inFlight = inFlight_, done = std::move(done)](TransportResult result) {
            --*inFlight;
            if (done) done(std::move(result));
        });
        return;
    }
    case Step::Action::Answer:
        if (step.result.response && step.result.response->url.empty()) step.result.response->url = request.url;
        queue_.post([inFlight = inFlight_, done = std::move(done), result = std::move(step.result)]() mutable {
            --*inFlight;
            if (done) done(std::move(result));
        });
        return;
    }
}

void ScriptedTransport::answerHeld(std::size_t index, Step step)
{
    check(step);
    if (index >= held_.size())
        throw std::invalid_argument("ScriptedTransport: no held request " + std::to_string(index));
    if (!held_[index].second) {
        throw std::invalid_argument("ScriptedTransport: held request " + std::to_string(index) +
                                    " was answered or dropped");
    }
    if (step.action != Step::Action::Answer && step.action != Step::Action::Forward) {
        throw std::invalid_argument("ScriptedTransport: a held request is answered or forwarded");
    }
    // Empties the slot but leaves the entry in place, so a second answer for this index is refused
    // and later held requests keep their indexes.
    Done done = std::exchange(held_[index].second, nullptr);
    run(std::move(step), held_[index].first, std::move(done));
}

void ScriptedTransport::dropWaiting()
{
    // Held requests already answered are left out, because their own answers lower the counter:
    // with four held and two answered, two are dropped.
    std::size_t dropped = stalled_.size();
    stalled_.clear();
    for (auto& [request, done] : held_) {
        if (done) ++dropped;
        done = nullptr;
    }
    *inFlight_ -= dropped;
}

bool ScriptedTransport::settle(std::int64_t timeoutMs)
{
    // `timeoutMs` applies to each wait, not to the whole call. After a wait succeeds, the next
    // round drains the queue again, so work started by the last callbacks runs before the count is
    // read. The limit of 100 rounds ends a chain of requests that keeps starting new ones.
    for (int round = 0; round < 100; ++round) {
        queue_.runUntilIdle();
        if (inFlight() == 0) return true;
        if (!queue_.runUntil([this] { return inFlight() == 0; }, timeoutMs)) return false;
    }
    return inFlight() == 0;
}

}  // namespace vardenix::testing
