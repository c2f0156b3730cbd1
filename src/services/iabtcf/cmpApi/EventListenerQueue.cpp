#include "services/iabtcf/cmpApi/EventListenerQueue.h"

#include <string>
#include <utility>
#include <vector>

#include "modules/helpers/Answer.h"
#include "services/iabtcf/cmpApi/command/GetTCDataCommand.h"

namespace vardenix::services::iabtcf::cmpApi {

namespace {

// A host callback that throws must not keep the other listeners from
// hearing, nor break the update that runs them.
void deliver(std::int32_t id, const Callback& callback, const Values& reply)
{
    modules::helpers::callSafely("CMP API listener " + std::to_string(id), callback, nullptr, reply);
}

}  // namespace

std::int32_t EventListenerQueue::add(EventItem item)
{
    const std::int32_t id = queueNumber_++;
    items_.emplace(id, std::move(item));
    return id;
}

bool EventListenerQueue::remove(std::int64_t listenerId)
{
    if (listenerId < 0 || listenerId >= queueNumber_) return false;
    return items_.erase(static_cast<std::int32_t>(listenerId)) > 0;
}

void EventListenerQueue::clear()
{
    queueNumber_ = 0;
    ++clears_;
    items_.clear();
}

const EventItem* EventListenerQueue::find(std::int32_t listenerId) const
{
    const auto found = items_.find(listenerId);
    return found == items_.end() ? nullptr : &found->second;
}

void EventListenerQueue::exec(const std::shared_ptr<platform::Context>& context)
{
    std::vector<std::int32_t> ids;
    ids.reserve(items_.size());
    for (const auto& [id, item] : items_) ids.push_back(id);

    const std::uint64_t clears = clears_;
    for (std::int32_t id : ids) {
        // After a clear, an id of the snapshot may name a newer listener.
        if (clears_ != clears) return;
        const EventItem* found = find(id);
        if (found == nullptr) continue;
        // A copy: the callback may remove the listener, or clear the queue.
        const EventItem item = *found;
        command::GetTCDataCommand command(context, item.callback, item.param, id, item.next);
        Values reply;
        try {
            command.getResponse(
                [&](const command::CommandRespType& response) { reply = answer(command::toValue(response)); });
        } catch (const std::exception&) {
            // Its data could not be built; the listener still hears of it.
            reply = refusal();
        }
        deliver(id, item.callback, reply);
        deliver(id, item.next, reply);
    }
}

}  // namespace vardenix::services::iabtcf::cmpApi
