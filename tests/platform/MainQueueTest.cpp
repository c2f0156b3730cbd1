/*
 * Checks the order, timing and error handling of the task queue. Most tests drive it with a manual
 * clock through runUntilIdle, so no real time passes; the last one waits for a post from a second
 * thread.
 */
#include <gtest/gtest.h>

#include <memory>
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

TEST(MainQueue, RunsTasksInPostingOrderAndNeverInline)
{
    MainQueue queue(std::make_shared<ManualClock>());
    std::vector<int> order;
    queue.post([&] {
        order.push_back(1);
        // Posted while the first task runs, so it goes behind the task that is already waiting.
        // The same runUntilIdle call still runs it, which makes the count 3.
        queue.post([&] { order.push_back(3); });
    });
    queue.post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(queue.runUntilIdle(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueue, DelayedTasksRunWhenDueInDueOrder)
{
    auto clock = std::make_shared<ManualClock>();
    MainQueue queue(clock);
    std::vector<std::string> order;
    queue.postAfter(200, [&] { order.push_back("b"); });
    queue.postAfter(100, [&] { order.push_back("a"); });
    // Due at the same moment as "a", so the posting order decides between them.
    queue.postAfter(100, [&] { order.push_back("a2"); });
    EXPECT_EQ(queue.runUntilIdle(), 0u);
    clock->advance(99);
    EXPECT_EQ(queue.runUntilIdle(), 0u);
    // 99 + 101 = 200, so all three tasks are now due at once and must still run by due time.
    clock->advance(101);
    queue.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a2", "b"}));
}

TEST(MainQueue, TaskBoundaryCatchesAndPrintsOneLine)
{
    CapturedConsole console;
    MainQueue queue(std::make_shared<ManualClock>());
    bool after = false;
    queue.post([] { throw std::runtime_error("boom\nsecond line"); });
    // Not derived from std::exception, so a handler for that type alone would miss it.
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
    bool done = false;
    std::thread worker([&] { queue.post([&] { done = true; }); });
    EXPECT_TRUE(queue.runUntil([&] { return done; }, 5000));
    worker.join();
    // The condition never holds, so the call must give up after 10 ms.
    EXPECT_FALSE(queue.runUntil([] { return false; }, 10));
}

}  // namespace
}  // namespace vardenix::platform
