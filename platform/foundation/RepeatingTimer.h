#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vardenix::platform {

class MainQueue;

namespace detail {
struct RepeatingTimerState;
}

// A timer that ticks on a main queue every `intervalMs` milliseconds of the
// queue's clock, for as long as its tick answers true.
//
// - It is created stopped. `start()` schedules the first tick one interval
//   after the call; each further tick is scheduled one interval after the
//   previous tick ran (a late tick does not cause catch-up ticks).
// - `start()` while running does nothing: there is only ever one schedule.
// - The schedule ends when the tick answers false, when `stop()` is called,
//   or when the tick throws. A throwing tick ends the schedule; the exception
//   goes on to the queue's task boundary, which reports it in one line.
// - A later `start()` begins a new schedule, one interval from that call.
// - `start()` and `stop()` may be called from inside the tick. A `stop()`
//   there ends the schedule whatever the tick answers; a `stop()` followed by
//   `start()` there begins a new schedule that the tick's answer does not
//   affect.
// - Destroying the timer cancels it: ticks already queued find it gone and do
//   nothing. The timer may be destroyed from inside its own tick.
//
// Meant for the main queue's thread; start, stop, isRunning and the
// destructor are also safe to call from another thread.
class RepeatingTimer {
public:
    // An interval below 1 ms counts as 1 ms, so a timer can never keep a
    // queue busy with tasks that are due at once.
    RepeatingTimer(MainQueue& queue, int64_t intervalMs, std::function<bool()> tick);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void start();
    void stop();
    bool isRunning() const;
    int64_t intervalMs() const;

private:
    std::shared_ptr<detail::RepeatingTimerState> state_;
};

}  // namespace vardenix::platform
