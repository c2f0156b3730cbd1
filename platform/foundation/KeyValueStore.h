#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Sqlite.h"
#include "platform/foundation/StoreFile.h"
#include "platform/foundation/StoreResult.h"

namespace vardenix::platform {

// The device's text key-value store: one SQLite database, "preferences.db"
// in the store's folder, one row per key (keys and values are kept as the
// bytes they are). Every method is safe to call from any thread.
//
// Parts. A key's value may instead be kept in ordered parts, one row each:
// the value is then the concatenation of its parts in the byte order of
// their names. A large value that changes a little at a time (a record with
// long lists) is kept so, and a change of it writes only the parts it
// changes (`updateParts`). Reads answer the whole value either way. A whole
// value written under a key (put, apply, update) replaces all of its parts;
// a part written under a key that holds a whole value replaces that value
// (the key is then its parts alone).
//
// Writing. Each put, remove, apply or update is one write transaction
// (BEGIN IMMEDIATE ... COMMIT) in WAL mode with synchronous=FULL: when the
// call answers Ok the change survives a crash or a power loss, and after
// one the database holds the old or the new content, never a mix. A call that
// would leave every row as it is writes nothing (no transaction is
// committed). The database and its -wal and -shm files get mode 0600.
//
// Several processes, or several stores in one process, may use one database.
// Reads never answer a copy older than what another writer has committed:
// memory is dropped whenever the database says another connection wrote.
// `update` reads and writes inside one write transaction, so a change made
// from a value (adding an entry to a list kept under a key) is made to the
// row as it is in the database, never to a copy another writer has since
// changed. A database that another writer holds is waited for up to
// BUSY_TIMEOUT_MS; then the write fails as below.
//
// A write that fails (busy, I/O error, a full disk, a database that cannot
// be opened) answers its StoreResult after one printed line. Memory then answers the
// change anyway, and the change is kept: the next write that succeeds makes
// it first, in the same transaction, by running its edit again on the rows as
// they are then.
//
// Reading never answers an empty store for one it cannot read. Each read
// answers a StoreAnswer: Ok with the value, or why it could not read
// (StoreResult). `get` and `snapshot` answer the plain value and throw
// StoreError instead. Reads never make the database, take up the earlier
// file or move a file aside: that is opening's (`open`, the constructor) and
// writing's.
//
// What the store may find at the database's place when it opens:
// - Nothing: the store is empty. A "preferences.json" of an earlier version
//   in the folder (one JSON object of text to text) is then taken into a new
//   database, all or nothing: the file is read first, and only once its keys
//   are committed is it moved aside to "preferences.json.imported-<epoch
//   ms>". One that cannot be read now leaves everything as it is (no
//   database is made over it, nothing is moved, the store answers
//   Unreadable) and is taken up by a later open. One that is no such object
//   is moved aside to "preferences.json.unreadable-<epoch ms>" with one line.
// - A database that reads: that content.
// - A database that opens but does not read (SQLITE_CORRUPT, SQLITE_NOTADB,
//   not this store's table or a table of another shape, an empty file beside
//   a log that holds pages): moved aside with its -wal and -shm files to
//   "preferences.db.unreadable-<epoch ms>" (kept, never deleted) and reported
//   in one line. The store starts anew from what memory holds. A read that
//   finds it so answers Corrupt and moves nothing; the next open or write
//   moves it.
// - Something that cannot be opened or read right now (busy, an I/O error,
//   no file descriptor left, no permission, a folder, a FIFO, a symbolic
//   link, which is never followed): left exactly as it is and reported in one
//   line. Reads answer Unreadable (or Busy); writes change memory and answer
//   the failure, and every later call tries again; once the database reads,
//   the changes made meanwhile are made on top of what it holds (an edit is
//   run again on the rows as they are). Such a thing is never moved aside,
//   replaced or overwritten: the cause may pass, and nothing can be told
//   about its content.
class KeyValueStore {
public:
    // One change of a batch: a value to put, or nullopt to remove the key.
    using Change = std::pair<std::string, std::optional<std::string>>;
    // Inside an update: the value under a key as the write transaction sees
    // it (with the changes of earlier edits of the same transaction), or
    // null when absent. Valid until the edit returns.
    using Reader = std::function<const std::string*(const std::string& key)>;
    // The changes to make, worked out from what `read` answers. An edit may
    // run more than once (again when its write failed, and in the next
    // transaction), so it must depend on nothing but what it reads and what
    // it captured; an edit that throws is dropped and its write fails.
    using Edit = std::function<std::vector<Change>(const Reader& read)>;

    // The parts of one key, by name.
    using Parts = std::map<std::string, std::string>;
    // One change of a part: its new value, or nullopt to remove it.
    struct PartChange {
        std::string key;
        std::string part;
        std::optional<std::string> value;
    };
    // Inside an update: the parts of a key as the write transaction sees
    // them, or null when the key is not kept in parts (absent, or a whole
    // value). Valid until the edit returns.
    using PartsReader = std::function<const Parts*(const std::string& key)>;
    // What an edit of parts changes: whole values first, then parts, each
    // in order.
    struct Edited {
        std::vector<Change> changes;
        std::vector<PartChange> parts;
    };
    // As Edit, with the parts to read and to change as well.
    using PartsEdit = std::function<Edited(const Reader& read, const PartsReader& parts)>;

