#include "platform/foundation/KeyValueStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/foundation/Console.h"

namespace vardenix::platform {

namespace fs = std::filesystem;

namespace {

// PRAGMA user_version: 1 once the table of whole values exists and the
// earlier file is taken up, 2 once the table of parts exists too, 3 once
// every value is kept in parts and commits are numbered.
constexpr int SCHEMA_VERSION = 3;
constexpr int SCHEMA_WITH_ENTRIES = 1;
// The most the write-ahead log holds before it is folded into the database.
constexpr sqlite3_int64 LOG_LIMIT_BYTES = 4 * 1024 * 1024;
// The name of the one part a whole value is kept as.
const std::string WHOLE;

// What PRAGMA table_info says of this store's tables, column by column. The
// table of whole values of earlier versions stays, empty, so that an earlier
// version still opens the database (and reads every value, as parts).
struct TableShape {
    const char* name;
    const char* shape;
};
constexpr TableShape ENTRIES{"entries", "key:BLOB:1:1,value:BLOB:1:0"};
constexpr TableShape PARTS{"parts", "key:BLOB:1:1,part:BLOB:1:2,value:BLOB:1:0"};
constexpr TableShape VERSION{"version", "n:INTEGER:1:0"};

constexpr const char* SQL_BEGIN = "BEGIN IMMEDIATE";
constexpr const char* SQL_COMMIT = "COMMIT";
constexpr const char* SQL_ROLLBACK = "ROLLBACK";
constexpr const char* SQL_DATA_VERSION = "PRAGMA data_version";
constexpr const char* SQL_VERSION = "SELECT n FROM version";
constexpr const char* SQL_NEXT_VERSION = "UPDATE version SET n = n + 1 RETURNING n";
constexpr const char* SQL_PARTS_OF = "SELECT part, value FROM parts WHERE key = ?1 ORDER BY part";
constexpr const char* SQL_PARTS_ALL = "SELECT key, part, value FROM parts ORDER BY key, part";
// The table of whole values of earlier builds, which write there still.
constexpr const char* SQL_HAS_ENTRIES = "SELECT EXISTS (SELECT 1 FROM entries)";
constexpr const char* SQL_ENTRY_OF = "SELECT value FROM entries WHERE key = ?1";
constexpr const char* SQL_ENTRIES_ALL = "SELECT key, value FROM entries";
constexpr const char* SQL_PART_UPSERT =
    "INSERT INTO parts(key, part, value) VALUES(?1, ?2, ?3) ON CONFLICT(key, part) DO UPDATE SET value = "
    "excluded.value";
constexpr const char* SQL_PART_DELETE = "DELETE FROM parts WHERE key = ?1 AND part = ?2";
constexpr const char* SQL_PARTS_DELETE = "DELETE FROM parts WHERE key = ?1";
// A value of the earlier file, unless the key has rows already (they are newer).
constexpr const char* SQL_IMPORT =
    "INSERT INTO parts(key, part, value) SELECT ?1, ?2, ?3 WHERE NOT EXISTS (SELECT 1 FROM parts WHERE key = ?1)";
constexpr const char* SQL_CREATE_ENTRIES =
    "CREATE TABLE IF NOT EXISTS entries(key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL)";
constexpr const char* SQL_CREATE_PARTS =
    "CREATE TABLE IF NOT EXISTS parts(key BLOB NOT NULL, part BLOB NOT NULL, value BLOB NOT NULL, "
    "PRIMARY KEY(key, part)) WITHOUT ROWID";
constexpr const char* SQL_CREATE_VERSION = "CREATE TABLE IF NOT EXISTS version(n INTEGER NOT NULL)";
constexpr const char* SQL_FIRST_VERSION = "INSERT INTO version SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM version)";
// Whole values of an earlier layout become the part "" (a whole value
// replaced any parts of its key). A damaged file can hold rows that break
// the table's own rules (a null key or value, a key twice): a null holds no
// value, and of a key twice the last row stands, so every readable value is
// kept and the conversion cannot fail on them. (typeof, since SQLite takes
// "IS NOT NULL" on a column declared NOT NULL for always true.)
constexpr const char* SQL_CONVERT[] = {
    "DELETE FROM parts WHERE key IN (SELECT key FROM entries)",
    "INSERT OR REPLACE INTO parts(key, part, value) SELECT key, X'', value FROM entries "
    "WHERE typeof(key) <> 'null' AND typeof(value) <> 'null'",
    "DELETE FROM entries",
};

using Parts = KeyValueStore::Parts;
using Values = std::map<std::string, std::string>;

std::string joined(const Parts& parts)
{
    std::size_t size = 0;
    for (const auto& entry : parts) size += entry.second.size();
    std::string value;
    value.reserve(size);
    for (const auto& entry : parts) value += entry.second;
    return value;
}

bool isWhole(const Parts& parts)
{
    return parts.count(WHOLE) > 0;
}

void bindBytes(sqlite3_stmt* s, int index, const std::string& bytes)
{
    // A zero-length blob bound from a null pointer would be NULL.
    sqlite3_bind_blob64(s, index, bytes.empty() ? "" : bytes.data(), bytes.size(), SQLITE_STATIC);
}

std::string columnBytes(sqlite3_stmt* s, int column)
{
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
    const int size = sqlite3_column_bytes(s, column);
    return bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

std::string errnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

StoreStatus statusOf(int rc)
{
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return StoreStatus::Busy;
    case SQLITE_FULL: return StoreStatus::Full;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return StoreStatus::Corrupt;
    default: return StoreStatus::Unreadable;
    }
}

// What a statement that does not prepare says: SQLITE_ERROR names a table
// or column that is not there (the database is not this store's); any other
// failure is the connection's and may pass.
StoreStatus prepareStatusOf(int rc)
{
    return (rc & 0xFF) == SQLITE_ERROR ? StoreStatus::Corrupt : statusOf(rc);
}

// Failures that say nothing about the content: the cause may pass.
bool isBusyOrIo(int rc)
{
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_IOERR || primary == SQLITE_NOMEM ||
           primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_AUTH ||
           primary == SQLITE_READONLY || primary == SQLITE_FULL;
}

std::string sqliteText(int rc, sqlite3* database)
{
    std::string text = sqlite3_errstr(rc);
    if (database != nullptr && sqlite3_errcode(database) == rc) {
        const char* message = sqlite3_errmsg(database);
        if (message != nullptr && text != message) text += std::string(": ") + message;
    }
    const int error = database != nullptr ? sqlite3_system_errno(database) : 0;
    if (error != 0 && (rc & 0xFF) != SQLITE_CORRUPT) text += " (" + errnoText(error) + ")";
    return text;
}

StoreResult corrupt(std::string reason)
{
    return StoreResult::failure(StoreStatus::Corrupt, std::move(reason));
}

StoreResult unreadable(std::string reason)
{
    return StoreResult::failure(StoreStatus::Unreadable, std::move(reason));
}

}  // namespace

// ---- Batch ----

KeyValueStore::Batch& KeyValueStore::Batch::put(std::string key, std::string value)
{
    ops_.push_back({std::move(key), std::nullopt, std::move(value)});
    return *this;
}

KeyValueStore::Batch& KeyValueStore::Batch::remove(std::string key)
{
    ops_.push_back({std::move(key), std::nullopt, std::nullopt});
    return *this;
}

KeyValueStore::Batch& KeyValueStore::Batch::putPart(std::string key, std::string part, std::string value)
{
    if (part.empty()) throw std::invalid_argument("a part's name is never empty");
    ops_.push_back({std::move(key), std::move(part), std::move(value)});
    return *this;
}

KeyValueStore::Batch& KeyValueStore::Batch::removePart(std::string key, std::string part)
{
    if (part.empty()) throw std::invalid_argument("a part's name is never empty");
    ops_.push_back({std::move(key), std::move(part), std::nullopt});
    return *this;
}

// ---- Connection ----

// One open connection to the database, with its prepared statements.
struct KeyValueStore::Connection {
    Sqlite& api;
    sqlite3* db = nullptr;
    // The file that was opened, to notice when another one takes its place.
    dev_t device = 0;
    ino_t inode = 0;
    // PRAGMA data_version when the cache was last known to be current.
    sqlite3_int64 dataVersion = -1;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements;

