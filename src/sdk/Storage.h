#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vardenix::platform {
class Context;
class KeyValueStore;
}  // namespace vardenix::platform

namespace vardenix::sdk {

// The SDK's text key-value store over the device's store. Keeps no copy of
// any value: every read and write goes to the device store, which is durable
// when a write returns.
class Storage {
public:
    // `name` is accepted for the host's sake and not used; the store is the
    // one of `context`.
    Storage(const std::optional<std::string>& name, const platform::Context& context);

    // The text held under `key`, or nullopt. `defaultValue` is not consulted:
    // an absent key answers nullopt whatever the default.
    std::optional<std::string> getValue(const std::string& key,
                                        const std::optional<std::string>& defaultValue) const;
    void putValue(const std::string& key, const std::string& value);
    void deleteKey(const std::string& key);

private:
    std::shared_ptr<platform::KeyValueStore> store_;
};

}  // namespace vardenix::sdk
