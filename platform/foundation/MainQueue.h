#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/foundation/Clock.h"

namespace vardenix::platform {

// A serial run loop: the one thread that drives it runs every task, one at a
// time, in posting order (delayed tasks in order of their due time, then of
// posting). Posting is safe from any thread and never runs the task inside
// the posting call.
//
// Every task runs behind a boundary: an exception that escapes a task is
// caught, reported as one line on the Console, and the loop goes on.
class MainQueue {
public:
    using Task = std::function<void()>;

    explicit MainQueue(std::shared_ptr<Clock> clock = systemClock());
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // The process-wide main queue, on the system clock. The host application
    // (or the demo, or a test) drives it from its main thread.
    static MainQueue& main();

    // Thread-safe. Queues `task` to run after every task already queued.
    void post(Task task);
    // Thread-safe. Queues `task` to run once `delayMs` have passed on the
    // queue's clock (a negative delay counts as 0).
    void postAfter(int64_t delayMs, Task task);

    // Runs every task that is due now, including tasks those tasks post,
    // until none is due. Never waits. Answers how many tasks ran.
    std::size_t runUntilIdle();
    // Runs tasks as they become due for `ms` milliseconds of real time,
    // waiting for posts from other threads in between.
    void runFor(int64_t ms);
    // Runs tasks until `done` answers true (checked before waiting and after
    // every task) or `timeoutMs` of real time have passed. Answers `done()`.
    bool runUntil(const std::function<bool()>& done, int64_t timeoutMs);

    // Number of tasks queued, due or not.
    std::size_t pending() const;

    Clock& clock() const { return *clock_; }

private:
    bool runOne();
    void wait(std::unique_lock<std::mutex>& lock, int64_t maxRealMs);

    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> ready_;
    std::multimap<std::pair<int64_t, uint64_t>, Task> delayed_;
    uint64_t sequence_ = 0;
};

}  // namespace vardenix::platform
