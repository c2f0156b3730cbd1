#include "modules/events/EventManager.h"

#include <exception>
#include <utility>

#include "platform/foundation/Console.h"

namespace vardenix::modules::events {

void EventManager::registerEvent(const std::string& eventName, Callback callback)
{
    callbacks_[eventName].push_back(std::move(callback));
}

void EventManager::notify(const Event& event) const
{
    const auto found = callbacks_.find(event.name);
    if (found == callbacks_.end()) return;
    // A callback may register more callbacks, which would grow (and possibly
    // move) the list being walked; the delivery works on the list as it was.
    const std::vector<Callback> subscribers = found->second;
    for (const Callback& subscriber : subscribers) {
        if (!subscriber) continue;
        try {
            subscriber(event);
        } catch (const std::exception& e) {
            platform::Console::line("Vardenix: a subscriber of \"" + event.name + "\" failed: " + e.what());
        } catch (...) {
            platform::Console::line("Vardenix: a subscriber of \"" + event.name + "\" failed");
        }
    }
}

}  // namespace vardenix::modules::events
