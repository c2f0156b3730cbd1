#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/FileSystem.h"

namespace vardenix::platform {

// The device's text key-value store: one JSON object of text to text in one
// file, "preferences.json" in the store's folder. Reads come from memory;
// every method is safe to call from any thread.
//
// Writing. Each put, remove or apply is one durable write, all or nothing.
// Under an advisory lock (flock on the sibling file "preferences.json.lock")
// the store reads the file again, applies the call's changes on top of what
// it finds, writes the result to a temporary file, fsyncs it, renames it over
// the file and fsyncs the folder. So several stores on one file, in one
// process or in several, never erase each other's keys; after a crash the
// file holds the old or the new content, never a mix; and memory takes up
// what the other writers stored. A call that would leave the file as it is
// does not write it. The file gets mode 0600.
//
// What the store may find at the file's place, when it opens and before
// each write:
// - Nothing: the store is empty.
// - A regular file of at most MAX_FILE_BYTES holding such an object: that
//   content.
// - A regular file read whole that is not such an object (garbage, other
//   JSON): moved aside to "preferences.json.unreadable-<epoch ms>" (kept,
//   never deleted) and reported in one line. On opening, the store starts
//   empty; before a write, what memory holds takes its place.
// - Something that cannot be read: an error opening or reading it (EACCES,
//   EIO, EMFILE, ENOMEM, ...; EINTR is retried), something that is not a
//   regular file (a folder, a FIFO, a device, a symbolic link, which is never
//   followed), or a file larger than MAX_FILE_BYTES (never read past that).
//   It is left exactly as it is and reported in one line, and the store runs
//   from memory: writes change memory, answer false and store nothing, and
//   each later write tries reading again; once the file reads, the changes
//   made meanwhile are stored on top of it. Such a thing is not moved aside:
//   the cause may pass (a full file table, a disk error), or someone put it
//   there, and nothing can be told about its content.
// Opening the file never blocks: a non-regular file is turned down from its
// lstat before any open, and the open is non-blocking and does not follow
// links.
class KeyValueStore {
public:
    // One change of a batch: a value to put, or nullopt to remove the key.
    using Change = std::pair<std::string, std::optional<std::string>>;

    // The largest file the store reads, and writes.
    static constexpr std::size_t MAX_FILE_BYTES = 8 * 1024 * 1024;

    // The store of the file "preferences.json" in `directory`, creating the
    // folder when needed. Every call with the same folder in one process
    // answers the same instance.
    static std::shared_ptr<KeyValueStore> open(const std::filesystem::path& directory);

    // A store of its own on `file`, reading it now. Several instances on one
    // file behave as stores in different processes would.
    explicit KeyValueStore(std::filesystem::path file, std::shared_ptr<FileSystem> fileSystem = realFileSystem());

    std::optional<std::string> get(const std::string& key) const;
    std::map<std::string, std::string> snapshot() const;

    // Each answers whether the change is stored. On false one line has been
    // printed and memory holds the change anyway; the next write that
    // succeeds stores it too.
    bool put(const std::string& key, const std::string& value);
    bool remove(const std::string& key);
    // The changes in order, as one write.
    bool apply(const std::vector<Change>& changes);

    const std::filesystem::path& file() const { return file_; }

private:
    bool write(const std::vector<Change>& changes);
    void load();

    const std::filesystem::path file_;
    const std::shared_ptr<FileSystem> fs_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
    // The keys memory has changed since it last agreed with the file, each
    // with its value in that file (nullopt: absent there). Memory minus these
    // changes is exactly the content of `seen_`.
    std::map<std::string, std::optional<std::string>> unstored_;
    // The bytes of the file as this store last read or wrote them; nullopt
    // when it has no such bytes (no file, or one it could not take up). A
    // write that finds these bytes again knows the file's content without
    // parsing it: nobody else wrote since.
    std::optional<std::string> seen_;
    // The buffers of the last read and write, kept for their capacity: the
    // file is rewritten whole, and fresh megabytes cost page faults each time.
    std::string readBuffer_;
    std::string writeBuffer_;
};

}  // namespace vardenix::platform
