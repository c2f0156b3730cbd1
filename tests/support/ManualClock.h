#pragma once

#include <atomic>
#include <cstdint>

#include "platform/foundation/Clock.h"

namespace vardenix::testing {

// A clock that moves only when the test advances it.
class ManualClock final : public platform::Clock {
public:
    int64_t nowMs() const override { return now_.load(); }
    void advance(int64_t ms) { now_ += ms; }

private:
    std::atomic<int64_t> now_{1'000'000};
};

}  // namespace vardenix::testing
