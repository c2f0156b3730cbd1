#pragma once

#include <cstdint>
#include <memory>

namespace vardenix::platform {

// Monotonic milliseconds for scheduling. The main queue and the repeating
// timer read time only through this, so tests can replace it with a clock
// they advance by hand.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary, fixed origin; never goes backwards.
    virtual int64_t nowMs() const = 0;
};

// The steady clock of the operating system.
std::shared_ptr<Clock> systemClock();

}  // namespace vardenix::platform
