#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "modules/helpers/Callbacks.h"
#include "platform/foundation/Console.h"
#include "sdk/PublicRecords.h"

namespace vardenix::modules::helpers {

// What a failure says: the what() of a std::exception, else "unknown failure".
std::string reasonOf(const std::exception_ptr& failure);

// The what() of a std::exception when it says something, else `fallback`
// (also for anything that is no std::exception): for operations whose
// failure without a message has a fixed text of its own.
std::string reasonOr(const std::exception_ptr& failure, const std::string& fallback);

// Prints the one line of a callback of `operation` that threw `failure`.
void reportThrowingCallback(const std::string& operation, const std::exception_ptr& failure);

// Who hears of a host callback that threw, in place of that line.
using ThrowReport = std::function<void(const std::exception_ptr& failure)>;

// Calls a host callback (an empty one is skipped) that may be called more
// than once, such as a listener; a throw does not reach the caller: it goes
// to `report`, or is printed as reportThrowingCallback prints it.
template <class Callback, class... Args>
void callSafely(const std::string& operation, const Callback& callback, const ThrowReport& report, Args&&... args)
{
    if (!callback) return;
    try {
        callback(std::forward<Args>(args)...);
    } catch (...) {
        if (report) {
            try {
                report(std::current_exception());
                return;
            } catch (...) {
                // A report that throws falls back to the printed line.
            }
        }
        reportThrowingCallback(operation, std::current_exception());
    }
}

// A getter's answer: what `body` answers, or nothing with the one printed
// line "Vardenix: <operation> failed: <reason>" when it throws.
template <class Body>
auto answerOf(const char* operation, Body body) -> std::optional<decltype(body())>
{
    try {
        return body();
    } catch (...) {
        platform::Console::line(std::string("Vardenix: ") + operation +
                                " failed: " + reasonOf(std::current_exception()));
        return std::nullopt;
    }
}

// The one answer of one asynchronous operation, given through exactly one of
// its two callbacks, at most once. The operation's continuations share it
// (std::shared_ptr) and answer through it, so no path of the operation can
// answer twice:
//
// - `succeed(values...)` and `fail(error)`: the first of these calls its
//   callback (an empty callback is skipped); every later call of either
//   does nothing.
// - `run(step)`: runs one step of the operation. An exception escaping the
//   step answers `fail` with the exception's reason, unless the answer was
//   given already.
// - A callback that throws does not reach the caller of succeed or fail:
//   one line "Vardenix: the host's callback of <operation> threw: <reason>"
//   is printed, and the other callback is not called.
//
// Two options, for operations whose contract asks for them (both off by
// default, set before the first answer):
//
// - `onThrow(report)`: a callback that throws goes to `report` instead of
//   the printed line (an operation that prints a line of its own).
// - `failWhenSuccessThrows(errorOf)`: a success callback that throws is
//   followed by the failure callback with errorOf(what it threw), the one
//   case where both callbacks are called. A throw of that failure callback
//   is reported as any other.
//
// `run(step, errorOf)` is `run(step)` with the error answered made from the
// caught failure by `errorOf` (an operation's own texts) instead of its
// reason; when `errorOf` throws, the reason of what it threw is answered.
//
// Whether an answer is given at all is up to the operation: one that is
// abandoned (its owner gone, see Lifetime) simply never calls it.
//
// An operation can also lose its answer: a step throws where no `run`
// catches it (inside a service, say) and the main queue's boundary ends
// that task, dropping the continuations that held the Answer. So that its
// caller does not wait for ever, `onDropped(hook)` names who hears of it:
// when the last owner lets go of an unanswered Answer, `hook` receives the
// leftover failure callback. Calling it answers at most once (later calls
// do nothing) and reports a throwing callback like `fail`. The hook runs on
// the thread that let go and must not throw; it decides where and whether
// the leftover is called. Without a hook, or with an empty failure
// callback, a dropped Answer says nothing.
//
// Main queue only, except the hook (above). Shared owners may let go of the
// Answer from inside its own callback: it keeps itself alive until the call
// returns.
template <class... Values>
class Answer : public std::enable_shared_from_this<Answer<Values...>> {
public:
    using Success = std::function<void(Values...)>;
    using Dropped = std::function<void(OnError leftover)>;
    using ErrorOf = std::function<sdk::VXError(const std::exception_ptr& failure)>;

    // `operation` names the operation in the printed line.
    Answer(std::string operation, Success onSuccess, OnError onFailure)
        : operation_(std::move(operation)), onSuccess_(std::move(onSuccess)), onFailure_(std::move(onFailure))
    {
    }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    ~Answer()
    {
        if (answered_ || !dropped_ || !onFailure_) return;
        try {
            dropped_(leftover(operation_, std::move(onFailure_)));
        } catch (...) {
            // Nothing may leave a destructor; the operation stays unanswered.
        }
    }

    void onDropped(Dropped hook) { dropped_ = std::move(hook); }
    void onThrow(ThrowReport report) { report_ = std::move(report); }
    void failWhenSuccessThrows(ErrorOf errorOf) { successThrew_ = std::move(errorOf); }

    bool answered() const { return answered_; }

    void succeed(Values... values)
    {
        if (answered_) return;
        const auto keep = this->weak_from_this().lock();
        answered_ = true;
        Success callback = std::move(onSuccess_);
        OnError onFailure = std::move(onFailure_);
        onFailure_ = nullptr;
        if (!successThrew_) return callSafely(operation_, callback, report_, std::forward<Values>(values)...);
        callSafely(
            operation_, callback,
            [&](const std::exception_ptr& failure) {
                callSafely(operation_, onFailure, report_, errorFrom(successThrew_, failure));
            },
            std::forward<Values>(values)...);
    }

    void fail(const sdk::VXError& error)
    {
        if (answered_) return;
        const auto keep = this->weak_from_this().lock();
        answered_ = true;
        OnError callback = std::move(onFailure_);
        onSuccess_ = nullptr;
        callSafely(operation_, callback, report_, error);
    }

    template <class Step>
    void run(Step&& step)
    {
        run(std::forward<Step>(step),
            [](const std::exception_ptr& failure) { return sdk::VXError{reasonOf(failure)}; });
    }

    template <class Step, class MakeError>
    void run(Step&& step, MakeError&& errorOf)
    {
        const auto keep = this->weak_from_this().lock();
        try {
            std::forward<Step>(step)();
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (answered_) return;
            fail(errorFrom(errorOf, failure));
        }
    }

private:
    template <class MakeError>
    static sdk::VXError errorFrom(const MakeError& errorOf, const std::exception_ptr& failure)
    {
        try {
            return errorOf(failure);
        } catch (...) {
            // Making the error failed in turn: that failure is the answer.
            return sdk::VXError{reasonOf(std::current_exception())};
        }
    }

    static OnError leftover(std::string operation, OnError onFailure)
    {
        auto pending = std::make_shared<OnError>(std::move(onFailure));
        return [operation = std::move(operation), pending](const sdk::VXError& error) {
            const OnError callback = std::exchange(*pending, nullptr);
            if (!callback) return;
            try {
                callback(error);
            } catch (...) {
                reportThrowingCallback(operation, std::current_exception());
            }
        };
    }

    std::string operation_;
    Success onSuccess_;
    OnError onFailure_;
    Dropped dropped_;
    ThrowReport report_;
    ErrorOf successThrew_;
    bool answered_ = false;
};

}  // namespace vardenix::modules::helpers
