#include "platform/foundation/MainQueue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "platform/foundation/Console.h"

namespace vardenix::platform {

namespace {
// The wake hooks running on this thread right now, innermost last, so that a
// hook that replaces itself does not wait for its own end.
thread_local std::vector<const void*> hooksRunningHere;

int64_t realNowMs()
{
    return systemClock()->nowMs();
}

void runGuarded(const MainQueue::Task& task)
{
    try {
        task();
    } catch (const std::exception& e) {
        Console::line(std::string("Vardenix: a main-queue task failed: ") + e.what());
    } catch (...) {
        Console::line("Vardenix: a main-queue task failed with an unknown error");
    }
}
}  // namespace

struct MainQueue::WakeHook {
    std::function<void()> call;
    int running = 0;  // calls in progress, on any thread; guarded by the queue's mutex
};

// What a Link holds: the queue while it lives, and the posts under way
// through links, which the queue's destructor waits for.
struct MainQueue::Gate {
    std::mutex mutex;
    std::condition_variable idle;
    MainQueue* queue = nullptr;  // guarded by mutex; null once the queue goes
    int posting = 0;             // guarded by mutex
};

MainQueue::MainQueue(std::shared_ptr<Clock> clock) : clock_(std::move(clock)), gate_(std::make_shared<Gate>())
{
    gate_->queue = this;
}

bool MainQueue::Link::post(Task task) const
{
    MainQueue* queue = nullptr;
    {
        std::lock_guard lock(gate_->mutex);
        queue = gate_->queue;
        if (!queue) return false;  // `task` ends outside the lock
        ++gate_->posting;
    }
    queue->post(std::move(task));
    {
        std::lock_guard lock(gate_->mutex);
        --gate_->posting;
    }
    gate_->idle.notify_all();
    return true;
}

MainQueue::~MainQueue()
{
    {
        // From here on a link posts nothing; a post through one that is under
        // way still reaches the queue, which stays whole until it is done.
        std::unique_lock lock(gate_->mutex);
        gate_->queue = nullptr;
        gate_->idle.wait(lock, [this] { return gate_->posting == 0; });
    }
    std::deque<Task> ready;
    std::multimap<std::pair<int64_t, uint64_t>, Task> delayed;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready.swap(ready_);
        delayed.swap(delayed_);
    }
    // The tasks end here, outside the lock and out of the members: whatever
    // their end stops may still post to this queue meanwhile.
}

MainQueue& MainQueue::main()
{
    static MainQueue queue;
    return queue;
}

void MainQueue::post(Task task)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;  // `task` ends outside the lock
        ready_.push_back(std::move(task));
    }
    wake_.notify_all();
    wakeUp();
}

void MainQueue::postAfter(int64_t delayMs, Task task)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        const int64_t due = clock_->nowMs() + std::max<int64_t>(delayMs, 0);
        delayed_.emplace(std::make_pair(due, sequence_++), std::move(task));
    }
    wake_.notify_all();
    wakeUp();
}

void MainQueue::wakeUp()
{
    std::shared_ptr<WakeHook> hook;
    {
        std::lock_guard lock(mutex_);
        if (!wakeHook_) return;
        hook = wakeHook_;
        ++hook->running;
    }
    hooksRunningHere.push_back(hook.get());
    try {
        hook->call();
    } catch (const std::exception& e) {
        Console::line(std::string("Vardenix: the main queue's wake hook failed: ") + e.what());
    } catch (...) {
        Console::line("Vardenix: the main queue's wake hook failed with an unknown error");
    }
    hooksRunningHere.pop_back();
    bool replaced = false;
    {
        std::lock_guard lock(mutex_);
        --hook->running;
        replaced = wakeHook_ != hook;
    }
    if (replaced) hookIdle_.notify_all();
}

void MainQueue::setWakeHook(std::function<void()> hook)
{
    auto next = hook ? std::make_shared<WakeHook>(WakeHook{std::move(hook), 0}) : nullptr;
    // Declared before the lock so that it goes after it: what the old hook
    // holds may post when it is destroyed.
    std::shared_ptr<WakeHook> previous;
    std::unique_lock lock(mutex_);
    previous = std::exchange(wakeHook_, std::move(next));
    if (!previous) return;
    // Calls of the previous hook that this very thread is inside cannot end
    // before we return; every other one can, and is waited for.
    const auto ownCalls =
        static_cast<int>(std::count(hooksRunningHere.begin(), hooksRunningHere.end(), previous.get()));
    hookIdle_.wait(lock, [&] { return previous->running <= ownCalls; });
}

std::optional<int64_t> MainQueue::nextDueMs() const
{
    std::lock_guard lock(mutex_);
    if (!ready_.empty()) return clock_->nowMs();
    if (!delayed_.empty()) return delayed_.begin()->first.first;
    return std::nullopt;
}

void MainQueue::bindToCurrentThread()
{
    owner_.store(std::this_thread::get_id());
}

bool MainQueue::isOnQueueThread() const
{
    const std::thread::id owner = owner_.load();
    return owner == std::thread::id() || owner == std::this_thread::get_id();
}

void MainQueue::assertOnQueueThread([[maybe_unused]] std::string_view caller) const
{
#ifndef NDEBUG
    if (isOnQueueThread()) return;
    Console::line("Vardenix: " + std::string(caller.empty() ? "an operation of the main queue" : caller) +
                  " was called on a thread that is not the main queue's thread");
#endif
}

void MainQueue::enterRun(std::string_view caller)
{
    std::thread::id expected;
    // The first thread to run a fresh queue makes it its own.
    if (owner_.compare_exchange_strong(expected, std::this_thread::get_id())) return;
    assertOnQueueThread(caller);
}

bool MainQueue::runOne()
{
    Task task;
    {
        std::lock_guard lock(mutex_);
        const int64_t now = clock_->nowMs();
        // Delayed tasks that have come due join the ready tasks in due order.
        while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
            ready_.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
        }
        if (ready_.empty()) return false;
        task = std::move(ready_.front());
        ready_.pop_front();
    }
    runGuarded(task);
    return true;
}

std::size_t MainQueue::runUntilIdle()
{
    enterRun("MainQueue::runUntilIdle");
    std::size_t ran = 0;
    while (runOne()) ++ran;
    return ran;
}

void MainQueue::wait(std::unique_lock<std::mutex>& lock, int64_t maxRealMs)
{
    int64_t waitMs = maxRealMs;
    if (!delayed_.empty()) {
        waitMs = std::min(waitMs, std::max<int64_t>(delayed_.begin()->first.first - clock_->nowMs(), 0));
    }
    if (waitMs <= 0 || !ready_.empty()) return;
    wake_.wait_for(lock, std::chrono::milliseconds(waitMs));
}

void MainQueue::runFor(int64_t ms)
{
    enterRun("MainQueue::runFor");
    runLoop([] { return false; }, ms);
}

bool MainQueue::runUntil(const std::function<bool()>& done, int64_t timeoutMs)
{
    enterRun("MainQueue::runUntil");
    return runLoop(done, timeoutMs);
}

bool MainQueue::runLoop(const std::function<bool()>& done, int64_t timeoutMs)
{
    const int64_t deadline = realNowMs() + timeoutMs;
    while (true) {
        if (done()) return true;
        if (runOne()) continue;
        const int64_t remaining = deadline - realNowMs();
        if (remaining <= 0) return done();
        std::unique_lock lock(mutex_);
        wait(lock, remaining);
    }
}

std::size_t MainQueue::pending() const
{
    std::lock_guard lock(mutex_);
    return ready_.size() + delayed_.size();
}

}  // namespace vardenix::platform
