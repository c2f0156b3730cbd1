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

// Prints the one line of a callback of `operation` that threw `failure`.
void reportThrowingCallback(const std::string& operation, const std::exception_ptr& failure);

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

    bool answered() const { return answered_; }

    void succeed(Values... values)
    {
        if (answered_) return;
        const auto keep = this->weak_from_this().lock();
        answered_ = true;
        Success callback = std::move(onSuccess_);
        onFailure_ = nullptr;
        callSafely(callback, std::forward<Values>(values)...);
    }

    void fail(const sdk::VXError& error)
    {
        if (answered_) return;
        const auto keep = this->weak_from_this().lock();
        answered_ = true;
        OnError callback = std::move(onFailure_);
        onSuccess_ = nullptr;
        callSafely(callback, error);
    }

    template <class Step>
    void run(Step&& step)
    {
        const auto keep = this->weak_from_this().lock();
        try {
            std::forward<Step>(step)();
        } catch (...) {
            fail(sdk::VXError{reasonOf(std::current_exception())});
        }
    }

private:
    template <class Callback, class... Args>
    void callSafely(const Callback& callback, Args&&... args) const
    {
        if (!callback) return;
        try {
            callback(std::forward<Args>(args)...);
        } catch (...) {
            reportThrowingCallback(operation_, std::current_exception());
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
    bool answered_ = false;
};

}  // namespace vardenix::modules::helpers