    explicit Connection(Sqlite& sqlite) : api(sqlite) {}
    ~Connection()
    {
        for (auto& entry : statements) sqlite3_finalize(entry.second);
        sqlite3_close_v2(db);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The statement for `sql`, reset and unbound; null with `rc` set when it
    // cannot be prepared.
    sqlite3_stmt* statement(std::string_view sql, int& rc)
    {
        if (const auto found = statements.find(sql); found != statements.end()) {
            sqlite3_reset(found->second);
            sqlite3_clear_bindings(found->second);
            return found->second;
        }
        sqlite3_stmt* made = nullptr;
        rc = api.prepare(db, std::string(sql).c_str(), &made);
        if (rc != SQLITE_OK || made == nullptr) {
            sqlite3_finalize(made);
            if (rc == SQLITE_OK) rc = SQLITE_ERROR;
            return nullptr;
        }
        statements.emplace(std::string(sql), made);
        return made;
    }

    // Runs `sql` with the texts bound in order to its end; SQLITE_OK or the
    // failure. `changed`, when given, learns how many rows it changed.
    int run(std::string_view sql, std::initializer_list<const std::string*> values = {}, int* changed = nullptr)
    {
        int rc = SQLITE_OK;
        sqlite3_stmt* s = statement(sql, rc);
        if (s == nullptr) return rc;
        int index = 1;
        for (const std::string* value : values) bindBytes(s, index++, *value);
        while ((rc = api.step(s)) == SQLITE_ROW) {}
        sqlite3_reset(s);
        if (rc == SQLITE_DONE && changed != nullptr) *changed = sqlite3_changes(db);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // The one integer `sql` answers (left as it is when no row).
    int integer(std::string_view sql, sqlite3_int64& out)
    {
        int rc = SQLITE_OK;
        sqlite3_stmt* s = statement(sql, rc);
        if (s == nullptr) return rc;
        rc = api.step(s);
        if (rc == SQLITE_ROW) out = sqlite3_column_int64(s, 0);
        while (rc == SQLITE_ROW) rc = api.step(s);
        sqlite3_reset(s);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // The one text `sql` answers ("" when no row).
    int text(std::string_view sql, std::string& out)
    {
        int rc = SQLITE_OK;
        sqlite3_stmt* s = statement(sql, rc);
        if (s == nullptr) return rc;
        out.clear();
        rc = api.step(s);
        if (rc == SQLITE_ROW) {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out.assign(bytes != nullptr ? bytes : "");
        }
        sqlite3_reset(s);
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // The shape of table `name` as PRAGMA table_info tells it ("" when absent).
    int shapeOf(const char* name, std::string& out)
    {
        return text(std::string("SELECT group_concat(name || ':' || type || ':' || \"notnull\" || ':' || pk, ',') "
                                "FROM (SELECT * FROM pragma_table_info('") +
                        name + "') ORDER BY cid)",
                    out);
    }
};

// A write transaction that is rolled back unless committed.
class KeyValueStore::Transaction {
public:
    explicit Transaction(Connection& connection) : connection_(connection) {}
    ~Transaction()
    {
        if (open_) rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    int begin()
    {
        const int rc = connection_.run(SQL_BEGIN);
        open_ = rc == SQLITE_OK;
        return rc;
    }
    int commit()
    {
        const int rc = connection_.run(SQL_COMMIT);
        if (rc == SQLITE_OK) open_ = false;
        return rc;
    }
    // True when the connection has no transaction open after.
    bool rollback()
    {
        // A failed statement may already have ended the transaction.
        if (sqlite3_get_autocommit(connection_.db) == 0) connection_.run(SQL_ROLLBACK);
        open_ = false;
        return sqlite3_get_autocommit(connection_.db) != 0;
    }

private:
    Connection& connection_;
    bool open_ = false;
};

// ---- The rows an edit sees ----

// The rows as a write sees them: `base` (the database inside the write
// transaction, or memory) under the changes of the batches applied so far,
// kept per key as the parts they change over the base.
class KeyValueStore::Rows final : public KeyValueStore::View {
public:
    using Base = std::function<StoreResult(const std::string& key, const Held*& held)>;

    Rows(Base base, Version version) : base_(std::move(base)), version_(version) {}

    // One key's changes: its base dropped or not, then parts put (their
    // value, held by a batch the write keeps) or removed (null).
    struct Staged {
        bool dropBase = false;
        std::map<std::string, std::string*> parts;
        // The key's parts after the changes, made when an edit reads them.
        mutable std::optional<Held> made;
    };

    const std::string* value(const std::string& key) const override
    {
        const Held* held = rowsOf(key);
        if (held == nullptr || !*held) return nullptr;
        const Parts& parts = **held;
        if (parts.size() == 1 && parts.begin()->first == WHOLE) return &parts.begin()->second;
        return &joined_.emplace_back(joined(parts));
    }
    const Parts* parts(const std::string& key) const override
    {
        const Held* held = rowsOf(key);
        return held != nullptr && *held && !isWhole(**held) ? &**held : nullptr;
    }
    Version version() const override { return version_; }

    // Stages the changes of `batch`, which stays with the rows.
    void stage(Batch&& batch) { stageKept(produced_.emplace_back(std::move(batch))); }
    // Stages the changes of `batch`, which the caller keeps while the rows
    // live: its values are not copied.
    void stageKept(Batch& batch)
    {
        for (auto& op : batch.ops_) {
            Staged& staged = staged_[op.key];
            staged.made.reset();
            std::string* value = op.value ? &*op.value : nullptr;
            if (!op.part) {
                staged.dropBase = true;
                staged.parts.clear();
                if (value) staged.parts.emplace(WHOLE, value);
                continue;
            }
            // A part replaces a whole value.
            if (!staged.dropBase) {
                const Held* base = baseOf(op.key);
                if (base != nullptr && *base && isWhole(**base)) staged.dropBase = true;
            }
            staged.parts.erase(WHOLE);
            staged.parts[*op.part] = value;
        }
    }

    const std::map<std::string, Staged, std::less<>>& staged() const { return staged_; }
    std::map<std::string, Staged, std::less<>>& staged() { return staged_; }
    // The first failure to read the base, if any.
    const StoreResult& problem() const { return problem_; }
    // The base of `key` (null: could not be read).
    const Held* baseOf(const std::string& key) const
    {
        const Held* held = nullptr;
        StoreResult result = base_(key, held);
        if (!result.ok() && problem_.ok()) problem_ = std::move(result);
        return result.ok() ? held : nullptr;
    }

    // Makes `staged`'s changes of `held`; moves the values out of their
    // batches when `moving` (once they are stored, nothing runs them again).
    static void fold(Held& held, const Staged& staged, bool moving = false)
    {
        if (staged.dropBase) held.reset();
        for (const auto& [part, value] : staged.parts) {
            if (value) {
                if (!held) held.emplace();
                (*held)[part] = moving ? std::move(*value) : *value;
            } else if (held) {
                held->erase(part);
            }
        }
        if (held && held->empty()) held.reset();
    }
    // `base` with `staged`'s changes.
    static Held changed(const Held* base, const Staged& staged)
    {
        Held held = !staged.dropBase && base != nullptr ? *base : Held();
        fold(held, staged);
        return held;
    }

private:
    const Held* rowsOf(const std::string& key) const
    {
        const auto found = staged_.find(key);
        if (found == staged_.end()) return baseOf(key);
        // Made only when read: a write's own changes are seldom read back.
        const Staged& staged = found->second;
        if (!staged.made) staged.made = changed(staged.dropBase ? nullptr : baseOf(key), staged);
        return &*staged.made;
    }

    Base base_;
    Version version_;
    std::map<std::string, Staged, std::less<>> staged_;
    mutable StoreResult problem_;
    // Joined values answered, valid while the rows live.
    mutable std::deque<std::string> joined_;
    // The batches edits worked out, which staged values point into.
    std::deque<Batch> produced_;
};

// ---- Opening ----

std::shared_ptr<KeyValueStore> KeyValueStore::open(const fs::path& directory)
{
    std::error_code ec;
    // A folder that cannot be made now is reported by the first write.
    fs::create_directories(directory, ec);
    fs::path canonical = fs::weakly_canonical(directory, ec);
    if (ec) {
        std::error_code absoluteError;
        canonical = fs::absolute(directory, absoluteError).lexically_normal();
        if (absoluteError) canonical = directory.lexically_normal();
    }
    // "dir/" and "dir" name the same folder.
    if (!canonical.has_filename() && canonical.has_relative_path()) canonical = canonical.parent_path();

    static std::mutex registryMutex;
    static std::map<fs::path, std::shared_ptr<KeyValueStore>> registry;
    std::lock_guard lock(registryMutex);
    auto& store = registry[canonical];
    if (!store) store = std::make_shared<KeyValueStore>(canonical / FILE_NAME);
    return store;
}

KeyValueStore::KeyValueStore(fs::path file, std::shared_ptr<Sqlite> sqlite, std::shared_ptr<FileSystem> fileSystem)
    : file_(std::move(file)),
      sqlite_(sqlite ? std::move(sqlite) : realSqlite()),
      fs_(fileSystem ? std::move(fileSystem) : realFileSystem()),
      place_(std::make_unique<StoreFile>(file_, fs_))
{
    static_cast<void>(open());
}

KeyValueStore::~KeyValueStore() = default;

StoreResult KeyValueStore::open()
{
    std::lock_guard lock(mutex_);
    StoreResult result = ensureOpen(Opening::Repair);
    if (!result.ok()) return result;
    // Every row read once: a database whose pages do not read is found now,
    // not by the first read that needs them.
    result = readEverything();
    if (result.status == StoreStatus::Corrupt) {
        recoverFromCorruption(result.reason);
        result = ensureOpen(Opening::Repair);
    }
    return result;
}

StoreResult KeyValueStore::failure(int rc) const
{
    return StoreResult::failure(statusOf(rc), sqliteText(rc, connection_ ? connection_->db : nullptr));
}

StoreResult KeyValueStore::ensureOpen(Opening opening)
{
    // A write goes through a read-only connection (of a file the system kept
    // from being written) only after opening anew: the file may be writable
    // by now.
    if (connection_ && opening == Opening::Repair && sqlite3_db_readonly(connection_->db, "main") == 1) {
        closeDatabase();
    }
    if (connection_ && sameFileStill()) return {};
    // Moved or replaced by someone else: what memory knew of it is no longer
    // what the database holds, unless what is there now turns out corrupt.
    auto known = std::move(cache_);
    forget();
    StoreResult result = openDatabase(opening);
    if (result.status == StoreStatus::Corrupt && opening == Opening::Repair) {
        cache_ = std::move(known);
        recoverFromCorruption(result.reason);
        result = openDatabase(opening);
    }
    if (result.ok()) {
        // Reading a store that is not made yet opens nothing: what kept the
        // last write from making it still stands and is not reported again.
        if (connection_) reported_.clear();
        return result;
    }
    closeDatabase();
    if (result.reason != reported_) {
        reported_ = result.reason;
        if (notMade_) {
            Console::line("Vardenix: no key-value store could be made in " + file_.parent_path().string() + " (" +
                          result.reason +
                          "); working from memory and storing nothing. Name a folder this user can write in the "
                          "Context's `storeDirectory` or in VARDENIX_STORE_DIR.");
        } else {
            const char* until = result.status == StoreStatus::Corrupt ? "moved aside" : "read";
            Console::line("Vardenix: the key-value store file " + file_.string() + " could not be read (" +
                          result.reason +
                          "); left it as it is, working from memory and storing nothing until it can be " + until);
        }
    }
    return result;
}

StoreResult KeyValueStore::openDatabase(Opening opening)
{
    closeDatabase();
    notMade_ = false;
    tried_.reset();
    const bool repair = opening == Opening::Repair;

    // Nothing there and an earlier file that cannot be read now: no database
    // is made over it; a later open takes it up.
    auto found = place_->inspect();
    if (!found.ok()) return found.result;
    if (found.value.kind == StoreFile::Place::Kind::Missing) {
        const StoreFile::Earlier earlier = place_->readEarlier();
        if (earlier.state == StoreFile::Earlier::State::Unreadable) {
            return unreadable("the earlier key-value store file " + place_->earlierFile().string() +
                              " could not be read: " + earlier.problem);
        }
        if (!repair) {
            if (earlier.state != StoreFile::Earlier::State::Missing) {
                return unreadable("the earlier key-value store file " + place_->earlierFile().string() +
                                  " is not taken up yet");
            }
            return {};  // no database: an empty store, made by the first write
        }
    }
    const auto prepared = place_->prepare(repair);
    if (!prepared.ok()) {
        notMade_ = repair && found.value.kind == StoreFile::Place::Kind::Missing;
        return prepared.result;
    }
    if (prepared.value.kind == StoreFile::Place::Kind::Missing) return {};
    tried_ = prepared.value;
    if (place_->emptyBesideItsLog(prepared.value)) {
        return corrupt("an empty database beside a log that holds pages");
    }

    std::unique_ptr<Connection> connection;
    StoreResult result = connect(connection, prepared.value);
    if (result.ok()) result = checkSchema(*connection, prepared.value.writable);
    if (result.ok()) result = setUpLog(*connection);
    if (result.ok()) result = setUpTables(*connection, opening);
    if (!result.ok()) return result;
    connection_ = std::move(connection);
    forget();
    return refresh();
}

// Opens the file `place` names. A file the system lets be written that SQLite
// opened for reading only (its read-write open failed for a cause that may
// pass: no file descriptor left, an I/O error) is opened once more, and
// answered Unreadable when it stays so: a session of writes that all fail
// over a store that can be written is never started.
StoreResult KeyValueStore::connect(std::unique_ptr<Connection>& connection, const StoreFile::Place& place)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
    for (int attempt = 0; attempt < 2; ++attempt) {
        connection = std::make_unique<Connection>(*sqlite_);
        connection->device = place.device;
        connection->inode = place.inode;
        sqlite3*& db = connection->db;
        const int rc = sqlite_->open(file_.c_str(), &db, flags);
        if (rc != SQLITE_OK) {
            // A file SQLite cannot open says nothing of its content, unless
            // it says the file is no database.
            return StoreResult::failure(
                statusOf(rc) == StoreStatus::Corrupt ? StoreStatus::Corrupt : StoreStatus::Unreadable,
                sqliteText(rc, db));
        }
        sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
        // The log stays when the last connection closes. Deleting it goes by
        // its name, which, once the database has been moved aside or
        // replaced, names the log of another database.
        int persist = 1;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        if (!place.writable || sqlite3_db_readonly(db, "main") != 1) return {};
    }
    const int error = sqlite3_system_errno(connection->db);
    connection.reset();
    return unreadable("SQLite opened it for reading only though it can be written" +
                      (error != 0 ? " (" + errnoText(error) + ")" : std::string()));
}

// Whether it is this store's database, before anything is written to it: one
// that is not is moved aside as it was found.
StoreResult KeyValueStore::checkSchema(Connection& c, bool writable)
{
    // A failure that says nothing of the content may pass; any other one
    // (SQLITE_CORRUPT, or SQLITE_ERROR for a format SQLite does not know)
    // is the file's own and stays.
    const auto unreadableSchema = [&](int code) {
        return isBusyOrIo(code) ? StoreResult::failure(statusOf(code), sqliteText(code, c.db))
                                : corrupt("its schema does not read: " + sqliteText(code, c.db));
    };
    sqlite3_int64 tables = 0;
    int rc = c.integer("SELECT count(*) FROM sqlite_master", tables);
    if (rc != SQLITE_OK) return unreadableSchema(rc);
    // Read once, a header naming a format SQLite reads but does not write
    // makes the database read-only though the system lets it be written:
    // a store no write would ever reach.
    if (writable && sqlite3_db_readonly(c.db, "main") == 1) return corrupt("a format SQLite reads but does not write");
    if (tables == 0) return {};
    for (const TableShape& table : {ENTRIES, PARTS, VERSION}) {
        std::string shape;
        if ((rc = c.shapeOf(table.name, shape)) != SQLITE_OK) return unreadableSchema(rc);
        // Earlier databases lack the later tables; they are made below.
        if (shape.empty() && std::string_view(table.name) != ENTRIES.name) continue;
        if (shape != table.shape) {
            return corrupt(shape.empty() ? "no table of this store"
                                         : "a table " + std::string(table.name) + " of another shape (" + shape + ")");
        }
    }
    return {};
}

StoreResult KeyValueStore::setUpLog(Connection& c)
{
    const auto fail = [&](int code) { return StoreResult::failure(statusOf(code), sqliteText(code, c.db)); };
    // Switching a new database to its log takes a lock SQLite does not wait
    // for: with another process opening the same new database, it answers
    // busy at once. That is waited out as any busy database is.
    std::string mode;
    int rc = SQLITE_OK;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
    while (((rc = c.text("PRAGMA journal_mode=WAL", mode)) & 0xff) == SQLITE_BUSY &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (rc != SQLITE_OK) return fail(rc);
    if (mode != "wal") return unreadable("the database stays in journal mode " + mode);
    // With WAL, FULL syncs the log at every commit: a write that returned
    // survives a power loss.
    if ((rc = c.run("PRAGMA synchronous=FULL")) != SQLITE_OK) return fail(rc);
    // The log is folded into the database once it holds 4 MiB of pages, and
    // cut back to at most 4 MiB when it starts over: the log stays bounded
    // however many writes are made. (A database made by an earlier version
    // has pages of 64 KiB, a new one of 4 KiB.)
    sqlite3_int64 pageSize = 0;
    if ((rc = c.integer("PRAGMA page_size", pageSize)) != SQLITE_OK) return fail(rc);
    const sqlite3_int64 checkpointPages =
        std::max<sqlite3_int64>(16, LOG_LIMIT_BYTES / std::max<sqlite3_int64>(pageSize, 512));
    if ((rc = c.run("PRAGMA wal_autocheckpoint=" + std::to_string(checkpointPages))) != SQLITE_OK) return fail(rc);
    if ((rc = c.run("PRAGMA journal_size_limit=" + std::to_string(LOG_LIMIT_BYTES))) != SQLITE_OK) return fail(rc);
    return {};
}

// Sets up the tables, converts an earlier layout and takes the earlier file
// up, when the database has not done so yet, in one transaction; moves the
// earlier file aside once its keys are committed.
StoreResult KeyValueStore::setUpTables(Connection& c, Opening opening)
{
    const auto fail = [&](int code) { return StoreResult::failure(statusOf(code), sqliteText(code, c.db)); };
    int rc = SQLITE_OK;
    sqlite3_int64 schema = 0;
    if ((rc = c.integer("PRAGMA user_version", schema)) != SQLITE_OK) return fail(rc);
    std::optional<StoreFile::Earlier> earlier;
    if (schema < SCHEMA_VERSION) {
        Transaction transaction(c);
        if ((rc = transaction.begin()) != SQLITE_OK) return fail(rc);
        for (const char* sql : {SQL_CREATE_ENTRIES, SQL_CREATE_PARTS, SQL_CREATE_VERSION, SQL_FIRST_VERSION}) {
            if ((rc = c.run(sql)) != SQLITE_OK) return fail(rc);
        }
        // Again under the write lock: another process may have set it up meanwhile.
        if ((rc = c.integer("PRAGMA user_version", schema)) != SQLITE_OK) return fail(rc);
        for (const char* sql : SQL_CONVERT) {
            if (schema < SCHEMA_VERSION && (rc = c.run(sql)) != SQLITE_OK) return fail(rc);
        }
        if (schema < SCHEMA_WITH_ENTRIES) {
            earlier = place_->readEarlier();
            if (StoreResult taken = takeUpEarlierFile(c, opening, *earlier); !taken.ok()) return taken;
        }
        if (schema < SCHEMA_VERSION &&
            (rc = c.run("PRAGMA user_version=" + std::to_string(SCHEMA_VERSION))) != SQLITE_OK) {
            return fail(rc);
        }
        if ((rc = transaction.commit()) != SQLITE_OK) return fail(rc);
    }
    if (opening == Opening::Repair) moveEarlierFileAside(std::move(earlier));
    return {};
}

// Inside the transaction that sets the tables up: the values of the earlier
// file, unless their keys have rows already (those are newer).
StoreResult KeyValueStore::takeUpEarlierFile(Connection& c, Opening opening, const StoreFile::Earlier& earlier)
{
    const std::string named = "the earlier key-value store file " + place_->earlierFile().string();
    switch (earlier.state) {
    case StoreFile::Earlier::State::Unreadable: return unreadable(named + " could not be read: " + earlier.problem);
    case StoreFile::Earlier::State::Missing: return {};
    case StoreFile::Earlier::State::Read:
    case StoreFile::Earlier::State::Unusable: break;
    }
    // Reading never takes it up.
    if (opening != Opening::Repair) return unreadable(named + " is not taken up yet");
    for (const auto& [key, value] : earlier.values) {
        if (const int rc = c.run(SQL_IMPORT, {&key, &WHOLE, &value}); rc != SQLITE_OK) {
            return StoreResult::failure(statusOf(rc), sqliteText(rc, c.db));
        }
    }
    return {};
}

// The earlier file is moved aside only once its rows are committed; one still
// there after a crash in between (or put back) was taken already.
void KeyValueStore::moveEarlierFileAside(std::optional<StoreFile::Earlier> earlier)
{
    if (!earlier) {
        struct stat info {};
        if (fs_->lstat(place_->earlierFile().c_str(), &info) != 0) return;
        earlier = place_->readEarlier();
    }
    if (earlier->state == StoreFile::Earlier::State::Read) place_->moveEarlierAside(true, "");
    if (earlier->state == StoreFile::Earlier::State::Unusable) place_->moveEarlierAside(false, earlier->problem);
}

void KeyValueStore::closeDatabase()
{
    connection_.reset();
}

bool KeyValueStore::sameFileStill()
{
    const auto found = place_->inspect();
    return found.ok() && found.value.kind == StoreFile::Place::Kind::Regular &&
           found.value.device == connection_->device && found.value.inode == connection_->inode;
}

void KeyValueStore::recoverFromCorruption(const std::string& problem)
{
    // The file found corrupt: the one open, else the one an open tried.
    std::optional<StoreFile::Place> opened = tried_;
    if (connection_) {
        opened = StoreFile::Place{StoreFile::Place::Kind::Regular, connection_->device, connection_->inode, 0, true};
    }
    closeDatabase();

    // What memory knew of it is the best there is: it is written into the
    // new database by the next write, and answered meanwhile.
    Batch known;
    for (const auto& [key, held] : cache_) {
        if (!held) continue;
        overlay_.try_emplace(key, held);
        for (const auto& [part, value] : *held) {
            if (part == WHOLE) {
                known.put(key, value);
            } else {
                known.putPart(key, part, value);
            }
        }
    }
    forget();
    if (!known.empty()) pending_.insert(pending_.begin(), Pending{std::make_shared<Batch>(std::move(known)), {}});
    place_->moveDatabaseAside(problem, opened ? &*opened : nullptr);
    reported_.clear();
}

// ---- Reading ----

// Reads again from the start next time; a corrupt database is moved aside by
// the next open or write, never by a read. One line for each new reason.
void KeyValueStore::readFailed(const StoreResult& result)
{
    closeDatabase();
    if (result.reason != reported_) {
        reported_ = result.reason;
        Console::line("Vardenix: the key-value store file " + file_.string() + " could not be read (" + result.reason +
                      ")");
    }
}

// Drops what memory knows when another connection has committed since, and
// learns the version then. A commit that left the version as it was (one of
// an earlier build, which writes whole values into the table `entries`, or
// of another program) is numbered now, in a write of its own or in the write
// under way, with the rows of `entries` taken into parts: the version still
// answers "is it what I wrote?", and no value stays where this store does
// not read. Where that cannot be written (a database kept from being
// written), the rows of `entries` are read as they are.
StoreResult KeyValueStore::refresh()
{
    sqlite3_int64 dataVersion = 0;
    int rc = connection_->integer(SQL_DATA_VERSION, dataVersion);
    if (rc == SQLITE_OK && dataVersion == connection_->dataVersion) return {};
    // Whether this connection knew the version before the commits it now sees.
    const bool knew = rc == SQLITE_OK && connection_->dataVersion >= 0;
    forget();
    sqlite3_int64 version = 0;
    sqlite3_int64 earlierRows = 0;
    if (rc == SQLITE_OK) rc = connection_->integer(SQL_VERSION, version);
    if (rc == SQLITE_OK) rc = connection_->integer(SQL_HAS_ENTRIES, earlierRows);
    if (rc != SQLITE_OK) return isBusyOrIo(rc) ? failure(rc) : corrupt(failure(rc).reason);
    const bool unnumbered = knew && static_cast<Version>(version) == version_;
    earlierRows_ = earlierRows != 0;
    if ((earlierRows_ || unnumbered) && sqlite3_db_readonly(connection_->db, "main") == 0) {
        Version numbered = 0;
        if (StoreResult result = numberForeignCommit(numbered); !result.ok()) return result;
        version = static_cast<sqlite3_int64>(numbered);
        // Commits made by others before this one's lock was taken; this
        // connection's own do not move it.
        if ((rc = connection_->integer(SQL_DATA_VERSION, dataVersion)) != SQLITE_OK) return failure(rc);
        earlierRows_ = false;
    }
    version_ = static_cast<Version>(version);
    connection_->dataVersion = dataVersion;
    return {};
}

// Takes the rows of `entries` into parts and takes the next version, inside
// the write transaction under way or in one of its own.
StoreResult KeyValueStore::numberForeignCommit(Version& numbered)
{
    const bool inWrite = sqlite3_get_autocommit(connection_->db) == 0;
    std::optional<Transaction> own;
    int rc = SQLITE_OK;
    if (!inWrite) {
        own.emplace(*connection_);
        if ((rc = own->begin()) != SQLITE_OK) return failure(rc);
    }
    for (const char* sql : SQL_CONVERT) {
        if ((rc = connection_->run(sql)) != SQLITE_OK) return failure(rc);
    }
    if ((rc = bumpVersion(numbered)) != SQLITE_OK) return failure(rc);
    if (inWrite) {
        // The write under way commits it, whatever its own edits change.
        numberedInWrite_ = true;
    } else if ((rc = own->commit()) != SQLITE_OK) {
        return failure(rc);
    }
    return {};
}

StoreResult KeyValueStore::readKey(const std::string& key, const Held*& held)
{
    static const Held absent;
    if (const auto found = cache_.find(key); found != cache_.end()) {
        held = &found->second;
        return {};
    }
    held = &absent;
    if (complete_ || !connection_) return {};
    int rc = SQLITE_OK;
    if (earlierRows_) {
        // A whole value an earlier build wrote stands over the key's parts.
        sqlite3_stmt* e = connection_->statement(SQL_ENTRY_OF, rc);
        if (e == nullptr) return StoreResult::failure(prepareStatusOf(rc), failure(rc).reason);
        bindBytes(e, 1, key);
        rc = sqlite_->step(e);
        std::optional<std::string> whole;
        if (rc == SQLITE_ROW && sqlite3_column_type(e, 0) != SQLITE_NULL) whole = columnBytes(e, 0);
        sqlite3_reset(e);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failure(rc);
        if (whole) {
            auto& slot = cache_[key];
            slot = Parts{{WHOLE, std::move(*whole)}};
            held = &slot;
            return {};
        }
    }
    sqlite3_stmt* s = connection_->statement(SQL_PARTS_OF, rc);
    if (s == nullptr) return StoreResult::failure(prepareStatusOf(rc), failure(rc).reason);
    bindBytes(s, 1, key);
    Parts parts;
    while ((rc = sqlite_->step(s)) == SQLITE_ROW) parts.emplace_hint(parts.end(), columnBytes(s, 0), columnBytes(s, 1));
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return failure(rc);
    auto& slot = cache_[key];
    if (!parts.empty()) slot = std::move(parts);
    held = &slot;
    return {};
}

StoreResult KeyValueStore::readEverything()
{
    if (!connection_) return {};
    if (StoreResult result = refresh(); !result.ok()) return result;
    if (complete_) return {};
    int rc = SQLITE_OK;
    sqlite3_stmt* s = connection_->statement(SQL_PARTS_ALL, rc);
    if (s == nullptr) return StoreResult::failure(prepareStatusOf(rc), failure(rc).reason);
    std::map<std::string, Held, std::less<>> all;
    while ((rc = sqlite_->step(s)) == SQLITE_ROW) {
        auto& held = all[columnBytes(s, 0)];
        if (!held) held.emplace();
        held->emplace_hint(held->end(), columnBytes(s, 1), columnBytes(s, 2));
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return failure(rc);
    if (earlierRows_) {
        // Whole values an earlier build wrote stand over the keys' parts.
        sqlite3_stmt* e = connection_->statement(SQL_ENTRIES_ALL, rc);
        if (e == nullptr) return StoreResult::failure(prepareStatusOf(rc), failure(rc).reason);
        while ((rc = sqlite_->step(e)) == SQLITE_ROW) {
            if (sqlite3_column_type(e, 0) == SQLITE_NULL || sqlite3_column_type(e, 1) == SQLITE_NULL) continue;
            all[columnBytes(e, 0)] = Parts{{WHOLE, columnBytes(e, 1)}};
        }
        sqlite3_reset(e);
        if (rc != SQLITE_DONE) return failure(rc);
    }
    cache_ = std::move(all);
    complete_ = true;
    return {};
}

void KeyValueStore::forget()
{
    cache_.clear();
    complete_ = false;
}

StoreAnswer<std::optional<std::string>> KeyValueStore::valueOf(const std::string& key)
{
    if (const auto held = overlay_.find(key); held != overlay_.end()) {
        if (!held->second) return {};
        return {{}, joined(*held->second)};
    }
    StoreResult result = ensureOpen(Opening::Read);
    if (result.ok() && connection_) result = refresh();
    const Held* held = nullptr;
    if (result.ok()) result = readKey(key, held);
    if (!result.ok()) {
        if (connection_) readFailed(result);
        return {std::move(result)};
    }
    if (!*held) return {};
    return {{}, joined(**held)};
}

StoreAnswer<std::optional<std::string>> KeyValueStore::read(const std::string& key)
{
    std::lock_guard lock(mutex_);
    return valueOf(key);
}

StoreAnswer<Values> KeyValueStore::readAll()
{
    std::lock_guard lock(mutex_);
    StoreAnswer<Values> answer;
    answer.result = ensureOpen(Opening::Read);
    if (answer.ok()) answer.result = readEverything();
    if (!answer.ok()) {
        if (connection_) readFailed(answer.result);
        return answer;
    }
    if (connection_) {
        for (const auto& [key, held] : cache_) {
            if (held) answer.value.emplace(key, joined(*held));
        }
    }
    for (const auto& [key, held] : overlay_) {
        if (held) {
            answer.value[key] = joined(*held);
        } else {
            answer.value.erase(key);
        }
    }
    return answer;
}

std::optional<std::string> KeyValueStore::get(const std::string& key)
{
    auto answer = read(key);
    if (!answer.ok()) throw StoreError(std::move(answer.result));
    return std::move(answer.value);
}

Values KeyValueStore::snapshot()
{
    auto answer = readAll();
    if (!answer.ok()) throw StoreError(std::move(answer.result));
    return std::move(answer.value);
}

StoreAnswer<KeyValueStore::Version> KeyValueStore::version()
{
    std::lock_guard lock(mutex_);
    StoreResult result = ensureOpen(Opening::Read);
    if (result.ok() && !connection_) return {};
    if (result.ok()) result = refresh();
    if (!result.ok()) {
        if (connection_) readFailed(result);
        return {std::move(result)};
    }
    return {{}, version_};
}

// ---- Writing: build a batch, apply it, commit ----

StoreAnswer<KeyValueStore::Version> KeyValueStore::write(Batch batch)
{
    if (batch.empty()) return version();
    std::lock_guard lock(mutex_);
    return writePending({std::make_shared<Batch>(std::move(batch)), {}});
}

StoreAnswer<KeyValueStore::Version> KeyValueStore::write(BatchEdit edit)
{
    std::lock_guard lock(mutex_);
    return writePending({nullptr, std::move(edit)});
}

KeyValueStore::BatchEdit KeyValueStore::asBatchEdit(Edit edit)
{
    return [edit = std::move(edit)](const View& rows) {
        Batch batch;
        for (auto& [key, value] : edit([&rows](const std::string& key) { return rows.value(key); })) {
            if (value) {
                batch.put(key, std::move(*value));
            } else {
                batch.remove(key);
            }
        }
        return batch;
    };
}

KeyValueStore::Batch KeyValueStore::batchOf(Edited edited)
{
    Batch batch;
    for (auto& [key, value] : edited.changes) {
        if (value) {
            batch.put(key, std::move(*value));
        } else {
            batch.remove(key);
        }
    }
    for (auto& change : edited.parts) {
        if (change.value) {
            batch.putPart(std::move(change.key), std::move(change.part), std::move(*change.value));
        } else {
            batch.removePart(std::move(change.key), std::move(change.part));
        }
    }
    return batch;
}

KeyValueStore::BatchEdit KeyValueStore::asBatchEdit(PartsEdit edit)
{
    return [edit = std::move(edit)](const View& rows) {
        return batchOf(edit([&rows](const std::string& key) { return rows.value(key); },
                            [&rows](const std::string& key) { return rows.parts(key); }));
    };
}

StoreResult KeyValueStore::put(const std::string& key, const std::string& value)
{
    Batch batch;
    batch.put(key, value);
    return write(std::move(batch)).result;
}

StoreResult KeyValueStore::remove(const std::string& key)
{
    Batch batch;
    batch.remove(key);
    return write(std::move(batch)).result;
}

StoreResult KeyValueStore::apply(const std::vector<Change>& changes)
{
    return write(batchOf({changes, {}})).result;
}

StoreResult KeyValueStore::update(Edit edit)
{
    return write(asBatchEdit(std::move(edit))).result;
}

StoreResult KeyValueStore::updateParts(PartsEdit edit)
{
    return write(asBatchEdit(std::move(edit))).result;
}

// Commits `edit` after the writes not stored yet; when that fails, keeps its
// change in memory.
StoreAnswer<KeyValueStore::Version> KeyValueStore::writePending(Pending pending)
{
    pending_.push_back(std::move(pending));
    const std::size_t added = pending_.size() - 1;
    auto answer = commitPending();
    if (answer.ok()) {
        pending_.clear();
        overlay_.clear();
        return answer;
    }
    // A store that could not be made has said so once, with what to do.
    const bool reported = notMade_;
    // An edit that threw is gone from the list; nothing is kept of it.
    if (pending_.size() > added) keepInMemory(pending_[added]);
    if (!reported) {
        Console::line("Vardenix: the key-value store could not write " + file_.string() + " (" + answer.result.reason +
                      "); the change is kept in memory");
    }
    return answer;
}

StoreAnswer<KeyValueStore::Version> KeyValueStore::commitPending()
{
    StoreAnswer<Version> answer;
    for (int attempt = 0; attempt < 2; ++attempt) {
        answer.result = ensureOpen(Opening::Repair);
        if (!answer.ok()) return answer;
        answer = commitOnce();
        // A connection that turned out read-only, or that could not roll
        // its transaction back, goes: the next call opens anew.
        if (dropConnection_ || (connection_ && sqlite3_get_autocommit(connection_->db) == 0)) closeDatabase();
        dropConnection_ = false;
        if (answer.result.status != StoreStatus::Corrupt) return answer;
        recoverFromCorruption(answer.result.reason);
    }
    return answer;
}

// One write transaction: the pending edits run into one batch over the rows
// as they are, the rows it changes are written, and the commit takes the
// next version.
StoreAnswer<KeyValueStore::Version> KeyValueStore::commitOnce()
{
    Transaction transaction(*connection_);
    if (const int rc = transaction.begin(); rc != SQLITE_OK) return {writeFailed(rc)};
    numberedInWrite_ = false;
    if (StoreResult result = refresh(); !result.ok()) return {std::move(result)};
    const bool numbered = std::exchange(numberedInWrite_, false);
    Rows rows([this](const std::string& key, const Held*& held) { return readKey(key, held); }, version_);
    if (StoreResult result = buildBatch(rows); !result.ok()) {
        forget();
        return {std::move(result)};
    }
    bool wrote = numbered;
    if (const int rc = applyStaged(rows, wrote); rc != SQLITE_OK) return {writeFailed(rc)};
    if (rows.problem().status != StoreStatus::Ok) {
        forget();
        return {rows.problem()};
    }
    if (!wrote) {
        if (!transaction.rollback()) closeDatabase();
        return {{}, version_};
    }
    Version committed = 0;
    if (const int rc = bumpVersion(committed); rc != SQLITE_OK) return {writeFailed(rc)};
    if (const int rc = transaction.commit(); rc != SQLITE_OK) return {writeFailed(rc)};
    // Stored: memory learns the rows as the commit left them.
    for (const auto& [key, staged] : rows.staged()) Rows::fold(cache_[key], staged, true);
    version_ = committed;
    return {{}, committed};
}

// Runs every pending edit, in order, over the rows as the ones before it
// left them.
StoreResult KeyValueStore::buildBatch(Rows& rows)
{
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        std::string problem;
        try {
            if (pending_[i].batch) {
                rows.stageKept(*pending_[i].batch);
            } else {
                rows.stage(pending_[i].edit(rows));
            }
        } catch (const std::exception& e) {
            problem = std::string("a change could not be worked out: ") + e.what();
        } catch (...) {
            problem = "a change could not be worked out";
        }
        if (!problem.empty()) {
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            return unreadable(problem);
        }
        if (!rows.problem().ok()) return rows.problem();
    }
    return {};
}

// Writes the staged rows that differ from what the database holds.
int KeyValueStore::applyStaged(const Rows& rows, bool& wrote)
{
    for (const auto& [key, staged] : rows.staged()) {
        const Held* base = rows.baseOf(key);
        if (base == nullptr) return SQLITE_OK;  // rows.problem() says why
        const auto heldValue = [&](const std::string& part) -> const std::string* {
            if (!*base) return nullptr;
            const auto found = (*base)->find(part);
            return found != (*base)->end() ? &found->second : nullptr;
        };
        int rc = SQLITE_OK;
        int changed = 0;
        if (staged.dropBase && *base) {
            // Every part of the base the staged ones do not keep goes: at
            // once when none stays.
            const bool noneStays = std::none_of(staged.parts.begin(), staged.parts.end(), [&](const auto& entry) {
                return entry.second && (*base)->count(entry.first) > 0;
            });
            if (noneStays) {
                if ((rc = connection_->run(SQL_PARTS_DELETE, {&key}, &changed)) != SQLITE_OK) return rc;
                wrote = wrote || changed > 0;
            }
            for (const auto& [part, value] : **base) {
                if (noneStays) break;
                const auto kept = staged.parts.find(part);
                if (kept != staged.parts.end() && kept->second) continue;
                if ((rc = connection_->run(SQL_PART_DELETE, {&key, &part})) != SQLITE_OK) return rc;
                wrote = true;
            }
        }
        for (const auto& [part, value] : staged.parts) {
            const std::string* now = staged.dropBase && !value ? nullptr : heldValue(part);
            if (value ? now != nullptr && *now == *value : now == nullptr) continue;
            rc = value ? connection_->run(SQL_PART_UPSERT, {&key, &part, &*value})
                       : connection_->run(SQL_PART_DELETE, {&key, &part});
            if (rc != SQLITE_OK) return rc;
            wrote = true;
        }
    }
    return SQLITE_OK;
}

int KeyValueStore::bumpVersion(Version& committed)
{
    sqlite3_int64 next = -1;
    const int rc = connection_->integer(SQL_NEXT_VERSION, next);
    if (rc != SQLITE_OK) return rc;
    if (next < 0) return SQLITE_CORRUPT;
    committed = static_cast<Version>(next);
    return SQLITE_OK;
}

// A write that failed: a commit that reported failure may still have been
// made, so what memory knows of the rows, and the version, are read anew (of
// a corrupt database, the rows are the best there is and go into the new
// one; PRAGMA data_version does not move for a connection's own commits, so
// it cannot tell). A connection
// that turned out read-only is dropped: the next call opens anew.
StoreResult KeyValueStore::writeFailed(int rc)
{
    StoreResult result = failure(rc);
    if (result.status != StoreStatus::Corrupt) forget();
    if (connection_) connection_->dataVersion = -1;
    if ((rc & 0xFF) == SQLITE_READONLY) dropConnection_ = true;
    return result;
}

// Runs `edit` over what memory answers and keeps its changes there.
void KeyValueStore::keepInMemory(const Pending& pending)
{
    const auto memory = [this](const std::string& key, const Held*& held) -> StoreResult {
        if (const auto found = overlay_.find(key); found != overlay_.end()) {
            held = &found->second;
            return {};
        }
        // What cannot be read counts as absent here: the edit runs again on
        // the rows as they are before anything is stored.
        if (!readKey(key, held).ok()) {
            static const Held absent;
            held = &absent;
        }
        return {};
    };
    // The rows as they are now, when they can be read.
    if (!connection_) static_cast<void>(ensureOpen(Opening::Read));
    if (connection_ && !refresh().ok()) closeDatabase();
    Rows rows(memory, version_);
    try {
        if (pending.batch) {
            rows.stageKept(*pending.batch);
        } else {
            rows.stage(pending.edit(rows));
        }
    } catch (...) {
        return;  // already reported by the transaction that ran it first
    }
    for (const auto& [key, staged] : rows.staged()) {
        const Held* base = rows.baseOf(key);
        overlay_[key] = Rows::changed(staged.dropBase ? nullptr : base, staged);
    }
}

}  // namespace vardenix::platform
