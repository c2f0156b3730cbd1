#pragma once

#include <memory>
#include <utility>

namespace vardenix::modules::helpers {

// Lets callbacks outlive their owner safely. The owner holds a Lifetime (a
// member, ended first thing in the owner's destructor when the owner's own
// members may still report while they go down). It hands a continuation
// that may arrive late, for instance an answer of the backend, through
// `guard` or `guardOr`:
//
//     api_.fetchUserCountry(lifetime_.guard([this](LocationData answer) { ... }),
//                           lifetime_.guard([this](const sdk::VXError& error) { ... }));
//
// - `guard(fn)`: a callback that calls `fn` with its arguments while the
//   owner lives, and does nothing once the owner is gone.
// - `guardOr(fn, onGone)`: the same, except that a call after the owner is
//   gone calls `onGone()` instead, so that an operation still answers, by
//   name, when its owner went away first.
// - `watch()`: a copyable Watch whose `alive()` tells whether the owner
//   still lives. A member function that hands control to foreign code (a
//   subscriber, a host callback) takes one first, and after that call
//   touches neither its object nor its members unless `alive()` says so.
// - `end()`: from now on every guarded callback finds the owner gone.
//   Destroying the Lifetime does the same.
//
// The check is made when a callback is called. A callback that destroys the
// owner while it runs must not touch the owner afterwards. The callbacks are
// copyable (they can be stored in std::function) and hold `fn` by value.
//
// Main queue only: a Lifetime is ended, and its callbacks are called, on the
// main queue's thread. A Watch may be asked on any thread.
class Lifetime {
public:
    Lifetime() = default;
    ~Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // Outlives the Lifetime it watches.
    class Watch {
    public:
        bool alive() const { return !token_.expired(); }

    private:
        friend class Lifetime;
        explicit Watch(std::weak_ptr<const char> token) : token_(std::move(token)) {}
        std::weak_ptr<const char> token_;
    };

    void end() { token_.reset(); }
    bool ended() const { return !token_; }
    Watch watch() const { return Watch(token_); }

    template <class Fn>
    auto guard(Fn fn) const
    {
        return [token = std::weak_ptr<const char>(token_), fn = std::move(fn)](auto&&... args) -> void {
            if (token.expired()) return;
            fn(std::forward<decltype(args)>(args)...);
        };
    }

    template <class Fn, class OnGone>
    auto guardOr(Fn fn, OnGone onGone) const
    {
        return [token = std::weak_ptr<const char>(token_), fn = std::move(fn),
                onGone = std::move(onGone)](auto&&... args) -> void {
            if (token.expired()) {
                onGone();
                return;
            }
            fn(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>();
};

}  // namespace vardenix::modules::helpers
