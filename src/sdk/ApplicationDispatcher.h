#pragma once

#include <functional>

namespace vardenix::platform {
class MainQueue;
}

namespace vardenix::sdk {

// Hands tasks to one main queue. A task is always posted, also when the
// caller already runs on the queue's thread, so it never runs inside the
// call that hands it over; tasks run one at a time in posting order.
class NsQueueDispatcher {
public:
    explicit NsQueueDispatcher(platform::MainQueue& queue) : queue_(&queue) {}

    void dispatch(std::function<void()> block) const;
    platform::MainQueue& queue() const { return *queue_; }

private:
    platform::MainQueue* queue_;
};

// The dispatcher bound to the process-wide main queue.
const NsQueueDispatcher& ApplicationDispatcher();

}  // namespace vardenix::sdk
