#pragma once

#include <cstdint>
#include <memory>

namespace vardenix::platform {

// The one source of time. The main queue and the repeating timer schedule on
// `nowMs`; whatever is stored or sent as a date reads `wallMs`. Tests replace
// the clock with one they move by hand. Both are safe to call from any thread.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary, fixed origin; never goes backwards.
    // Only differences between two readings mean something.
    virtual int64_t nowMs() const = 0;
    // Milliseconds since the Unix epoch (UTC). May jump in either direction
    // when the device's date is changed, so never use it to measure a delay.
    virtual int64_t wallMs() const = 0;
};

// The operating system's clocks: the steady clock for `nowMs`, the system
// (real-time) clock for `wallMs`. One shared instance.
std::shared_ptr<Clock> systemClock();

}  // namespace vardenix::platform
