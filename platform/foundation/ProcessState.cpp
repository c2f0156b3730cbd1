#include "platform/foundation/ProcessState.h"

namespace vardenix::platform {

ProcessState::~ProcessState()
{
    // A destructor that reaches back with get() must not find a half-gone
    // entry, so each is taken out before it is destroyed.
    while (!entries_.empty()) {
        const Entry last = entries_.back();
        entries_.pop_back();
        last.destroy(last.object);
    }
}

void* ProcessState::find(std::type_index type) const
{
    // A handful of types: a linear search beats hashing here.
    for (const auto& entry : entries_) {
        if (entry.type == type) return entry.object;
    }
    return nullptr;
}

void ProcessState::adopt(std::type_index type, void* object, Destroy destroy)
{
    entries_.push_back(Entry{type, object, destroy});
}

}  // namespace vardenix::platform
