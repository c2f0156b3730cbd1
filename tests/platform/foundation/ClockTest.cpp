/*
 * Checks the system clock against real time and the manual clock by exact sums. Both offer a wall
 * time, which can be set back, and a scheduling time, which moves independently of such changes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/foundation/Clock.h"
#include "tests/support/ManualClock.h"

namespace vardenix::platform {
namespace {

TEST(Clock, SystemWallTimeIsMillisecondsSinceTheEpoch)
{
    const auto clock = systemClock();
    // Read before the clock under test, so that its answer cannot be earlier unless the system
    // time is set back in between.
    const int64_t before =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const int64_t wall = clock->wallMs();
    EXPECT_GE(wall, before);
    EXPECT_LT(wall, before + 1000);
}

TEST(Clock, SystemMonotonicTimeMovesOnWithRealTime)
{
    const auto clock = systemClock();
    const int64_t start = clock->nowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t elapsed = clock->nowMs() - start;
    EXPECT_GE(elapsed, 20);
    // The wide upper limit leaves room for a busy machine, as sleep_for may overrun.
    EXPECT_LT(elapsed, 5000);
}

TEST(Clock, ManualClockMovesBothClocksTogetherAndTheWallClockAlone)
{
    testing::ManualClock clock;
    const int64_t now = clock.nowMs();
    EXPECT_EQ(clock.wallMs(), testing::ManualClock::INITIAL_WALL_MS);

    clock.advance(1500);
    EXPECT_EQ(clock.nowMs(), now + 1500);
    EXPECT_EQ(clock.wallMs(), testing::ManualClock::INITIAL_WALL_MS + 1500);

    // The user sets the date back one day: scheduling time is untouched.
    const int64_t dayMs = 24 * 60 * 60 * 1000;
    clock.setWallMs(clock.wallMs() - dayMs);
    EXPECT_EQ(clock.nowMs(), now + 1500);
    EXPECT_EQ(clock.wallMs(), testing::ManualClock::INITIAL_WALL_MS + 1500 - dayMs);

    // Both readings grow by 10, to 1510 in total; the wall clock keeps its one-day shift.
    clock.advance(10);
    EXPECT_EQ(clock.nowMs(), now + 1510);
    EXPECT_EQ(clock.wallMs(), testing::ManualClock::INITIAL_WALL_MS + 1510 - dayMs);
}

}  // namespace
}  // namespace vardenix::platform
