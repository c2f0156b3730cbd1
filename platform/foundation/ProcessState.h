#pragma once

#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace vardenix::platform {

// The state a device keeps once per process (caches, models shared by every
// part of the SDK), held by the context instead of in statics, so that one
// context behaves as one process and a fresh context starts fresh.
//
// It holds at most one object of each type. `get<T>()` default-constructs
// the T on first use and answers that same object for the life of the
// holder; references stay valid until the holder goes. A T's constructor may
// itself `get` other types. Objects are destroyed in reverse order of
// creation, so one made later may rely on those made before it.
//
// Main-thread only: neither `get` nor the objects are synchronised.
class ProcessState {
public:
    ProcessState() = default;
    ~ProcessState();
    ProcessState(const ProcessState&) = delete;
    ProcessState& operator=(const ProcessState&) = delete;

    template <class T>
    T& get()
    {
        static_assert(std::is_default_constructible_v<T>, "ProcessState makes its objects with T()");
        if (void* found = find(typeid(T))) return *static_cast<T*>(found);
        auto made = std::make_unique<T>();
        T& object = *made;
        adopt(typeid(T), made.get(), [](void* p) { delete static_cast<T*>(p); });
        made.release();
        return object;
    }

private:
    using Destroy = void (*)(void*);
    struct Entry {
        std::type_index type;
        void* object;
        Destroy destroy;
    };

    void* find(std::type_index type) const;
    // Takes ownership of `object` only when it returns normally.
    void adopt(std::type_index type, void* object, Destroy destroy);

    std::vector<Entry> entries_;
};

}  // namespace vardenix::platform
