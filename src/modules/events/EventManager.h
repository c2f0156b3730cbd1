#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "modules/events/Event.h"

namespace vardenix::modules::events {

// The host's subscriptions to SDK events, by event name.
//
// - Any name is accepted. A callback registered twice is called twice per
//   event; there is no way to remove one.
// - notify calls the callbacks of the event's name synchronously, in
//   registration order, before it returns. A name nobody registered is
//   ignored.
// - A callback that throws does not stop the others nor reach the caller of
//   notify: the failure is reported as one Console line and the next
//   callback runs.
// - A callback registered while an event is being delivered (by one of the
//   callbacks) does not receive that event; it receives the next ones.
//
// Main thread only.
class EventManager {
public:
    using Callback = std::function<void(const Event&)>;

    // Appends `callback` to the callbacks of `eventName`. An empty callback
    // is stored too and skipped at delivery.
    void registerEvent(const std::string& eventName, Callback callback);

    void notify(const Event& event) const;

private:
    std::map<std::string, std::vector<Callback>> callbacks_;
};

}  // namespace vardenix::modules::events
