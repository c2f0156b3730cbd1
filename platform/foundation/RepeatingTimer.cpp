#include "platform/foundation/RepeatingTimer.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/foundation/MainQueue.h"

namespace vardenix::platform {

namespace detail {

// Shared between the timer and the tasks it has queued. A queued task holds
// only a weak reference and the generation of the schedule that queued it: it
// does nothing once the timer is gone, or once that schedule has ended
// (stop, a false answer, a throw, or a new start).
struct RepeatingTimerState {
    RepeatingTimerState(MainQueue& q, int64_t interval, std::function<bool()> t)
        : queue(q), intervalMs(interval), tick(std::move(t))
    {
    }

    MainQueue& queue;
    const int64_t intervalMs;
    const std::function<bool()> tick;

    mutable std::mutex mutex;
    bool running = false;
    uint64_t generation = 0;

    // Caller holds `mutex`.
    bool isCurrent(uint64_t gen) const { return running && generation == gen; }
    // Caller holds `mutex`.
    void endSchedule()
    {
        running = false;
        ++generation;
    }
};

}  // namespace detail

namespace {

using State = detail::RepeatingTimerState;

void fire(const std::weak_ptr<State>& weak, uint64_t gen);

// Caller holds state->mutex.
void scheduleNext(const std::shared_ptr<State>& state, uint64_t gen)
{
    std::weak_ptr<State> weak = state;
    state->queue.postAfter(state->intervalMs, [weak, gen] { fire(weak, gen); });
}

void fire(const std::weak_ptr<State>& weak, uint64_t gen)
{
    // Keeps the state alive while the tick runs, also when the tick destroys
    // the timer.
    const auto state = weak.lock();
    if (!state) return;
    {
        std::lock_guard lock(state->mutex);
        if (!state->isCurrent(gen)) return;
    }
    bool goOn = false;
    try {
        goOn = state->tick();
    } catch (...) {
        std::lock_guard lock(state->mutex);
        if (state->isCurrent(gen)) state->endSchedule();
        throw;  // the queue's boundary reports it
    }
    std::lock_guard lock(state->mutex);
    if (!state->isCurrent(gen)) return;  // stopped or restarted inside the tick
    if (goOn) {
        scheduleNext(state, gen);
    } else {
        state->endSchedule();
    }
}

}  // namespace

RepeatingTimer::RepeatingTimer(MainQueue& queue, int64_t intervalMs, std::function<bool()> tick)
    : state_(std::make_shared<State>(queue, std::max<int64_t>(intervalMs, 1), std::move(tick)))
{
}

RepeatingTimer::~RepeatingTimer()
{
    stop();
}

void RepeatingTimer::start()
{
    std::lock_guard lock(state_->mutex);
    if (state_->running) return;
    state_->running = true;
    ++state_->generation;
    scheduleNext(state_, state_->generation);
}

void RepeatingTimer::stop()
{
    std::lock_guard lock(state_->mutex);
    if (state_->running) state_->endSchedule();
}

bool RepeatingTimer::isRunning() const
{
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

int64_t RepeatingTimer::intervalMs() const
{
    return state_->intervalMs;
}

}  // namespace vardenix::platform
