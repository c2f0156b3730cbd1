/*
 * Checks that MainQueue holds posted tasks until a thread runs it, orders delayed ones by due time
 * and signals new work through a wake hook. Except where a test waits on a real second thread
 * through the default constructor, queues are built on a ManualClock, which the tests move with
 * advance. Tasks record what happened in locals, and the assertions compare that record with
 * return values, pending() and nextDueMs(). Those locals are captured by reference, so each test
 * joins its threads before reading what they wrote and before the locals go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/ManualClock.h"

namespace vardenix::platform {
namespace {

using testing::CapturedConsole;
using testing::ManualClock;

// The nested post lands behind the task already waiting, so 3 follows 2. The same runUntilIdle
// call still picks it up, hence a count of three for two outer posts.
TEST(MainQueue, RunsTasksInPostingOrderAndNeverInline)
{
    MainQueue queue(std::make_shared<ManualClock>());
    std::vector<int> order;
    queue.post([&] {
        order.push_back(1);
        queue.post([&] { order.push_back(3); });
    });
    queue.post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(queue.runUntilIdle(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A queue destroyed with tasks still queued drops them, and what their end
// posts (on this thread or another) is dropped too: no task runs, nothing
// hangs and nothing is left behind.
TEST(MainQueue, PostsWhileTheQueueIsDestroyedAreDropped)
{
    struct PostsWhenEnded {
        MainQueue* queue;
        bool fromAnotherThread;
        // Joining makes the destructor wait for the other thread's posts. If the queue ended its
        // tasks while holding a lock that post needs, the join would never return.
        ~PostsWhenEnded()
        {
            if (fromAnotherThread) {
                std::thread poster([q = queue] {
                    q->post([] {});
                    q->postAfter(10, [] {});
                });
                poster.join();
            } else {
                queue->post([] {});
                queue->postAfter(10, [] {});
            }
        }
    };
    for (const bool fromAnotherThread : {false, true}) {
        auto queue = std::make_unique<MainQueue>(std::make_shared<ManualClock>());
        for (int i = 0; i < 64; ++i) {
            // The temporary copied from here also posts when it ends, so each round adds further
            // empty tasks while the queue is still alive.
            auto ender = std::make_shared<PostsWhenEnded>(PostsWhenEnded{queue.get(), fromAnotherThread});
            // Both closures share one ender, and the local pointer goes at the end of the round.
            // The destructor therefore posts only once the ready and the delayed closure have both
            // been dropped.
            queue->post([ender] {});
            queue->postAfter(1000, [ender] {});
        }
        queue.reset();  // under AddressSanitizer, a post into the dying queue is a use after free
    }
}

TEST(MainQueue, DelayedTasksRunWhenDueInDueOrder)
{
    auto clock = std::make_shared<ManualClock>();
    MainQueue queue(clock);
    std::vector<std::string> order;
    queue.postAfter(200, [&] { order.push_back("b"); });
    queue.postAfter(100, [&] { order.push_back("a"); });
    queue.postAfter(100, [&] { order.push_back("a2"); });
    EXPECT_EQ(queue.runUntilIdle(), 0u);
    clock->advance(99);
    EXPECT_EQ(queue.runUntilIdle(), 0u);
    // The clock is now 200 past the start, so all three are due at once. The two due at 100 keep
    // their posting order and precede "b", although "b" was posted first.
    clock->advance(101);
    queue.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a2", "b"}));
}

// Neither a standard exception nor a thrown int may escape runUntilIdle or stop the tasks behind
// it. Each gives one console line, so the line break inside the first message has to come out as a
// space.
TEST(MainQueue, TaskBoundaryCatchesAndPrintsOneLine)
{
    CapturedConsole console;
    MainQueue queue(std::make_shared<ManualClock>());
    bool after = false;
    queue.post([] { throw std::runtime_error("boom\nsecond line"); });
    queue.post([] { throw 42; });
    queue.post([&] { after = true; });
    queue.runUntilIdle();
    EXPECT_TRUE(after);
    ASSERT_EQ(console.lines().size(), 2u);
    EXPECT_NE(console.lines()[0].find("boom second line"), std::string::npos);
}

TEST(MainQueue, RunUntilWaitsForPostsFromOtherThreads)
{
    MainQueue queue;
    // A plain bool is enough: the worker only posts, while the task that sets it and the condition
    // that reads it both run on the thread inside runUntil.
    bool done = false;
    std::thread worker([&] { queue.post([&] { done = true; }); });
    EXPECT_TRUE(queue.runUntil([&] { return done; }, 5000));
    worker.join();
    // A condition that never holds makes runUntil give up after its limit and answer false.
    EXPECT_FALSE(queue.runUntil([] { return false; }, 10));
}

// The hook also fires for postAfter, although that task is not due for another 500: a host needs
// the call to set its timer anew. It runs on whichever thread posted, so the record is guarded by
// a mutex.
TEST(MainQueue, WakeHookIsCalledForEveryPostOnThePostingThread)
{
    MainQueue queue(std::make_shared<ManualClock>());
    std::mutex mutex;
    std::vector<std::thread::id> wakes;
    queue.setWakeHook([&] {
        std::lock_guard lock(mutex);
        wakes.push_back(std::this_thread::get_id());
    });

    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        queue.post([] {});
        queue.postAfter(500, [] {});
    });
    worker.join();
    queue.post([] {});
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(wakes, (std::vector<std::thread::id>{workerId, workerId, std::this_thread::get_id()}));
    }

    // Removed: posts no longer call it.
    queue.setWakeHook(nullptr);
    queue.post([] {});
    std::lock_guard lock(mutex);
    EXPECT_EQ(wakes.size(), 3u);
}

TEST(MainQueue, WakeHookRunsOutsideTheQueuesLock)
{
    // A hook that asks the queue about its work, as a host loop's wake-up
    // does, must not deadlock.
    MainQueue queue(std::make_shared<ManualClock>());
    std::vector<std::optional<int64_t>> seen;
    queue.setWakeHook([&] { seen.push_back(queue.nextDueMs()); });
    queue.post([] {});
    ASSERT_EQ(seen.size(), 1u);
    // The task is already queued when the hook runs, so the hook sees work due now rather than an
    // empty queue.
    EXPECT_EQ(seen[0], queue.clock().nowMs());
}

// Whoever owns what a hook refers to must be able to remove the hook and then free it. Here a post
// on another thread is held inside the hook, so setWakeHook has to block until that call has
// returned.
TEST(MainQueue, ReplacingTheWakeHookWaitsForItsRunningCalls)
{
    MainQueue queue(std::make_shared<ManualClock>());
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    queue.setWakeHook([&] {
        entered = true;
        while (!release) std::this_thread::yield();
        finished = true;
    });
    std::thread poster([&] { queue.post([] {}); });
    while (!entered) std::this_thread::yield();

    // The release must come from a third thread, since this one is about to block in setWakeHook.
    // The pause gives that call time to start waiting; had it returned early, finished would still
    // be false.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    queue.setWakeHook(nullptr);
    // Only now may the hook's owner go.
    EXPECT_TRUE(finished);
    poster.join();
    releaser.join();
}

// Waiting for running calls must not include the hook's own call, or replacing itself would
// deadlock. The outer post runs the first hook, whose nested post already reaches the second, so
// each counts 1 and two tasks are pending.
TEST(MainQueue, AWakeHookMayReplaceItselfAndPost)
{
    MainQueue queue(std::make_shared<ManualClock>());
    int first = 0;
    int second = 0;
    queue.setWakeHook([&] {
        ++first;
        queue.setWakeHook([&] { ++second; });
        // Uses a capture after the replacement, so the queue has to keep the running hook alive
        // until it returns.
        queue.post([] {});
    });
    queue.post([] {});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(queue.pending(), 2u);
}

TEST(MainQueue, WhatTheOldHookHeldMayPostWhenItGoes)
{
    MainQueue queue(std::make_shared<ManualClock>());
    // Posts from its destructor, as an owner that says goodbye would.
    struct PostsWhenDestroyed {
        MainQueue& queue;
        ~PostsWhenDestroyed()
        {
            queue.post([] {});
        }
    };
    // Created directly with new, because a temporary to copy from would post from its own
    // destructor and add to the pending count.
    std::shared_ptr<PostsWhenDestroyed> held(new PostsWhenDestroyed{queue});
    queue.setWakeHook([held] {});
    held.reset();
    // The hook holds the last reference by now, so removing it runs the destructor, which posts.
    // Were the old hook destroyed under a lock that post takes, this would hang.
    queue.setWakeHook(nullptr);
    EXPECT_EQ(queue.pending(), 1u);
}

// The exception stays inside post, which has queued the task regardless; the caller sees only a
// console line.
TEST(MainQueue, AThrowingWakeHookIsReportedAndThePostStands)
{
    CapturedConsole console;
    MainQueue queue(std::make_shared<ManualClock>());
    queue.setWakeHook([] { throw std::runtime_error("hook broke"); });
    bool ran = false;
    queue.post([&] { ran = true; });
    EXPECT_TRUE(console.contains("hook broke"));
    EXPECT_EQ(console.lines().size(), 1u);
    queue.runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST(MainQueue, NextDueIsTheEarliestTaskOrNowWhenOneIsReady)
{
    auto clock = std::make_shared<ManualClock>();
    MainQueue queue(clock);
    // Later values are relative to this reading, so the test doesn't depend on where the clock
    // begins.
    const int64_t start = clock->nowMs();
    EXPECT_EQ(queue.nextDueMs(), std::nullopt);

    queue.postAfter(300, [] {});
    EXPECT_EQ(queue.nextDueMs(), start + 300);
    queue.postAfter(100, [] {});
    queue.postAfter(-50, [] {});  // counts as 0: due now
    EXPECT_EQ(queue.nextDueMs(), start);
    // Runs only the task posted with -50, which leaves 100 as the earliest.
    queue.runUntilIdle();
    EXPECT_EQ(queue.nextDueMs(), start + 100);

    clock->advance(40);
    queue.post([] {});
    EXPECT_EQ(queue.nextDueMs(), start + 40);  // a ready task is due now
    queue.runUntilIdle();
    EXPECT_EQ(queue.nextDueMs(), start + 100);

    // Overdue: still the due time, which lies in the past.
    clock->advance(500);
    EXPECT_EQ(queue.nextDueMs(), start + 100);
    // The clock stands at start + 540, so the tasks for 100 and 300 are both overdue and one run
    // empties the queue.
    queue.runUntilIdle();
    EXPECT_EQ(queue.nextDueMs(), std::nullopt);
}

TEST(MainQueue, HostLoopDrivesItWithOneTimerAndNoPolling)
{
    // A host loop as a real one works: a wake schedules one run, after each
    // run one timer is armed for the next due time.
    auto clock = std::make_shared<ManualClock>();
    MainQueue queue(clock);
    bool runRequested = false;
    queue.setWakeHook([&] { runRequested = true; });
    std::optional<int64_t> timerAt;
    int runs = 0;
    // The flag is cleared before the run, so a wake caused by a running task is not lost. The due
    // time is read after it, so tasks posted during the run count too.
    const auto hostRun = [&] {
        runRequested = false;
        ++runs;
        queue.runUntilIdle();
        timerAt = queue.nextDueMs();
    };

    std::vector<std::string> order;
    queue.postAfter(1000, [&] { order.push_back("late"); });
    queue.post([&] {
        order.push_back("now");
        queue.postAfter(200, [&] { order.push_back("soon"); });
    });
    ASSERT_TRUE(runRequested);
    hostRun();
    EXPECT_EQ(order, (std::vector<std::string>{"now"}));
    ASSERT_TRUE(timerAt.has_value());
    EXPECT_EQ(*timerAt - clock->nowMs(), 200);

    // Each pass jumps straight to the due time: at 200 "soon" runs and the timer moves to 1000,
    // where "late" runs and nothing is left. With the first run that makes three.
    while (timerAt) {
        clock->advance(*timerAt - clock->nowMs());
        hostRun();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"now", "soon", "late"}));
    EXPECT_EQ(runs, 3);
}

// Until some thread runs or binds the queue, isOnQueueThread answers true. A run claims it even
// with no tasks queued, and only bindToCurrentThread moves it afterwards here.
TEST(MainQueue, BelongsToTheFirstThreadThatRunsIt)
{
    MainQueue queue(std::make_shared<ManualClock>());
    EXPECT_TRUE(queue.isOnQueueThread());  // nobody's yet

    bool workerSees = false;
    std::thread driver([&] {
        queue.runUntilIdle();
        workerSees = queue.isOnQueueThread();
    });
    driver.join();
    EXPECT_TRUE(workerSees);
    EXPECT_FALSE(queue.isOnQueueThread());

    // Handed over explicitly.
    queue.bindToCurrentThread();
    EXPECT_TRUE(queue.isOnQueueThread());
}

TEST(MainQueue, RunningItOffItsThreadIsReportedInDebugBuilds)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the thread check is part of debug builds only";
#else
    MainQueue queue(std::make_shared<ManualClock>());
    queue.bindToCurrentThread();
    CapturedConsole console;
    // On the bound thread both the run and the explicit check stay silent.
    queue.runUntilIdle();
    queue.assertOnQueueThread("Here");
    EXPECT_TRUE(console.lines().empty());

    bool ran = false;
    queue.post([&] { ran = true; });
    // Three calls from the wrong thread give three lines, in call order. Each names the call made,
    // or the text handed to assertOnQueueThread.
    std::thread stranger([&] {
        queue.runUntilIdle();
        queue.assertOnQueueThread("Vardenix::initialize");
        queue.runUntil([] { return true; }, 0);
    });
    stranger.join();
    EXPECT_TRUE(ran);  // reported, not refused
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("MainQueue::runUntilIdle"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Vardenix::initialize"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("MainQueue::runUntil"), std::string::npos) << lines[2];
    for (const auto& line : lines) EXPECT_NE(line.find("not the main queue's thread"), std::string::npos) << line;

    // Posting is for every thread.
    console.clear();
    std::thread poster([&] { queue.post([] {}); });
    poster.join();
    queue.runUntilIdle();
    EXPECT_TRUE(console.lines().empty());
#endif
}

}  // namespace
}  // namespace vardenix::platform
