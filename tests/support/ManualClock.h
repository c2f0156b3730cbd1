#pragma once

#include <atomic>
#include <cstdint>

#include "platform/foundation/Clock.h"

namespace vardenix::testing {

// A clock that moves only when the test moves it. `advance` moves the
// monotonic and the wall clock together, as real time does; `setWallMs`
// changes the wall clock alone, as a user changing the device's date does.
// Safe to read from any thread.
class ManualClock final : public platform::Clock {
public:
    // Where the wall clock starts: 2025-12-06 05:46:40 UTC.
    static constexpr int64_t INITIAL_WALL_MS = 1'765'000'000'000;

    int64_t nowMs() const override { return now_.load(); }
    int64_t wallMs() const override { return wall_.load(); }

    void advance(int64_t ms)
    {
        now_ += ms;
        wall_ += ms;
    }
    void setWallMs(int64_t wallMs) { wall_ = wallMs; }

private:
    std::atomic<int64_t> now_{1'000'000};
    std::atomic<int64_t> wall_{INITIAL_WALL_MS};
};

}  // namespace vardenix::testing