    // The file name of the database in the store's folder.
    static constexpr const char* FILE_NAME = "preferences.db";
    // The longest a write waits for another writer of the database.
    static constexpr int BUSY_TIMEOUT_MS = 5000;

    // The store of "preferences.db" in `directory`, creating the folder when
    // needed. Every call with the same folder in one process answers the same
    // instance.
    static std::shared_ptr<KeyValueStore> open(const std::filesystem::path& directory);

    // A store of its own on the database `file`, opened now. Several
    // instances on one file behave as stores in different processes would.
    explicit KeyValueStore(std::filesystem::path file, std::shared_ptr<Sqlite> sqlite = realSqlite(),
                           std::shared_ptr<FileSystem> fileSystem = realFileSystem());
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    using Values = std::map<std::string, std::string>;

    // Opens the database when it is not open (see above: creates it, takes
    // up an earlier file, moves a corrupt one aside). The constructor opens;
    // calling it again is how a new session of the host starts over a store
    // that found trouble. Ok when the database reads.
    StoreResult open();

    // The value under `key` (nullopt: absent), over the changes not stored
    // yet.
    StoreAnswer<std::optional<std::string>> read(const std::string& key) const;
    // Every key and value, over the changes not stored yet.
    StoreAnswer<Values> readAll() const;
    // The same values; throw StoreError when the store cannot be read.
    std::optional<std::string> get(const std::string& key) const;
    Values snapshot() const;

    // Each answers whether the change is stored (see Writing above).
    StoreResult put(const std::string& key, const std::string& value);
    StoreResult remove(const std::string& key);
    // The changes in order, as one write.
    StoreResult apply(const std::vector<Change>& changes);
    // The changes `edit` makes of the rows as they are, as one write.
    StoreResult update(Edit edit);
    // The changes `edit` makes of the rows and parts as they are, as one
    // write. A part left as it is is not written.
    StoreResult updateParts(PartsEdit edit);

    const std::filesystem::path& file() const { return file_; }

private:
    struct Connection;
    class Transaction;
    // A write not stored yet: fixed changes, or an edit that works them out.
    struct Pending {
        std::vector<Change> changes;
        Edit edit;
        PartsEdit partsEdit;
    };

    // How far opening may go: reading opens only what is there; repairing
    // also creates the database, takes up the earlier file and moves a
    // corrupt database aside.
    enum class Opening { Read, Repair };

    StoreResult write(Pending pending);
    StoreResult commitPending();
    StoreResult ensureOpen(Opening opening) const;
    StoreResult openDatabase(Opening opening) const;
    StoreResult takeUpEarlierFile(Connection& connection, Opening opening, bool& imported) const;
    void closeDatabase() const;
    void readFailed(const StoreResult& result) const;
    bool sameFileStill() const;
    void refreshCache() const;
    StoreAnswer<std::optional<std::string>> readRow(const std::string& key) const;
    StoreResult readRows() const;
    StoreResult failure(int rc) const;
    void recoverFromCorruption(const std::string& problem) const;
    void runOnMemory(const Pending& pending);
    // Forgets what memory knows of the rows and parts.
    void forget() const;
    // The parts of `key` as memory knows them or the database holds them
    // (null: not kept in parts); `problem` is set when they cannot be read.
    const Parts* storedParts(const std::string& key, StoreResult& problem) const;
    // The value of `key` as the database holds it, whole or in parts.
    StoreAnswer<std::optional<std::string>> storedValue(const std::string& key) const;
    StoreResult readAllParts() const;

    const std::filesystem::path file_;
    const std::shared_ptr<Sqlite> sqlite_;
    const std::shared_ptr<FileSystem> fs_;
    const std::unique_ptr<StoreFile> place_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Connection> connection_;
    // What this store knows of the database's rows, as of `version_`
    // (nullopt: known to be absent). `complete_`: every row is here.
    mutable std::map<std::string, std::optional<std::string>> cache_;
    mutable bool complete_ = false;
    // The same of the keys kept in parts (nullopt: known to have none).
    mutable std::map<std::string, std::optional<Parts>> parts_;
    mutable bool partsComplete_ = false;
    // Changes not stored yet: their edits in order, and what memory answers
    // for the keys they touched.
    mutable std::vector<Pending> pending_;
    mutable std::map<std::string, std::optional<std::string>> overlay_;
    // Of the keys in `overlay_` that changes left in parts, those parts.
    mutable std::map<std::string, Parts> overlayParts_;
    // The last trouble printed, so that a database that stays unreadable is
    // reported once, not on every read.
    mutable std::string reported_;
};

}  // namespace vardenix::platform
