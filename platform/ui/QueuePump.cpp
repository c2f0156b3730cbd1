#include "platform/ui/QueuePump.h"

#include <algorithm>
#include <limits>

#include "platform/foundation/MainQueue.h"

namespace vardenix::platform::ui {

QueuePump::QueuePump(MainQueue& queue, QObject* parent) : QObject(parent), queue_(queue)
{
    timer_.setSingleShot(true);
    // A delayed task is due at a millisecond; a coarse timer could fire early
    // and find nothing due, then re-arm: a precise one fires once.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &QueuePump::drain);
    queue_.bindToCurrentThread();
    queue_.setWakeHook([this] { wake(); });
    // Tasks posted before the hook was there would otherwise wait for the next post.
    wake();
}

QueuePump::~QueuePump()
{
    // Once this returns no hook call is running or will run, so `this` is not reached again.
    queue_.setWakeHook({});
}

void QueuePump::wake()
{
    if (wakePending_.exchange(true)) return;
    QMetaObject::invokeMethod(this, &QueuePump::drain, Qt::QueuedConnection);
}

void QueuePump::drain()
{
    // Cleared before running, so a task that posts asks for the next drain.
    wakePending_.store(false);
    queue_.runUntilIdle();

    const auto due = queue_.nextDueMs();
    if (!due) {
        timer_.stop();
        return;
    }
    const int64_t waitMs = std::max<int64_t>(0, *due - queue_.clock().nowMs());
    timer_.start(static_cast<int>(std::min<int64_t>(waitMs, std::numeric_limits<int>::max())));
}

}  // namespace vardenix::platform::ui
