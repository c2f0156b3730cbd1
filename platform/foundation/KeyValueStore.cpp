#include "platform/foundation/KeyValueStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/foundation/Console.h"

namespace vardenix::platform {

namespace fs = std::filesystem;

namespace {

// PRAGMA user_version: 1 once the table exists and the earlier file is taken
// up, 2 once the table of parts exists too.
constexpr int SCHEMA_VERSION = 2;
constexpr int SCHEMA_WITH_ENTRIES = 1;
// What PRAGMA table_info says of this store's tables, column by column.
constexpr const char* TABLE_SHAPE = "key:BLOB:1:1,value:BLOB:1:0";
// The most the write-ahead log holds before it is folded into the database.
constexpr sqlite3_int64 LOG_LIMIT_BYTES = 4 * 1024 * 1024;
constexpr const char* PARTS_SHAPE = "key:BLOB:1:1,part:BLOB:1:2,value:BLOB:1:0";

constexpr const char* SQL_BEGIN = "BEGIN IMMEDIATE";
constexpr const char* SQL_COMMIT = "COMMIT";
constexpr const char* SQL_ROLLBACK = "ROLLBACK";
constexpr const char* SQL_DATA_VERSION = "PRAGMA data_version";
constexpr const char* SQL_SELECT = "SELECT value FROM entries WHERE key = ?1";
constexpr const char* SQL_SELECT_ALL = "SELECT key, value FROM entries";
constexpr const char* SQL_UPSERT =
    "INSERT INTO entries(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr const char* SQL_INSERT_OR_IGNORE = "INSERT OR IGNORE INTO entries(key, value) VALUES(?1, ?2)";
constexpr const char* SQL_DELETE = "DELETE FROM entries WHERE key = ?1";
constexpr const char* SQL_CREATE =
    "CREATE TABLE IF NOT EXISTS entries(key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL)";
constexpr const char* SQL_TABLE_SHAPE =
    "SELECT group_concat(name || ':' || type || ':' || \"notnull\" || ':' || pk, ',') "
    "FROM (SELECT * FROM pragma_table_info('entries') ORDER BY cid)";
constexpr const char* SQL_PARTS_SHAPE =
    "SELECT group_concat(name || ':' || type || ':' || \"notnull\" || ':' || pk, ',') "
    "FROM (SELECT * FROM pragma_table_info('parts') ORDER BY cid)";
constexpr const char* SQL_CREATE_PARTS =
    "CREATE TABLE IF NOT EXISTS parts(key BLOB NOT NULL, part BLOB NOT NULL, value BLOB NOT NULL, "
    "PRIMARY KEY(key, part)) WITHOUT ROWID";
constexpr const char* SQL_PARTS_OF = "SELECT part, value FROM parts WHERE key = ?1 ORDER BY part";
constexpr const char* SQL_PARTS_ALL = "SELECT key, part, value FROM parts ORDER BY key, part";
constexpr const char* SQL_PART_UPSERT =
    "INSERT INTO parts(key, part, value) VALUES(?1, ?2, ?3) ON CONFLICT(key, part) DO UPDATE SET value = "
    "excluded.value";
constexpr const char* SQL_PART_DELETE = "DELETE FROM parts WHERE key = ?1 AND part = ?2";
constexpr const char* SQL_PARTS_DELETE = "DELETE FROM parts WHERE key = ?1";

using Values = std::map<std::string, std::string>;

std::string joined(const KeyValueStore::Parts& parts)
{
    std::size_t size = 0;
    for (const auto& entry : parts) size += entry.second.size();
    std::string value;
    value.reserve(size);
    for (const auto& entry : parts) value += entry.second;
    return value;
}

void bindBytes(sqlite3_stmt* s, int index, const std::string& bytes)
{
    // A zero-length blob bound from a null pointer would be NULL.
    sqlite3_bind_blob64(s, index, bytes.empty() ? "" : bytes.data(), bytes.size(), SQLITE_STATIC);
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

// Failures that say nothing about the content: the cause may pass.
bool isBusyOrIo(int rc)
{
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_IOERR || primary == SQLITE_NOMEM ||
           primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_AUTH;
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

}  // namespace

// One open connection to the database, with its prepared statements.
struct KeyValueStore::Connection {
    Sqlite& api;
    sqlite3* db = nullptr;
    // The file that was opened, to notice when another one takes its place.
    dev_t device = 0;
    ino_t inode = 0;
    // PRAGMA data_version when the cache was last known to be current.
    sqlite3_int64 version = -1;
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

    // Runs `sql` to its end; SQLITE_OK or the failure.
    int exec(std::string_view sql)
    {
        int rc = SQLITE_OK;
        sqlite3_stmt* s = statement(sql, rc);
        if (s == nullptr) return rc;
        while ((rc = api.step(s)) == SQLITE_ROW) {}
        sqlite3_reset(s);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // The one integer a pragma answers.
    int pragmaInteger(std::string_view sql, sqlite3_int64& out)
    {
        int rc = SQLITE_OK;
        sqlite3_stmt* s = statement(sql, rc);
        if (s == nullptr) return rc;
        rc = api.step(s);
        if (rc == SQLITE_ROW) out = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    int text(std::string_view sql, std::string& out)
    {
        int rc = SQLITE_OK;
        sqlite3_stmt* s = statement(sql, rc);
        if (s == nullptr) return rc;
        rc = api.step(s);
        if (rc == SQLITE_ROW) {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out.assign(bytes != nullptr ? bytes : "");
        }
        sqlite3_reset(s);
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    int put(std::string_view sql, const std::string& key, const std::string& value)
    {
        int rc = SQLITE_OK;
        sqlite3_stmt* s = statement(sql, rc);
        if (s == nullptr) return rc;
        sqlite3_bind_blob64(s, 1, key.data(), key.size(), SQLITE_STATIC);
        // A zero-length blob bound from a null pointer would be NULL.
        sqlite3_bind_blob64(s, 2, value.empty() ? "" : value.data(), value.size(), SQLITE_STATIC);
        rc = api.step(s);
        sqlite3_reset(s);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Runs `sql` with the texts bound in order; SQLITE_OK or the failure.
    // `changed`, when given, learns how many rows it changed.
    int run(std::string_view sql, std::initializer_list<const std::string*> values, int* changed = nullptr)
    {
        int rc = SQLITE_OK;
        sqlite3_stmt* s = statement(sql, rc);
        if (s == nullptr) return rc;
        int index = 1;
        for (const std::string* value : values) bindBytes(s, index++, *value);
        rc = api.step(s);
        sqlite3_reset(s);
        if (rc == SQLITE_DONE && changed != nullptr) *changed = sqlite3_changes(db);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    int remove(const std::string& key)
    {
        int rc = SQLITE_OK;
        sqlite3_stmt* s = statement(SQL_DELETE, rc);
        if (s == nullptr) return rc;
        sqlite3_bind_blob64(s, 1, key.data(), key.size(), SQLITE_STATIC);
        rc = api.step(s);
        sqlite3_reset(s);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
};

namespace {

std::string columnBytes(sqlite3_stmt* s, int column)
{
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
    const int size = sqlite3_column_bytes(s, column);
    return bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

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
        const int rc = connection_.exec(SQL_BEGIN);
        open_ = rc == SQLITE_OK;
        return rc;
    }
    int commit()
    {
        const int rc = connection_.exec(SQL_COMMIT);
        if (rc == SQLITE_OK) open_ = false;
        return rc;
    }
    void rollback()
    {
        // A failed statement may already have ended the transaction.
        if (sqlite3_get_autocommit(connection_.db) == 0) connection_.exec(SQL_ROLLBACK);
        open_ = false;
    }

private:
    Connection& connection_;
    bool open_ = false;
};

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

// ---- Opening ----

StoreResult KeyValueStore::open()
{
    std::lock_guard lock(mutex_);
    StoreResult result = ensureOpen(Opening::Repair);
    if (!result.ok()) return result;
    // Every row read once: a database whose pages do not read is found now,
    // not by the first read that needs them.
    result = readRows();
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

StoreResult KeyValueStore::openDatabase(Opening opening) const
{
    closeDatabase();
    const bool repair = opening == Opening::Repair;

    // Nothing there and an earlier file that cannot be read now: no database
    // is made over it; a later open takes it up.
    auto found = place_->inspect();
    if (!found.ok()) return found.result;
    if (found.value.kind == StoreFile::Place::Kind::Missing) {
        const StoreFile::Earlier earlier = place_->readEarlier();
        if (earlier.state == StoreFile::Earlier::State::Unreadable) {
            return StoreResult::failure(StoreStatus::Unreadable, "the earlier key-value store file " +
                                                                     place_->earlierFile().string() +
                                                                     " could not be read: " + earlier.problem);
        }
        if (!repair) {
            if (earlier.state != StoreFile::Earlier::State::Missing) {
                return StoreResult::failure(
                    StoreStatus::Unreadable,
                    "the earlier key-value store file " + place_->earlierFile().string() + " is not taken up yet");
            }
            return {};  // no database: an empty store, made by the first write
        }
    }
    const auto prepared = place_->prepare(repair);
    if (!prepared.ok()) return prepared.result;
    if (prepared.value.kind == StoreFile::Place::Kind::Missing) return {};
    if (place_->emptyBesideItsLog(prepared.value)) {
        return corrupt("an empty database beside a log that holds pages");
    }

    auto connection = std::make_unique<Connection>(*sqlite_);
    connection->device = prepared.value.device;
    connection->inode = prepared.value.inode;
    Connection& c = *connection;
    const auto fail = [&](int code) { return StoreResult::failure(statusOf(code), sqliteText(code, c.db)); };
    int rc = sqlite_->open(file_.c_str(), &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX);
    if (rc != SQLITE_OK) {
        // A file SQLite cannot open says nothing of its content, unless it
        // says the file is no database.
        return StoreResult::failure(
            statusOf(rc) == StoreStatus::Corrupt ? StoreStatus::Corrupt : StoreStatus::Unreadable,
            sqliteText(rc, c.db));
    }
    sqlite3_busy_timeout(c.db, BUSY_TIMEOUT_MS);
    // Opened for reading only: the system keeps the file from being written,
    // which says nothing of its content.
    const bool writeProtected = sqlite3_db_readonly(c.db, "main") == 1;
    // The log stays when the last connection closes. Deleting it goes by its
    // name, which, once the database has been moved aside or replaced, names
    // the log of another database.
    int persist = 1;
    sqlite3_file_control(c.db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);

    // Whether it is this store's database, before anything is written to it:
    // one that is not is moved aside as it was found.
    // A failure that says nothing of the content may pass; any other one
    // (SQLITE_CORRUPT, or SQLITE_ERROR for a format SQLite does not know)
    // is the file's own and stays.
    const auto unreadableSchema = [&](int code) {
        return isBusyOrIo(code) ? fail(code) : corrupt("its schema does not read: " + sqliteText(code, c.db));
    };
    sqlite3_int64 tables = 0;
    if ((rc = c.pragmaInteger("SELECT count(*) FROM sqlite_master", tables)) != SQLITE_OK) {
        return unreadableSchema(rc);
    }
    // Read once, a header naming a format SQLite reads but does not write
    // makes the database read-only though the system lets it be written:
    // a store no write would ever reach.
    if (!writeProtected && sqlite3_db_readonly(c.db, "main") == 1) {
        return corrupt("a format SQLite reads but does not write");
    }
    if (tables > 0) {
        std::string shape;
        if ((rc = c.text(SQL_TABLE_SHAPE, shape)) != SQLITE_OK) return unreadableSchema(rc);
        if (shape != TABLE_SHAPE) {
            return corrupt(shape.empty() ? "no table of this store" : "a table of another shape (" + shape + ")");
        }
        // An earlier database has no table of parts yet; one is made below.
        std::string partsShape;
        if ((rc = c.text(SQL_PARTS_SHAPE, partsShape)) != SQLITE_OK) return unreadableSchema(rc);
        if (!partsShape.empty() && partsShape != PARTS_SHAPE) {
            return corrupt("a table of parts of another shape (" + partsShape + ")");
        }
    }

    // Switching a new database to its log takes a lock SQLite does not wait
    // for: with another process opening the same new database, it answers
    // busy at once. That is waited out as any busy database is.
    std::string mode;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
    while (((rc = c.text("PRAGMA journal_mode=WAL", mode)) & 0xff) == SQLITE_BUSY &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (rc != SQLITE_OK) return fail(rc);
    if (mode != "wal") {
        return StoreResult::failure(StoreStatus::Unreadable, "the database stays in journal mode " + mode);
    }
    // With WAL, FULL syncs the log at every commit: a write that returned
    // survives a power loss.
    if ((rc = c.exec("PRAGMA synchronous=FULL")) != SQLITE_OK) return fail(rc);
    // The log is folded into the database once it holds 4 MiB of pages, and
    // cut back to at most 4 MiB when it starts over: the log stays bounded
    // however many writes are made. (A database made by an earlier version
    // has pages of 64 KiB, a new one of 4 KiB.)
    sqlite3_int64 pageSize = 0;
    if ((rc = c.pragmaInteger("PRAGMA page_size", pageSize)) != SQLITE_OK) return fail(rc);
    const sqlite3_int64 checkpointPages =
        std::max<sqlite3_int64>(16, LOG_LIMIT_BYTES / std::max<sqlite3_int64>(pageSize, 512));
    if ((rc = c.exec("PRAGMA wal_autocheckpoint=" + std::to_string(checkpointPages))) != SQLITE_OK) return fail(rc);
    if ((rc = c.exec("PRAGMA journal_size_limit=" + std::to_string(LOG_LIMIT_BYTES))) != SQLITE_OK) return fail(rc);

    bool imported = false;
    const StoreResult earlier = takeUpEarlierFile(c, opening, imported);
    if (!earlier.ok()) return earlier;

    connection_ = std::move(connection);
    forget();
    return {};
}

// Sets up the table and takes the earlier file up, when the database has
// not done so yet; moves the earlier file aside once its keys are committed.
StoreResult KeyValueStore::takeUpEarlierFile(Connection& c, Opening opening, bool& imported) const
{
    const auto fail = [&](int code) { return StoreResult::failure(statusOf(code), sqliteText(code, c.db)); };
    const bool repair = opening == Opening::Repair;
    int rc = SQLITE_OK;
    sqlite3_int64 schema = 0;
    if ((rc = c.pragmaInteger("PRAGMA user_version", schema)) != SQLITE_OK) return fail(rc);
    std::optional<StoreFile::Earlier> earlier;
    if (schema < SCHEMA_VERSION) {
        Transaction transaction(c);
        if ((rc = transaction.begin()) != SQLITE_OK) return fail(rc);
        if ((rc = c.exec(SQL_CREATE)) != SQLITE_OK) return fail(rc);
        if ((rc = c.exec(SQL_CREATE_PARTS)) != SQLITE_OK) return fail(rc);
        // Again under the write lock: another process may have set it up meanwhile.
        if ((rc = c.pragmaInteger("PRAGMA user_version", schema)) != SQLITE_OK) return fail(rc);
        if (schema < SCHEMA_WITH_ENTRIES) {
            earlier = place_->readEarlier();
            switch (earlier->state) {
            case StoreFile::Earlier::State::Unreadable:
                return StoreResult::failure(StoreStatus::Unreadable, "the earlier key-value store file " +
                                                                         place_->earlierFile().string() +
                                                                         " could not be read: " + earlier->problem);
            case StoreFile::Earlier::State::Read:
                // Reading never takes it up: the file is moved aside after.
                if (!repair) {
                    return StoreResult::failure(
                        StoreStatus::Unreadable,
                        "the earlier key-value store file " + place_->earlierFile().string() + " is not taken up yet");
                }
                // Rows already there are newer than the file.
                for (const auto& [key, value] : earlier->values) {
                    if ((rc = c.put(SQL_INSERT_OR_IGNORE, key, value)) != SQLITE_OK) return fail(rc);
                }
                imported = true;
                break;
            case StoreFile::Earlier::State::NotAnObject:
                if (!repair) {
                    return StoreResult::failure(
                        StoreStatus::Unreadable,
                        "the earlier key-value store file " + place_->earlierFile().string() + " is not taken up yet");
                }
                break;
            case StoreFile::Earlier::State::Missing: break;
            }
        }
        if (schema < SCHEMA_VERSION &&
            (rc = c.exec("PRAGMA user_version=" + std::to_string(SCHEMA_VERSION))) != SQLITE_OK) {
            return fail(rc);
        }
        if ((rc = transaction.commit()) != SQLITE_OK) return fail(rc);
    }
    if (!repair) return {};
    // The earlier file is moved aside only once its rows are committed; one
    // still there after a crash in between (or put back) was taken already.
    if (!earlier) {
        struct stat info {};
        if (fs_->lstat(place_->earlierFile().c_str(), &info) != 0) return {};
        earlier = place_->readEarlier();
    }
    if (earlier->state == StoreFile::Earlier::State::Read) place_->moveEarlierAside(true, "");
    if (earlier->state == StoreFile::Earlier::State::NotAnObject) place_->moveEarlierAside(false, earlier->problem);
    return {};
}

void KeyValueStore::closeDatabase() const
{
    connection_.reset();
}

bool KeyValueStore::sameFileStill() const
{
    const auto found = place_->inspect();
    return found.ok() && found.value.kind == StoreFile::Place::Kind::Regular &&
           found.value.device == connection_->device && found.value.inode == connection_->inode;
}

StoreResult KeyValueStore::ensureOpen(Opening opening) const
{
    if (connection_ && sameFileStill()) return {};
    // Moved or replaced by someone else: what memory knew of it is no longer
    // what the database holds, unless what is there now turns out corrupt.
    auto known = std::move(cache_);
    auto knownParts = std::move(parts_);
    forget();
    StoreResult result = openDatabase(opening);
    if (result.status == StoreStatus::Corrupt && opening == Opening::Repair) {
        cache_ = std::move(known);
        parts_ = std::move(knownParts);
        recoverFromCorruption(result.reason);
        result = openDatabase(opening);
    }
    if (result.ok()) {
        reported_.clear();
        return result;
    }
    closeDatabase();
    if (result.reason != reported_) {
        reported_ = result.reason;
        Console::line("Vardenix: the key-value store file " + file_.string() + " could not be read (" + result.reason +
                      "); left it as it is, working from memory and storing nothing until it can be " +
                      (result.status == StoreStatus::Corrupt ? "moved aside" : "read"));
    }
    return result;
}

void KeyValueStore::recoverFromCorruption(const std::string& problem) const
{
    std::optional<StoreFile::Place> opened;
    if (connection_) {
        opened = StoreFile::Place{StoreFile::Place::Kind::Regular, connection_->device, connection_->inode, 0};
    }
    closeDatabase();

    // What memory knew of it is the best there is: it is written into the
    // new database by the next write, and answered meanwhile.
    Values known;
    for (auto& [key, value] : cache_) {
        if (value) known.emplace(key, std::move(*value));
    }
    for (const auto& [key, parts] : parts_) {
        if (parts) known.try_emplace(key, joined(*parts));
    }
    forget();
    if (!known.empty()) {
        for (const auto& [key, value] : known) overlay_.try_emplace(key, value);
        std::vector<Change> changes;
        for (auto& [key, value] : known) changes.emplace_back(key, std::move(value));
        pending_.insert(pending_.begin(), Pending{std::move(changes), nullptr, nullptr});
    }
    place_->moveDatabaseAside(problem, opened ? &*opened : nullptr);
    reported_.clear();
}

// ---- Reading ----

// Reads again from the start next time; a corrupt database is moved aside by
// the next open or write, never by a read. One line for each new reason.
void KeyValueStore::readFailed(const StoreResult& result) const
{
    closeDatabase();
    if (result.reason != reported_) {
        reported_ = result.reason;
        Console::line("Vardenix: the key-value store file " + file_.string() + " could not be read (" + result.reason +
                      ")");
    }
}

void KeyValueStore::refreshCache() const
{
    sqlite3_int64 version = 0;
    if (connection_->pragmaInteger(SQL_DATA_VERSION, version) != SQLITE_OK || version != connection_->version) {
        forget();
        connection_->version = version;
    }
}

StoreAnswer<std::optional<std::string>> KeyValueStore::readRow(const std::string& key) const
{
    int rc = SQLITE_OK;
    sqlite3_stmt* s = connection_->statement(SQL_SELECT, rc);
    if (s == nullptr) return {isBusyOrIo(rc) ? failure(rc) : corrupt("not this store's table: " + failure(rc).reason)};
    sqlite3_bind_blob64(s, 1, key.data(), key.size(), SQLITE_STATIC);
    rc = sqlite_->step(s);
    std::optional<std::string> value;
    if (rc == SQLITE_ROW) value = columnBytes(s, 0);
    sqlite3_reset(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return {failure(rc)};
    cache_[key] = value;
    return {{}, std::move(value)};
}

StoreResult KeyValueStore::readRows() const
{
    if (!connection_) return {};
    refreshCache();
    if (complete_) return {};
    int rc = SQLITE_OK;
    sqlite3_stmt* s = connection_->statement(SQL_SELECT_ALL, rc);
    if (s == nullptr) return isBusyOrIo(rc) ? failure(rc) : corrupt("not this store's table: " + failure(rc).reason);
    std::map<std::string, std::optional<std::string>> rows;
    while ((rc = sqlite_->step(s)) == SQLITE_ROW) rows[columnBytes(s, 0)] = columnBytes(s, 1);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return failure(rc);
    cache_ = std::move(rows);
    complete_ = true;
    return readAllParts();
}

StoreResult KeyValueStore::readAllParts() const
{
    if (partsComplete_) return {};
    int rc = SQLITE_OK;
    sqlite3_stmt* s = connection_->statement(SQL_PARTS_ALL, rc);
    if (s == nullptr) return isBusyOrIo(rc) ? failure(rc) : corrupt("not this store's table: " + failure(rc).reason);
    std::map<std::string, std::optional<Parts>> all;
    while ((rc = sqlite_->step(s)) == SQLITE_ROW) {
        auto& parts = all[columnBytes(s, 0)];
        if (!parts) parts.emplace();
        parts->emplace_hint(parts->end(), columnBytes(s, 1), columnBytes(s, 2));
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return failure(rc);
    parts_ = std::move(all);
    partsComplete_ = true;
    return {};
}

void KeyValueStore::forget() const
{
    cache_.clear();
    complete_ = false;
    parts_.clear();
    partsComplete_ = false;
}

const KeyValueStore::Parts* KeyValueStore::storedParts(const std::string& key, StoreResult& problem) const
{
    if (const auto found = parts_.find(key); found != parts_.end()) return found->second ? &*found->second : nullptr;
    if (partsComplete_ || !connection_) return nullptr;
    int rc = SQLITE_OK;
    sqlite3_stmt* s = connection_->statement(SQL_PARTS_OF, rc);
    if (s == nullptr) {
        problem = isBusyOrIo(rc) ? failure(rc) : corrupt("not this store's table: " + failure(rc).reason);
        return nullptr;
    }
    bindBytes(s, 1, key);
    Parts parts;
    while ((rc = sqlite_->step(s)) == SQLITE_ROW) parts.emplace_hint(parts.end(), columnBytes(s, 0), columnBytes(s, 1));
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        problem = failure(rc);
        return nullptr;
    }
    auto& slot = parts_[key];
    if (!parts.empty()) slot = std::move(parts);
    return slot ? &*slot : nullptr;
}

StoreAnswer<std::optional<std::string>> KeyValueStore::storedValue(const std::string& key) const
{
    auto found = cache_.find(key);
    if (found == cache_.end() && !complete_) {
        auto answer = readRow(key);
        if (!answer.ok() || answer.value) return answer;
        found = cache_.find(key);
    }
    if (found != cache_.end() && found->second) return {{}, found->second};
    // No whole value: its parts, when it is kept so.
    StoreResult problem;
    const Parts* parts = storedParts(key, problem);
    if (!problem.ok()) return {problem};
    if (!parts) return {};
    return {{}, joined(*parts)};
}

StoreAnswer<std::optional<std::string>> KeyValueStore::read(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    if (const auto held = overlay_.find(key); held != overlay_.end()) return {{}, held->second};
    const StoreResult opened = ensureOpen(Opening::Read);
    if (!opened.ok()) return {opened};
    if (!connection_) return {};
    refreshCache();
    auto answer = storedValue(key);
    if (!answer.ok()) readFailed(answer.result);
    return answer;
}

StoreAnswer<Values> KeyValueStore::readAll() const
{
    std::lock_guard lock(mutex_);
    StoreAnswer<Values> answer;
    answer.result = ensureOpen(Opening::Read);
    if (answer.ok()) answer.result = readRows();
    if (!answer.ok()) {
        readFailed(answer.result);
        return answer;
    }
    if (connection_) {
        for (const auto& [key, value] : cache_) {
            if (value) answer.value.emplace(key, *value);
        }
        for (const auto& [key, parts] : parts_) {
            if (parts) answer.value.try_emplace(key, joined(*parts));
        }
    }
    for (const auto& [key, value] : overlay_) {
        if (value) {
            answer.value[key] = *value;
        } else {
            answer.value.erase(key);
        }
    }
    return answer;
}

std::optional<std::string> KeyValueStore::get(const std::string& key) const
{
    auto answer = read(key);
    if (!answer.ok()) throw StoreError(std::move(answer.result));
    return std::move(answer.value);
}

Values KeyValueStore::snapshot() const
{
    auto answer = readAll();
    if (!answer.ok()) throw StoreError(std::move(answer.result));
    return std::move(answer.value);
}

// ---- Writing ----

StoreResult KeyValueStore::put(const std::string& key, const std::string& value)
{
    Pending pending;
    pending.changes.emplace_back(key, value);
    std::lock_guard lock(mutex_);
    return write(std::move(pending));
}

StoreResult KeyValueStore::remove(const std::string& key)
{
    Pending pending;
    pending.changes.emplace_back(key, std::nullopt);
    std::lock_guard lock(mutex_);
    return write(std::move(pending));
}

StoreResult KeyValueStore::apply(const std::vector<Change>& changes)
{
    if (changes.empty()) return {};
    std::lock_guard lock(mutex_);
    return write(Pending{changes, nullptr, nullptr});
}

StoreResult KeyValueStore::update(Edit edit)
{
    std::lock_guard lock(mutex_);
    return write(Pending{{}, std::move(edit), nullptr});
}

StoreResult KeyValueStore::updateParts(PartsEdit edit)
{
    std::lock_guard lock(mutex_);
    return write(Pending{{}, nullptr, std::move(edit)});
}

StoreResult KeyValueStore::write(Pending pending)
{
    pending_.push_back(std::move(pending));
    const std::size_t added = pending_.size() - 1;
    StoreResult result = commitPending();
    if (result.ok()) {
        pending_.clear();
        overlay_.clear();
        overlayParts_.clear();
        return result;
    }
    // An edit that threw is gone from the list; nothing is kept of it.
    if (pending_.size() > added) runOnMemory(pending_[added]);
    Console::line("Vardenix: the key-value store could not write " + file_.string() + " (" + result.reason +
                  "); the change is kept in memory");
    return result;
}

// Runs `pending` over what memory answers and keeps its changes there.
void KeyValueStore::runOnMemory(const Pending& pending)
{
    if (!pending.edit && !pending.partsEdit) {
        for (const auto& [key, value] : pending.changes) {
            overlay_[key] = value;
            overlayParts_.erase(key);
        }
        return;
    }
    std::map<std::string, std::optional<std::string>> fetched;
    const Reader read = [&](const std::string& key) -> const std::string* {
        if (const auto held = overlay_.find(key); held != overlay_.end())
            return held->second ? &*held->second : nullptr;
        auto& slot = fetched[key];
        if (connection_) {
            if (auto answer = storedValue(key); answer.ok()) slot = std::move(answer.value);
        }
        return slot ? &*slot : nullptr;
    };
    const PartsReader readParts = [&](const std::string& key) -> const Parts* {
        if (overlay_.count(key) > 0) {
            const auto held = overlayParts_.find(key);
            return held != overlayParts_.end() ? &held->second : nullptr;
        }
        StoreResult problem;
        return storedParts(key, problem);
    };
    try {
        if (pending.edit) {
            for (auto& [key, value] : pending.edit(read)) {
                overlay_[key] = std::move(value);
                overlayParts_.erase(key);
            }
            return;
        }
        Edited edited = pending.partsEdit(read, readParts);
        for (auto& [key, value] : edited.changes) {
            overlay_[key] = std::move(value);
            overlayParts_.erase(key);
        }
        // The parts as they are after the changes, and the value they make.
        std::map<std::string, Parts> changed;
        for (auto& change : edited.parts) {
            auto at = changed.find(change.key);
            if (at == changed.end()) {
                const Parts* base = readParts(change.key);
                at = changed.emplace(change.key, base ? *base : Parts{}).first;
            }
            if (change.value) {
                at->second[change.part] = std::move(*change.value);
            } else {
                at->second.erase(change.part);
            }
        }
        for (auto& [key, parts] : changed) {
            overlay_[key] = parts.empty() ? std::nullopt : std::optional<std::string>(joined(parts));
            overlayParts_[key] = std::move(parts);
        }
    } catch (...) {
        // Already reported by the transaction that ran it first.
    }
}

StoreResult KeyValueStore::commitPending()
{
    StoreResult result;
    for (int attempt = 0; attempt < 2; ++attempt) {
        result = ensureOpen(Opening::Repair);
        if (!result.ok()) return result;
        int rc = SQLITE_OK;
        const auto failed = [&](int code) {
            result = failure(code);
            // A commit that reported failure may still have been made: what
            // memory knows of the rows is read anew. Of a corrupt database,
            // it is the best there is and goes into the new one.
            if (result.status != StoreStatus::Corrupt) forget();
            return false;
        };
        const bool done = [&] {
            Transaction transaction(*connection_);
            if ((rc = transaction.begin()) != SQLITE_OK) return failed(rc);
            refreshCache();

            // The rows as this transaction leaves them, over the rows as they
            // are: each key's last change, pointing into the pending writes
            // or into what their edits produced (no value is copied).
            std::map<std::string_view, std::optional<std::string>*> staged;
            std::vector<std::vector<Change>> produced;
            produced.reserve(pending_.size());
            // Whole values an edit read of keys kept in parts.
            std::vector<std::unique_ptr<std::string>> joinedValues;
            StoreResult readProblem;
            bool wrote = false;
            const auto current = [&](const std::string& key) -> const std::string* {
                if (const auto found = cache_.find(key); found != cache_.end()) {
                    return found->second ? &*found->second : nullptr;
                }
                if (complete_) return nullptr;
                if (auto answer = readRow(key); !answer.ok()) {
                    if (readProblem.ok()) readProblem = std::move(answer.result);
                    return nullptr;
                }
                const auto found = cache_.find(key);
                return found->second ? &*found->second : nullptr;
            };
            // Parts are changed in the database as they come, so what the
            // database holds of them is what the transaction sees.
            const auto currentParts = [&](const std::string& key) -> const Parts* {
                StoreResult problem;
                const Parts* parts = storedParts(key, problem);
                if (!problem.ok() && readProblem.ok()) readProblem = std::move(problem);
                return parts;
            };
            const Reader read = [&](const std::string& key) -> const std::string* {
                if (const auto found = staged.find(key); found != staged.end()) {
                    return *found->second ? &**found->second : nullptr;
                }
                if (const std::string* whole = current(key)) return whole;
                const Parts* parts = currentParts(key);
                if (!parts) return nullptr;
                joinedValues.push_back(std::make_unique<std::string>(joined(*parts)));
                return joinedValues.back().get();
            };
            const PartsReader readParts = [&](const std::string& key) -> const Parts* {
                if (staged.count(key) > 0) return nullptr;
                return currentParts(key);
            };
            const auto readFailed = [&] {
                result = std::move(readProblem);
                forget();
                return false;
            };
            // Drops every part of `key` (a whole value replaces them).
            const auto dropParts = [&](const std::string& key) {
                if (const auto found = parts_.find(key); found != parts_.end() && !found->second) return SQLITE_OK;
                if (partsComplete_ && parts_.count(key) == 0) return SQLITE_OK;
                int changed = 0;
                const int code = connection_->run(SQL_PARTS_DELETE, {&key}, &changed);
                if (code != SQLITE_OK) return code;
                if (changed > 0) wrote = true;
                parts_[key] = std::nullopt;
                return SQLITE_OK;
            };
            // Makes one part change in the database and in memory.
            const auto changePart = [&](PartChange& change) {
                const std::string& key = change.key;
                // A whole value staged for the key comes first, then the
                // key becomes its parts: the whole value goes.
                if (const auto found = staged.find(key); found != staged.end()) {
                    staged.erase(found);
                    if ((rc = dropParts(key)) != SQLITE_OK) return rc;
                }
                const std::string* whole = current(key);
                if (!readProblem.ok()) return SQLITE_OK;
                if (whole != nullptr) {
                    if ((rc = connection_->remove(key)) != SQLITE_OK) return rc;
                    cache_[key] = std::nullopt;
                    wrote = true;
                }
                const Parts* parts = currentParts(key);
                if (!readProblem.ok()) return SQLITE_OK;
                const auto held = parts ? parts->find(change.part) : Parts::const_iterator();
                const bool present = parts != nullptr && held != parts->end();
                if (change.value ? present && held->second == *change.value : !present) return SQLITE_OK;
                rc = change.value ? connection_->run(SQL_PART_UPSERT, {&key, &change.part, &*change.value})
                                  : connection_->run(SQL_PART_DELETE, {&key, &change.part});
                if (rc != SQLITE_OK) return rc;
                wrote = true;
                auto& slot = parts_[key];
                if (change.value) {
                    if (!slot) slot.emplace();
                    (*slot)[change.part] = std::move(*change.value);
                } else if (slot) {
                    slot->erase(change.part);
                    if (slot->empty()) slot.reset();
                }
                return SQLITE_OK;
            };
            for (std::size_t i = 0; i < pending_.size(); ++i) {
                std::vector<Change>* changes = &pending_[i].changes;
                std::vector<PartChange> partChanges;
                if (pending_[i].edit || pending_[i].partsEdit) {
                    try {
                        if (pending_[i].edit) {
                            produced.push_back(pending_[i].edit(read));
                        } else {
                            Edited edited = pending_[i].partsEdit(read, readParts);
                            produced.push_back(std::move(edited.changes));
                            partChanges = std::move(edited.parts);
                        }
                    } catch (const std::exception& e) {
                        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
                        result = StoreResult::failure(StoreStatus::Unreadable,
                                                      std::string("a change could not be worked out: ") + e.what());
                        // Parts changed before it are rolled back.
                        forget();
                        return false;
                    } catch (...) {
                        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
                        result = StoreResult::failure(StoreStatus::Unreadable, "a change could not be worked out");
                        forget();
                        return false;
                    }
                    changes = &produced.back();
                }
                if (!readProblem.ok()) return readFailed();
                for (auto& [key, value] : *changes) staged[key] = &value;
                for (auto& change : partChanges) {
                    if ((rc = changePart(change)) != SQLITE_OK) return failed(rc);
                    if (!readProblem.ok()) return readFailed();
                }
            }

            for (const auto& [view, value] : staged) {
                const std::string key(view);
                if ((rc = dropParts(key)) != SQLITE_OK) return failed(rc);
                const std::string* now = current(key);
                if (!readProblem.ok()) return readFailed();
                if (*value ? (now != nullptr && *now == **value) : now == nullptr) continue;
                rc = *value ? connection_->put(SQL_UPSERT, key, **value) : connection_->remove(key);
                if (rc != SQLITE_OK) return failed(rc);
                wrote = true;
            }
            if (!wrote) {
                transaction.rollback();
                return true;
            }
            if ((rc = transaction.commit()) != SQLITE_OK) return failed(rc);
            // Stored: the pending writes go, so their values move into memory.
            for (auto& [view, value] : staged) cache_[std::string(view)] = std::move(*value);
            return true;
        }();
        if (done) return {};
        if (result.status != StoreStatus::Corrupt) return result;
        recoverFromCorruption(result.reason);
    }
    return result;
}

}  // namespace vardenix::platform
