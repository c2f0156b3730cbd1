#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vardenix::platform {

// The device's text key-value store: one JSON object of text to text in one
// file. Reads come from memory. A write is durable when the call returns
// (temporary file, fsync, rename over the old file, fsync of the folder), so
// after a crash the file holds either the old or the new content, never a
// mix. The file is created with mode 0600.
//
// A file that cannot be read as such an object is moved aside (renamed with
// a ".unreadable-<time>" suffix, never deleted), reported as one line on the
// Console, and the store starts empty.
class KeyValueStore {
public:
    // One change of a batch: a value to put, or nullopt to remove the key.
    using Change = std::pair<std::string, std::optional<std::string>>;

    // The store of the file "preferences.json" in `directory`, creating the
    // folder when needed. Every call with the same folder in one process
    // answers the same instance.
    static std::shared_ptr<KeyValueStore> open(const std::filesystem::path& directory);

    explicit KeyValueStore(std::filesystem::path file);

    std::optional<std::string> get(const std::string& key) const;
    std::map<std::string, std::string> snapshot() const;

    // Each answers false (and prints one line) when the file could not be
    // written; memory then keeps the new content, so the next successful
    // write persists it.
    bool put(const std::string& key, const std::string& value);
    bool remove(const std::string& key);
    bool apply(const std::vector<Change>& changes);

    const std::filesystem::path& file() const { return file_; }

private:
    bool persistLocked();
    void load();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
    // True while memory holds content that the last write failed to store:
    // a change that alters nothing then still writes, so it persists.
    bool dirty_ = false;
};

}  // namespace vardenix::platform
