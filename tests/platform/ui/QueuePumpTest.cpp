/*
 * Drives a MainQueue through a QueuePump in Qt's event loop and checks the thread, the order and
 * the timing of its tasks. The tests turn the loop themselves with qWaitFor or processEvents. The
 * queue is declared before the pump in each test, so it outlives the pump that refers to it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/QueuePump.h"

namespace vardenix::platform::ui {
namespace {

TEST(QueuePumpTest, ATaskPostedFromAnotherThreadRunsInQtsLoop)
{
    MainQueue queue;
    QueuePump pump(queue);
    std::atomic<bool> ran{false};
    // Needs no lock: it is written before the atomic ran is set and read only after ran was seen
    // true.
    std::thread::id ranOn;

    std::thread poster([&] {
        queue.post([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    });
    poster.join();

    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 5000));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(queue.isOnQueueThread());
}

TEST(QueuePumpTest, TasksPostedByTasksAndBeforeThePumpExistedRun)
{
    MainQueue queue;
    std::vector<int> order;
    // No pump exists yet to be woken by this post, so the pump made next has to find the task by
    // itself.
    queue.post([&] { order.push_back(1); });
    QueuePump pump(queue);
    queue.post([&] {
        order.push_back(2);
        queue.post([&] { order.push_back(3); });
    });

    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 5000));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(QueuePumpTest, ADelayedTaskArmsOneTimerForItsDueTime)
{
    MainQueue queue;
    QueuePump pump(queue);
    bool ran = false;
    queue.postAfter(60'000, [&] { ran = true; });
    QCoreApplication::processEvents();

    // Not a short poll: one timer for the whole delay.
    ASSERT_TRUE(pump.timerArmed());
    // The ten seconds of slack allow for a slow machine, while a short polling interval would
    // still fail.
    EXPECT_GT(pump.timerRemainingMs(), 50'000);
    EXPECT_LE(pump.timerRemainingMs(), 60'000);
    EXPECT_FALSE(ran);

    // A sooner task re-arms the timer for itself.
    bool soonRan = false;
    queue.postAfter(30, [&] { soonRan = true; });
    QCoreApplication::processEvents();
    EXPECT_LE(pump.timerRemainingMs(), 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return soonRan; }, 5000));
    EXPECT_FALSE(ran);
    // With the sooner task done, the timer must be armed again for what is left of the first
    // delay.
    EXPECT_GT(pump.timerRemainingMs(), 50'000);
}

TEST(QueuePumpTest, TheRetryTimerFiresAndAnEmptyQueueLeavesNoTimer)
{
    MainQueue queue;
    QueuePump pump(queue);
    int runs = 0;
    queue.postAfter(40, [&] { ++runs; });

    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(pump.timerArmed());
    EXPECT_EQ(pump.timerRemainingMs(), -1);
}

TEST(QueuePumpTest, AGonePumpIsNotWokenAndANewOneTakesOver)
{
    MainQueue queue;
    bool ran = false;
    {
        QueuePump pump(queue);
        queue.post([] {});
        // Gone with its queued wake still in Qt's queue.
    }
    // The task has to stay in the queue, through a turn of the loop, until the next pump picks it
    // up.
    queue.post([&] { ran = true; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);

    QueuePump next(queue);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000));
}

}  // namespace
}  // namespace vardenix::platform::ui
