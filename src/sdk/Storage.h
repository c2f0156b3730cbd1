#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/StoreResult.h"

namespace vardenix::platform {
class Context;
class KeyValueStore;
}  // namespace vardenix::platform

namespace vardenix::sdk {

// The SDK's text key-value store over the device's store. Keeps no copy of
// any value: every read and write goes to the device store, whose writes are
// durable when they return.
//
// Every write is a batch: `apply` stores all of its changes in one durable
// write, all or none; `putValue` and `deleteKey` are batches of one. A write
// answers whether the device store wrote it. When it did not, the store still
// answers the new values from memory and persists them with its next
// successful write (see platform::KeyValueStore), so a caller learns of the
// failure without losing the values.
//
// Main queue only.
class Storage {
public:
    // One change of a batch: the key, and its new value, or nullopt to
    // delete the key.
    using Change = std::pair<std::string, std::optional<std::string>>;
    // Inside `update`: the text held under a key as the write sees it, or
    // null when absent; valid until the edit returns.
    using Reader = std::function<const std::string*(const std::string& key)>;
    // The changes to make, worked out only from what `read` answers and what
    // the edit captured: it may run again (see platform::KeyValueStore).
    using Edit = std::function<std::vector<Change>(const Reader& read)>;
    // A value kept in ordered parts, and its edit (see platform::KeyValueStore).
    using Parts = platform::KeyValueStore::Parts;
    using PartChange = platform::KeyValueStore::PartChange;
    using PartsReader = platform::KeyValueStore::PartsReader;
    using Edited = platform::KeyValueStore::Edited;
    using PartsEdit = platform::KeyValueStore::PartsEdit;
    // The number of a commit of the device store (any process's), the rows
    // an edit sees with the version it follows, a batch of changes and the
    // edit that works one out (see platform::KeyValueStore).
    using Version = platform::KeyValueStore::Version;
    using View = platform::KeyValueStore::View;
    using Batch = platform::KeyValueStore::Batch;
    using BatchEdit = platform::KeyValueStore::BatchEdit;

    // `name` is accepted for the host's sake and not used; the store is the
    // one of `context`. Each adapter opens the store again (a session of the
    // host starts over a store that found trouble before).
    Storage(const std::optional<std::string>& name, const platform::Context& context);
    // Over a store the caller made (tests make one on a file system of their
    // own). `store` must not be null (std::invalid_argument).
    explicit Storage(std::shared_ptr<platform::KeyValueStore> store);

    // The text held under `key`, or nullopt, or why the device store could
    // not be read.
    platform::StoreAnswer<std::optional<std::string>> read(const std::string& key) const;
    // The text held under `key`, or nullopt. `defaultValue` is not consulted:
    // an absent key answers nullopt whatever the default. Throws
    // platform::StoreError when the device store cannot be read: a store
    // that is there but does not read is never answered as an empty one.
    std::optional<std::string> getValue(const std::string& key, const std::optional<std::string>& defaultValue) const;

    // The changes in their order (a later change of a key wins), in one
    // durable write. An empty batch writes nothing and answers true.
    [[nodiscard]] bool apply(const std::vector<Change>& changes);
    [[nodiscard]] bool putValue(const std::string& key, const std::string& value);
    // Deleting an absent key changes nothing and answers true.
    [[nodiscard]] bool deleteKey(const std::string& key);
    // The changes `edit` works out from the values as the device store holds
    // them, read and written in one durable write: another process's write
    // of the same keys is never lost in between.
    [[nodiscard]] bool update(Edit edit);
    // The same with the parts of values kept in parts: only the parts it
    // changes are written.
    [[nodiscard]] bool updateParts(PartsEdit edit);

    // The same writes, setting `version` to the version of the commit that
    // holds the change when they answer true (0 when false).
    [[nodiscard]] bool apply(const std::vector<Change>& changes, Version& version);
    [[nodiscard]] bool update(Edit edit, Version& version);
    [[nodiscard]] bool updateParts(PartsEdit edit, Version& version);
    // The batch `edit` works out from the rows as the device store holds
    // them (`View::version` tells which commit they are), in one durable
    // write: Ok with the version of the commit that holds it, or why it is
    // not stored (it is then answered from memory and made by a later write).
    platform::StoreAnswer<Version> write(BatchEdit edit);
    // The version of the device store's last commit, by any process: while
    // it is the one a write answered, the store holds what that write left.
    // Asked before a read, the read answers what that version holds or
    // newer. Reads no row while no other process has committed.
    platform::StoreAnswer<Version> version() const;

private:
    std::shared_ptr<platform::KeyValueStore> store_;
};

}  // namespace vardenix::sdk
