/*
 * Turns a task into a post on the main queue, through one shared dispatcher that is built on first
 * use and holds no tasks of its own.
 */
#include "sdk/ApplicationDispatcher.h"

#include <utility>

#include "platform/foundation/MainQueue.h"

namespace vardenix::sdk {

void NsQueueDispatcher::dispatch(std::function<void()> block) const
{
    // The block arrives by value and is moved on, so its captures are not copied again here. The
    // method can be const because only the pointer is a member, and the queue behind it is not
    // made const by that.
    queue_->post(std::move(block));
}

const NsQueueDispatcher& ApplicationDispatcher()
{
    // Built once, on the first call, and the language makes that first call thread-safe even when
    // several threads race for it. The dispatcher keeps just a pointer to the main queue, so later
    // calls hand out the same object bound to the same queue.
    static const NsQueueDispatcher dispatcher(platform::MainQueue::main());
    return dispatcher;
}

}  // namespace vardenix::sdk
