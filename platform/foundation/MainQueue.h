#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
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
//
// Two ways to drive it:
// - Block in it: `runFor` / `runUntil` wait for work themselves (tests, a
//   host without a loop of its own).
// - From the host's own event loop, without polling: install a wake hook
//   that asks the loop to call `runUntilIdle` soon, and after each such call
//   arm one single-shot timer for `nextDueMs()`.
//
// The queue's thread: the queue belongs to the first thread that runs it
// (any run* call) or that calls `bindToCurrentThread`; the binding stays
// until `bindToCurrentThread` is called on another thread, which is how a
// queue is handed over. A run* call from any other thread is a fault in the
// caller: in debug builds (NDEBUG not set) it is reported as one Console
// line per call and then carried out anyway, so a test or host that gets it
// wrong learns about it without losing its process. Release builds do not
// check. A queue nobody has run yet belongs to no thread, so whoever drives
// a fresh queue first, on whatever thread, is right.
class MainQueue {
    struct Gate;

public:
    using Task = std::function<void()>;

    // A way to post that may outlive the queue, for what posts from another
    // thread and cannot know when the queue goes (a transport's I/O thread).
    // While the queue lives, `post` is the queue's own post and answers true;
    // once its destruction has begun, `post` answers false and the task ends
    // inside the call, on the calling thread. The queue's destructor waits
    // for the posts through links that are under way. Copyable, thread-safe.
    class Link {
    public:
        bool post(Task task) const;

    private:
        friend class MainQueue;
        explicit Link(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        std::shared_ptr<Gate> gate_;
    };

    explicit MainQueue(std::shared_ptr<Clock> clock = systemClock());
    // Drops the tasks still queued, unrun. Ending a task may end what posts
    // from another thread (a transport and its I/O thread): a post that comes
    // while the queue is being destroyed is dropped too.
    ~MainQueue();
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

    // Called after every post and postAfter, on the posting thread, outside
    // the queue's lock; so it may run on any thread, also concurrently with
    // itself, and also on the queue's thread from inside a task. It must be
    // cheap, thread-safe and must not block (typically: ask the host loop to
    // wake up). It may post; it should not throw (a throw is caught and
    // reported). An empty hook removes it.
    //
    // When setWakeHook returns, the previous hook is no longer running on any
    // other thread and will not be called again, so its owner may go. Not to
    // be called while a hook waits for something the caller holds.
    void setWakeHook(std::function<void()> hook);

    // The time on the queue's clock at which the next task is due: the
    // clock's now when a task is ready, nullopt when nothing is queued.
    // Thread-safe. A host loop arms one timer for max(0, due - clock().nowMs()).
    std::optional<int64_t> nextDueMs() const;

    // Runs every task that is due now, including tasks those tasks post,
    // until none is due. Never waits. Answers how many tasks ran.
    std::size_t runUntilIdle();
    // Runs tasks as they become due for `ms` milliseconds of real time,
    // waiting for posts from other threads in between.
    void runFor(int64_t ms);
    // Runs tasks until `done` answers true (checked before waiting and after
    // every task) or `timeoutMs` of real time have passed. Answers `done()`.
    bool runUntil(const std::function<bool()>& done, int64_t timeoutMs);

    // Makes the calling thread the queue's thread (see above).
    void bindToCurrentThread();
    // True on the queue's thread, and on every thread while the queue belongs
    // to none. Works in every build.
    bool isOnQueueThread() const;
    // In debug builds, reports one Console line naming `caller` when called
    // off the queue's thread; does nothing else. Meant for operations that
    // must run on the queue's thread.
    void assertOnQueueThread(std::string_view caller = {}) const;

    // A link to this queue; see Link.
    Link link() const { return Link(gate_); }

    // Number of tasks queued, due or not.
    std::size_t pending() const;

    Clock& clock() const { return *clock_; }

private:
    struct WakeHook;

    bool runOne();
    bool runLoop(const std::function<bool()>& done, int64_t timeoutMs);
    void wait(std::unique_lock<std::mutex>& lock, int64_t maxRealMs);
    void wakeUp();
    // The start of every run* call: binds a fresh queue, checks the thread.
    void enterRun(std::string_view caller);

    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> ready_;
    std::multimap<std::pair<int64_t, uint64_t>, Task> delayed_;
    uint64_t sequence_ = 0;
    bool closed_ = false;  // guarded by mutex_: the destructor has begun

    std::shared_ptr<WakeHook> wakeHook_;  // guarded by mutex_
    std::condition_variable hookIdle_;

    std::atomic<std::thread::id> owner_{};

    std::shared_ptr<Gate> gate_;
};

}  // namespace vardenix::platform
