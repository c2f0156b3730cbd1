#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "services/iabtcf/cmpApi/Value.h"

namespace vardenix::platform {
class Context;
}

namespace vardenix::services::iabtcf::cmpApi {

// One registered listener: the callback it is answered through, its
// parameter (its vendor-id list, or none) and, for a listener registered
// through a custom command that overrides "addEventListener", the caller's
// own callback, answered after `callback`.
struct EventItem {
    Callback callback;
    Value param;
    Callback next;
};

// The event listeners of the CMP API, one queue per CmpApiModel.
//
// Ids run 0, 1, 2, ... in registration order; a removed listener's id is not
// given again until `clear`, which restarts them at 0.
//
// `exec` answers every listener registered when it starts, oldest first,
// each with the current TCData carrying its own listener id. A callback may
// add or remove listeners (itself included) while `exec` runs: a listener
// removed before its turn is skipped, one added during the run is not
// answered in this run. A listener whose TCData cannot be built receives the
// refusal instead; a callback that throws has its error printed as one line.
// Neither stops the others.
//
// Main thread only.
class EventListenerQueue {
public:
    // Registers the item and answers its listener id.
    std::int32_t add(EventItem item);
    // Whether a listener of that id was there (and is now gone).
    bool remove(std::int64_t listenerId);
    void clear();
    std::int32_t getSize() const { return static_cast<std::int32_t>(items_.size()); }
    // The listener of that id, or null.
    const EventItem* find(std::int32_t listenerId) const;

    // Answers every listener with the TC data of `context`'s CmpApiModel.
    void exec(const std::shared_ptr<platform::Context>& context);

private:
    std::map<std::int32_t, EventItem> items_;
    std::int32_t queueNumber_ = 0;
    std::uint64_t clears_ = 0;
};

}  // namespace vardenix::services::iabtcf::cmpApi
