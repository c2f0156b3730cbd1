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
// in the store's folder. Keys and values are kept as the bytes they are.
// Every method is safe to call from any thread.
//
// Parts. A key's value is kept in ordered parts, one row each, and is the
// concatenation of its parts in the byte order of their names. A whole value
// is the one part named "" (so a key holds either a whole value or named
// parts). A large value that changes a little at a time (a record with long
// lists) is kept in named parts, and a change of it writes only the parts it
// changes. Reads answer the whole value either way. Rows in the table of
// whole values of earlier versions (which an earlier build still writes
// while it shares the database) are taken into parts whenever there are
// any, by the first read or write that sees them (see Versions).
//
// Writing. A write is a Batch, built first (by the caller, or by an edit from
// the rows as the write sees them), then applied in one write transaction
// (BEGIN IMMEDIATE ... COMMIT) in WAL mode with synchronous=FULL: when the
// call answers Ok the change survives a crash or a power loss, and after
// one the database holds the old or the new content, never a mix. Only the
// rows that change are written; a batch that changes nothing commits nothing.
// The database and its -wal and -shm files get mode 0600.
//
// Versions. Every commit takes the next version number, kept in the
// database, so stores in other processes see it too. A write answers the
// version of the commit that holds its change (the current version when it
// changed nothing); `version` answers the current one cheaply. Whoever asks
// "is the stored record still the one I wrote?" compares the two. A commit
// that did not take a number (an earlier build's, another program's) is
// numbered by the first store that sees it, in a write of its own, even
// when that store was asked only to read: a version never stands for two
// contents.
//
// Several processes, or several stores in one process, may use one database.
// Reads never answer a copy older than what another writer has committed:
// memory is dropped whenever the database's version moves. An edit reads and
// writes inside one write transaction, so a change made from a value is made
// to the row as it is in the database, never to a copy another writer has
// since changed. A database that another writer holds is waited for up to
// BUSY_TIMEOUT_MS; then the write fails as below.
//
// A write that fails (busy, I/O error, a full disk, a database that cannot
// be opened) answers its StoreResult after one printed line. Memory then
// answers the change anyway, and the change is kept: the next write that
// succeeds makes it first, in the same transaction, by running its edit again
// on the rows as they are then. A write that fails because the connection
// turned out read-only drops the connection, so the next call opens anew.
//
// Reading never answers an empty store for one it cannot read. Each read
// answers a StoreAnswer: Ok with the value, or why it could not read
// (StoreResult). `get` and `snapshot` answer the plain value and throw
// StoreError instead. Reads never make the database, take up the earlier
// file or move a file aside: that is opening's (`open`, the constructor) and
// writing's (numbering another's commit is the one write a read makes). A read may close the connection (to open anew
// next time).
//
// What the store may find at the database's place when it opens:
// - Nothing: the store is empty. A "preferences.json" of an earlier version
//   in the folder (one JSON object of text to text) is then taken into a new
//   database, all or nothing: the file is read first, and only once its keys
//   are committed is it moved aside to "preferences.json.imported-<epoch
//   ms>". One that cannot be read now (an error that may pass) leaves
//   everything as it is (no database is made over it, nothing is moved, the
//   store answers Unreadable) and is taken up by a later open. One that can
//   never be taken up (no such object, not a regular file, larger than any
//   such file, one this user may not read) is moved aside to
//   "preferences.json.unreadable-<epoch ms>"
//   with one line.
// - A database that reads: that content.
// - A database that opens but does not read (SQLITE_CORRUPT, SQLITE_NOTADB,
//   not this store's tables or tables of another shape, an empty file beside
//   a log that holds pages): moved aside with its -wal and -shm files to
//   "preferences.db.unreadable-<epoch ms>" (kept, never deleted) and reported
//   in one line. The store starts anew from what memory holds. A read that
//   finds it so answers Corrupt and moves nothing; the next open or write
//   moves it.
// - A database the system keeps from being written: read, never written.
//   One that SQLite opened for reading only though the system lets it be
//   written (its read-write open failed for a cause that may pass) is closed
//   and answered Unreadable, so that the next call opens it again.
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
    // The parts of one key, by name.
    using Parts = std::map<std::string, std::string>;
    // The number of a commit. Every commit of the database, by any store
    // object in any process, takes the next number; 0 before the first.
    using Version = std::uint64_t;

    // The rows as a write sees them: as the database holds them inside the
    // write transaction, with the changes of the edits before it in the same
    // write. (When the write could not be made, memory's rows instead.)
    // Answers are valid until the edit returns.
    class View {
    public:
        virtual ~View() = default;
        // The value under `key`, whole or joined from its parts; null when
        // absent.
        virtual const std::string* value(const std::string& key) const = 0;
        // The parts of `key`; null when the key is not kept in parts (absent,
        // or a whole value).
        virtual const Parts* parts(const std::string& key) const = 0;
        // The version of the last commit before this write: the version a
        // write answered while nothing else has been committed since.
        virtual Version version() const = 0;
    };

    // A write, built first as a value and then applied as one transaction:
    // changes of whole values and of parts, made in their order.
    class Batch {
    public:
        struct Op {
            std::string key;
            // nullopt: the whole value.
            std::optional<std::string> part;
            // nullopt: removed.
            std::optional<std::string> value;
        };
        // A whole value replaces every part of its key.
        Batch& put(std::string key, std::string value);
        Batch& remove(std::string key);
        // A part replaces a whole value held under its key (the key is then
        // its parts alone). A part's name is never empty
        // (std::invalid_argument).
        Batch& putPart(std::string key, std::string part, std::string value);
        Batch& removePart(std::string key, std::string part);
        bool empty() const { return ops_.empty(); }
        const std::vector<Op>& ops() const { return ops_; }

    private:
        friend class KeyValueStore;
        std::vector<Op> ops_;
    };
    // Works a batch out from the rows as the write sees them. It may run
    // more than once (again when its write failed, and in the next write),
    // so it must depend on nothing but what `rows` answers and what it
    // captured, and change nothing else; one that throws is dropped and its
    // write fails.
    using BatchEdit = std::function<Batch(const View& rows)>;

    // The earlier forms of an edit, kept for their callers.
    using Reader = std::function<const std::string*(const std::string& key)>;
    using Edit = std::function<std::vector<Change>(const Reader& read)>;
    struct PartChange {
        std::string key;
        std::string part;
        std::optional<std::string> value;
    };
    using PartsReader = std::function<const Parts*(const std::string& key)>;
    // Whole values first, then parts, each in order.
    struct Edited {
        std::vector<Change> changes;
        std::vector<PartChange> parts;
    };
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
    StoreAnswer<std::optional<std::string>> read(const std::string& key);
    // Every key and value, over the changes not stored yet.
    StoreAnswer<Values> readAll();
    // The same values; throw StoreError when the store cannot be read.
    std::optional<std::string> get(const std::string& key);
    Values snapshot();
    // The version of the database's last commit (0: none yet). Costs no read
    // of a row while no other store has committed.
    StoreAnswer<Version> version();

    // One write (see Writing and Versions above): Ok with the version of the
    // commit that holds the change, or why it is not stored (it is then kept
    // in memory and made by the next write that succeeds).
    StoreAnswer<Version> write(Batch batch);
    StoreAnswer<Version> write(BatchEdit edit);

    // The same writes in their earlier forms; each answers whether the
    // change is stored.
    StoreResult put(const std::string& key, const std::string& value);
    StoreResult remove(const std::string& key);
    // The changes in order, as one write.
    StoreResult apply(const std::vector<Change>& changes);
    // The changes `edit` makes of the rows as they are, as one write.
    StoreResult update(Edit edit);
    // The changes `edit` makes of the rows and parts as they are, as one
    // write.
    StoreResult updateParts(PartsEdit edit);
    // Either edit as a BatchEdit.
    static BatchEdit asBatchEdit(Edit edit);
    static BatchEdit asBatchEdit(PartsEdit edit);
    // The batch that makes what an edit of parts answered, in its order.
    static Batch batchOf(Edited edited);

    const std::filesystem::path& file() const { return file_; }

