#include "platform/foundation/MainQueue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "platform/foundation/Console.h"

namespace vardenix::platform {

namespace {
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

MainQueue::MainQueue(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

MainQueue& MainQueue::main()
{
    static MainQueue queue;
    return queue;
}

void MainQueue::post(Task task)
{
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void MainQueue::postAfter(int64_t delayMs, Task task)
{
    {
        std::lock_guard lock(mutex_);
        const int64_t due = clock_->nowMs() + std::max<int64_t>(delayMs, 0);
        delayed_.emplace(std::make_pair(due, sequence_++), std::move(task));
    }
    wake_.notify_all();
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
    runUntil([] { return false; }, ms);
}

bool MainQueue::runUntil(const std::function<bool()>& done, int64_t timeoutMs)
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
