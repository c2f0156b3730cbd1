/*
 * Pins down when a RepeatingTimer ticks, on a clock that moves only when a test moves it; only the
 * last test runs on a real one. Each of the others builds a TimerFixture and a timer, then
 * alternates between moving the clock and draining the queue, comparing the tick count with the
 * pending tasks in between. The callback's answer matters throughout: true keeps the schedule
 * going, false ends it. Later tests stop, restart, destroy or throw from inside the tick itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/ManualClock.h"

namespace vardenix::platform {
namespace {

using testing::CapturedConsole;
using testing::ManualClock;

// The clock is declared before the queue because the queue's initializer reads it. The callback
// from `counting` points back to this object, so a test declares the fixture before its timer, and
// the timer goes first.
struct TimerFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    MainQueue queue{clock};
    int ticks = 0;

    // A tick that counts itself in `ticks` and keeps the timer running.
    std::function<bool()> counting()
    {
        return [this] {
            ++ticks;
            return true;
        };
    }

    // Moves the clock by `ms` and runs what came due.
    void advance(int64_t ms)
    {
        // The clock jumps in one step before the queue is drained once, so the queue never sees
        // the times in between. The tests about late ticks depend on that.
        clock->advance(ms);
        queue.runUntilIdle();
    }
};

TEST(RepeatingTimer, IsCreatedStopped)
{
    TimerFixture f;
    RepeatingTimer timer(f.queue, 100, f.counting());
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(timer.intervalMs(), 100);
    EXPECT_EQ(f.queue.pending(), 0u);
    f.advance(1000);
    EXPECT_EQ(f.ticks, 0);
}

TEST(RepeatingTimer, FirstTickComesOneIntervalAfterStartNotBefore)
{
    TimerFixture f;
    RepeatingTimer timer(f.queue, 300000, f.counting());
    timer.start();
    EXPECT_TRUE(timer.isRunning());
    // Draining without moving the clock shows that `start` makes no tick due at once.
    f.queue.runUntilIdle();
    EXPECT_EQ(f.ticks, 0);
    f.advance(299999);
    EXPECT_EQ(f.ticks, 0);
    f.advance(1);
    EXPECT_EQ(f.ticks, 1);
    EXPECT_TRUE(timer.isRunning());
}

TEST(RepeatingTimer, EachFurtherTickComesOneIntervalAfterThePrevious)
{
    TimerFixture f;
    RepeatingTimer timer(f.queue, 100, f.counting());
    timer.start();
    f.advance(100);
    EXPECT_EQ(f.ticks, 1);
    // This brings the clock to 199, one millisecond before the second tick at 200.
    f.advance(99);
    EXPECT_EQ(f.ticks, 1);
    f.advance(1);
    EXPECT_EQ(f.ticks, 2);
    f.advance(100);
    EXPECT_EQ(f.ticks, 3);
    // Only one tick is ever pending.
    EXPECT_EQ(f.queue.pending(), 1u);
}

TEST(RepeatingTimer, LateTickDoesNotCatchUp)
{
    TimerFixture f;
    RepeatingTimer timer(f.queue, 100, f.counting());
    timer.start();
    // 350 lies past 100, 200 and 300, yet only a single tick may run.
    f.advance(350);
    EXPECT_EQ(f.ticks, 1);
    // The next one is one interval after the late tick, at 450.
    f.advance(99);
    EXPECT_EQ(f.ticks, 1);
    f.advance(1);
    EXPECT_EQ(f.ticks, 2);
}

TEST(RepeatingTimer, StartWhileRunningAddsNoSecondCycle)
{
    TimerFixture f;
    RepeatingTimer timer(f.queue, 100, f.counting());
    timer.start();
    f.advance(50);
    timer.start();
    timer.start();
    EXPECT_EQ(f.queue.pending(), 1u);
    // The clock is now at 100. Had either extra `start` begun the interval anew at 50, the tick
    // would come only at 150.
    f.advance(50);
    EXPECT_EQ(f.ticks, 1);  // the first schedule goes on, not restarted at 50
    f.advance(100);
    EXPECT_EQ(f.ticks, 2);
    f.advance(1000);
    EXPECT_EQ(f.ticks, 3);  // one tick per run: no catch-up
    EXPECT_EQ(f.queue.pending(), 1u);
}

TEST(RepeatingTimer, StopCancelsThePendingTick)
{
    TimerFixture f;
    RepeatingTimer timer(f.queue, 100, f.counting());
    timer.start();
    f.advance(100);
    EXPECT_EQ(f.ticks, 1);
    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    f.advance(1000);
    EXPECT_EQ(f.ticks, 1);
    EXPECT_EQ(f.queue.pending(), 0u);
    timer.stop();  // stopping a stopped timer is harmless
    EXPECT_FALSE(timer.isRunning());
}

TEST(RepeatingTimer, RestartBeginsANewSchedule)
{
    TimerFixture f;
    RepeatingTimer timer(f.queue, 100, f.counting());
    timer.start();
    f.advance(60);
    timer.stop();
    f.advance(10);
    timer.start();  // at 70: the old tick due at 100 must not run
    f.advance(30);
    EXPECT_EQ(f.ticks, 0);
    // This reaches 169, one short of 170, which is the restart at 70 plus the interval of 100.
    f.advance(69);
    EXPECT_EQ(f.ticks, 0);
    f.advance(1);  // 170
    EXPECT_EQ(f.ticks, 1);
    f.advance(100);
    EXPECT_EQ(f.ticks, 2);
}

TEST(RepeatingTimer, TickAnsweringFalseEndsTheSchedule)
{
    TimerFixture f;
    int ticks = 0;
    RepeatingTimer timer(f.queue, 100, [&] {
        ++ticks;
        // True for ticks 1 and 2 and false for tick 3, so the last seven rounds of the loop below
        // find nothing to run.
        return ticks < 3;
    });
    timer.start();
    for (int i = 0; i < 10; ++i) f.advance(100);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(f.queue.pending(), 0u);

    // It can be started again.
    timer.start();
    f.advance(100);
    // The count goes on from 3 to 4, and 4 < 3 is false, so the restarted timer ends after this
    // one tick.
    EXPECT_EQ(ticks, 4);
    EXPECT_FALSE(timer.isRunning());
}

TEST(RepeatingTimer, StopFromWithinTheTickEndsItWhateverTheTickAnswers)
{
    TimerFixture f;
    int ticks = 0;
    // The optional gives the callback a variable to refer to before the timer itself is built.
    std::optional<RepeatingTimer> timer;
    timer.emplace(f.queue, 100, [&] {
        ++ticks;
        EXPECT_TRUE(timer->isRunning());
        timer->stop();
        return true;
    });
    timer->start();
    f.advance(100);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer->isRunning());
    f.advance(1000);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(f.queue.pending(), 0u);
}

TEST(RepeatingTimer, StartFromWithinTheTickWhileRunningChangesNothing)
{
    TimerFixture f;
    int ticks = 0;
    std::optional<RepeatingTimer> timer;
    timer.emplace(f.queue, 100, [&] {
        ++ticks;
        timer->start();  // still running: a no-op
        return ticks < 2;
    });
    timer->start();
    f.advance(100);
    // The first tick answered true, since 1 < 2. With the `start` inside it there could be two
    // tasks here if that call had opened a second cycle.
    EXPECT_EQ(f.queue.pending(), 1u);
    f.advance(100);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(timer->isRunning());  // the false answer ended it
    f.advance(1000);
    EXPECT_EQ(ticks, 2);
}

TEST(RepeatingTimer, StopThenStartFromWithinTheTickBeginsANewSchedule)
{
    TimerFixture f;
    std::vector<int64_t> tickTimes;
    std::optional<RepeatingTimer> timer;
    timer.emplace(f.queue, 100, [&] {
        tickTimes.push_back(f.clock->nowMs());
        // Only the first tick restarts the timer; the later ones just keep the new schedule going.
        if (tickTimes.size() == 1) {
            timer->stop();
            timer->start();
            return false;  // ends the old schedule only
        }
        return true;
    });
    const int64_t t0 = f.clock->nowMs();
    timer->start();
    f.advance(100);
    EXPECT_TRUE(timer->isRunning());
    EXPECT_EQ(f.queue.pending(), 1u);
    f.advance(100);
    f.advance(100);
    // The new schedule begins at t0 + 100, so its first tick falls at t0 + 200. If the false
    // answer had ended it too, the list would stop after one entry.
    EXPECT_EQ(tickTimes, (std::vector<int64_t>{t0 + 100, t0 + 200, t0 + 300}));
}

TEST(RepeatingTimer, DestroyingTheTimerWithAPendingTickIsSafe)
{
    TimerFixture f;
    // Declared outside the timer's block, so a tick that ran after the timer's end would still be
    // counted.
    int ticks = 0;
    {
        RepeatingTimer timer(f.queue, 100, [&] {
            ++ticks;
            return true;
        });
        timer.start();
        f.advance(100);
        EXPECT_EQ(ticks, 1);
    }
    EXPECT_EQ(f.queue.pending(), 1u);  // the stale task is still queued
    f.advance(1000);                   // and finds the timer gone (ASan would see a use after free)
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(f.queue.pending(), 0u);
}

TEST(RepeatingTimer, TheTickMayDestroyItsOwnTimer)
{
    TimerFixture f;
    int ticks = 0;
    std::unique_ptr<RepeatingTimer> timer;
    timer = std::make_unique<RepeatingTimer>(f.queue, 100, [&] {
        ++ticks;
        // The timer goes while its own callback is still running, and the true answer that follows
        // must not schedule anything more.
        timer.reset();
        return true;
    });
    timer->start();
    f.advance(100);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(timer, nullptr);
    f.advance(1000);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(f.queue.pending(), 0u);
}

TEST(RepeatingTimer, ThrowingTickIsReportedOnceAndEndsTheSchedule)
{
    CapturedConsole console;
    TimerFixture f;
    int ticks = 0;
    RepeatingTimer timer(f.queue, 100, [&]() -> bool {
        ++ticks;
        throw std::runtime_error("tick failed");
    });
    timer.start();
    f.advance(100);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer.isRunning());
    // One throw must leave exactly one line; the size is checked after each of the two throwing
    // ticks, giving 1 and then 2.
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(console.contains("tick failed"));
    f.advance(1000);
    EXPECT_EQ(ticks, 1);

    // A new start runs it again.
    timer.start();
    f.advance(100);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(console.lines().size(), 2u);
}

TEST(RepeatingTimer, IntervalBelowOneMillisecondCountsAsOne)
{
    TimerFixture f;
    RepeatingTimer timer(f.queue, 0, f.counting());
    EXPECT_EQ(timer.intervalMs(), 1);
    timer.start();
    f.queue.runUntilIdle();  // must return: nothing is due at once
    EXPECT_EQ(f.ticks, 0);
    f.advance(1);
    EXPECT_EQ(f.ticks, 1);
}

TEST(RepeatingTimer, TicksOnTheRealClock)
{
    MainQueue queue;
    int ticks = 0;
    // Answers true, true, false, so the timer stops itself after about 15 ms. That stop is what
    // `runUntil` waits for, with 5000 as the upper limit.
    RepeatingTimer timer(queue, 5, [&] { return ++ticks < 3; });
    timer.start();
    EXPECT_TRUE(queue.runUntil([&] { return !timer.isRunning(); }, 5000));
    EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace vardenix::platform