private:
    struct Connection;
    class Transaction;
    class Rows;
    // A write not stored yet: a batch, or the edit that works one out.
    struct Pending {
        std::shared_ptr<Batch> batch;
        BatchEdit edit;
    };
    // A key's parts (nullopt: the key is absent).
    using Held = std::optional<Parts>;

    // How far opening may go: reading opens only what is there; repairing
    // also creates the database, takes up the earlier file and moves a
    // corrupt database aside.
    enum class Opening { Read, Repair };

    // The write path: commit what is pending, or keep it in memory.
    StoreAnswer<Version> writePending(Pending pending);
    StoreAnswer<Version> commitPending();
    StoreAnswer<Version> commitOnce();
    StoreResult buildBatch(Rows& rows);
    int applyStaged(const Rows& rows, bool& wrote);
    int bumpVersion(Version& committed);
    void keepInMemory(const Pending& pending);
    StoreResult writeFailed(int rc);

    // Opening.
    StoreResult ensureOpen(Opening opening);
    StoreResult openDatabase(Opening opening);
    StoreResult connect(std::unique_ptr<Connection>& connection, const StoreFile::Place& place);
    StoreResult checkSchema(Connection& connection, bool writable);
    StoreResult setUpLog(Connection& connection);
    StoreResult setUpTables(Connection& connection, Opening opening);
    StoreResult takeUpEarlierFile(Connection& connection, Opening opening, const StoreFile::Earlier& earlier);
    void moveEarlierFileAside(std::optional<StoreFile::Earlier> earlier);
    void closeDatabase();
    bool sameFileStill();
    void recoverFromCorruption(const std::string& problem);

    // Reading.
    void readFailed(const StoreResult& result);
    StoreResult refresh();
    StoreResult numberForeignCommit(Version& numbered);
    StoreResult readKey(const std::string& key, const Held*& held);
    StoreResult readEverything();
    StoreAnswer<std::optional<std::string>> valueOf(const std::string& key);
    StoreResult failure(int rc) const;
    void forget();

    const std::filesystem::path file_;
    const std::shared_ptr<Sqlite> sqlite_;
    const std::shared_ptr<FileSystem> fs_;
    const std::unique_ptr<StoreFile> place_;
    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
    // What this store knows of the database's keys, as of `version_`.
    // `complete_`: every key is here.
    std::map<std::string, Held, std::less<>> cache_;
    bool complete_ = false;
    Version version_ = 0;
    // Whether the table of whole values holds rows this store could not take
    // into parts (it reads them then); whether the write under way numbered
    // another's commit (it commits then, whatever its edits change).
    bool earlierRows_ = false;
    bool numberedInWrite_ = false;
    // Writes not stored yet, in order, and what memory answers for the keys
    // they changed.
    std::vector<Pending> pending_;
    std::map<std::string, Held, std::less<>> overlay_;
    // Set by a write that failed on a read-only connection.
    bool dropConnection_ = false;
    // The last trouble printed, so that a database that stays unreadable is
    // reported once, not on every read.
    std::string reported_;
    // The last open found no database and could not make one in its folder.
    bool notMade_ = false;
    // The file the last open found there and tried, when it got that far:
    // a file it found corrupt is moved aside only while it is still that
    // one (another process may have moved it and started anew already).
    std::optional<StoreFile::Place> tried_;
};

}  // namespace vardenix::platform
