#include "platform/foundation/KeyValueStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include <boost/json.hpp>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"

namespace vardenix::platform {

namespace fs = std::filesystem;

namespace {

// The file an earlier version kept the store in, imported once.
constexpr const char* JSON_FILE_NAME = "preferences.json";
// Such a file was never larger than this: that version refused to write more.
constexpr std::size_t MAX_JSON_BYTES = 8 * 1024 * 1024;
// PRAGMA user_version once the table exists and the earlier file is taken up.
constexpr int SCHEMA_VERSION = 1;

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

using Values = std::map<std::string, std::string>;

std::string errnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

template <class Call>
auto retryingEintr(Call call)
{
    while (true) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// SQLITE_CORRUPT and SQLITE_NOTADB: the file is there and opens, but its
// content is no database of this store.
bool isCorrupt(int rc)
{
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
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

// ---- The file of an earlier version ----

// Reads the file into `text`. Answers "" when it did, "missing" when there is
// none, else why it cannot be read now.
std::string readJsonFile(FileSystem& fileSystem, const fs::path& path, std::string& text)
{
    text.clear();
    struct stat info {};
    if (retryingEintr([&] { return fileSystem.lstat(path.c_str(), &info); }) != 0) {
        return errno == ENOENT ? "missing" : errnoText(errno);
    }
    if (!S_ISREG(info.st_mode)) return kindOf(info.st_mode);
    if (static_cast<std::size_t>(info.st_size) > MAX_JSON_BYTES) return "larger than any such file";
    const int fd =
        retryingEintr([&] { return fileSystem.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW); });
    if (fd < 0) return errno == ENOENT ? "missing" : errnoText(errno);
    struct Closer {
        FileSystem& fileSystem;
        int fd;
        ~Closer() { fileSystem.close(fd); }
    } closer{fileSystem, fd};
    if (fileSystem.fstat(fd, &info) != 0) return errnoText(errno);
    if (!S_ISREG(info.st_mode)) return kindOf(info.st_mode);
    char buffer[64 * 1024];
    while (true) {
        const ssize_t n = retryingEintr([&] { return fileSystem.read(fd, buffer, sizeof buffer); });
        if (n < 0) return errnoText(errno);
        if (n == 0) return "";
        if (text.size() + static_cast<std::size_t>(n) > MAX_JSON_BYTES) return "larger than any such file";
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Parses the earlier file's text: one JSON object of text to text. Answers ""
// on success, else why it is no such object.
std::string parseJsonObject(const std::string& text, Values& out)
{
    if (text.empty()) return "";  // an empty file was an empty store
    boost::json::parse_options options;
    // That store kept whatever bytes it was given.
    options.allow_invalid_utf8 = true;
    boost::system::error_code ec;
    const boost::json::value root = boost::json::parse(text, ec, {}, options);
    if (ec) return "not valid JSON: " + ec.message();
    if (!root.is_object()) return "not a JSON object";
    Values values;
    for (const auto& entry : root.get_object()) {
        if (!entry.value().is_string()) {
            return "the value of \"" + std::string(entry.key()) + "\" is not a text";
        }
        const auto& value = entry.value().get_string();
        values[std::string(entry.key())] = std::string(value.data(), value.size());
    }
    out = std::move(values);
    return "";
}

// A name beside `file` that nothing holds yet: "<file><infix><epoch ms>".
fs::path freeNameBeside(const fs::path& file, const char* infix)
{
    const std::string base = file.string() + infix + std::to_string(systemClock()->wallMs());
    fs::path aside = base;
    std::error_code ec;
    for (int n = 1; fs::exists(fs::symlink_status(aside, ec)) && n < 1000; ++n) aside = base + "-" + std::to_string(n);
    return aside;
}

// An advisory lock on "<database>.lock" while the object lives. Whoever moves
// a database aside holds it, so that two processes that both find it corrupt
// never move a fresh one. The lock file is never removed.
class FileLock {
public:
    FileLock(FileSystem& fileSystem, const fs::path& file) : fileSystem_(fileSystem)
    {
        const std::string path = file.string() + ".lock";
        fd_ = retryingEintr([&] {
            return fileSystem_.open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                                    S_IRUSR | S_IWUSR);
        });
        if (fd_ >= 0 && retryingEintr([&] { return fileSystem_.flock(fd_, LOCK_EX); }) != 0) {
            fileSystem_.close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0) fileSystem_.close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    FileSystem& fileSystem_;
    int fd_ = -1;
};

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
      fs_(fileSystem ? std::move(fileSystem) : realFileSystem())
{
    std::lock_guard lock(mutex_);
    if (ensureOpen()) {
        std::map<std::string, std::string> all;
        int rc = SQLITE_OK;
        if (!readAll(all, rc) && isCorrupt(rc)) recoverFromCorruption(sqliteText(rc, connection_->db));
    }
}

KeyValueStore::~KeyValueStore() = default;

// ---- Opening ----

bool KeyValueStore::openDatabase(std::string& why, bool& corrupt) const
{
    corrupt = false;
    closeDatabase();
    const fs::path folder = file_.parent_path().empty() ? fs::path(".") : file_.parent_path();
    std::error_code ignored;
    fs::create_directories(folder, ignored);  // in case it went away; failures show below

    // The file is made here, not by SQLite: so it gets mode 0600 (SQLite
    // gives its -wal and -shm files the database's mode), and nothing that is
    // not a regular file is ever opened.
    struct stat info {};
    std::optional<FileLock> creating;
    if (retryingEintr([&] { return fs_->lstat(file_.c_str(), &info); }) != 0) {
        if (errno != ENOENT) {
            why = errnoText(errno);
            return false;
        }
        // A log or index without its database belongs to one that is gone
        // (deleted, or moved aside by hand): SQLite would take that log into
        // the new database. Removed under the lock, so that no process
        // creating the database at the same time loses its own.
        creating.emplace(*fs_, file_);
        if (!creating->held()) {
            why = "lock " + file_.string() + ".lock: " + errnoText(errno);
            return false;
        }
        if (retryingEintr([&] { return fs_->lstat(file_.c_str(), &info); }) != 0 && errno == ENOENT) {
            for (const char* suffix : {"-wal", "-shm"}) fs_->unlink((file_.string() + suffix).c_str());
        }
    } else if (!S_ISREG(info.st_mode)) {
        why = kindOf(info.st_mode);
        return false;
    }
    const int fd = retryingEintr([&] {
        return fs_->open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);
    });
    creating.reset();
    if (fd < 0) {
        why = errno == ELOOP ? "a symbolic link" : errnoText(errno);
        return false;
    }
    const int statResult = fs_->fstat(fd, &info);
    const int statError = errno;
    bool modeSet = true;
    if (statResult == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) != (S_IRUSR | S_IWUSR)) {
        modeSet = fs_->fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    }
    const int modeError = errno;
    fs_->close(fd);
    if (statResult != 0) {
        why = errnoText(statError);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        why = kindOf(info.st_mode);
        return false;
    }
    if (!modeSet) {
        why = "set mode 0600: " + errnoText(modeError);
        return false;
    }

    auto connection = std::make_unique<Connection>(*sqlite_);
    connection->device = info.st_dev;
    connection->inode = info.st_ino;
    Connection& c = *connection;
    const auto fail = [&](int code) {
        why = sqliteText(code, c.db);
        corrupt = isCorrupt(code);
        return false;
    };
    int rc = sqlite_->open(file_.c_str(), &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX);
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_busy_timeout(c.db, BUSY_TIMEOUT_MS);
    // The log stays when the last connection closes. Deleting it goes by its
    // name, which, once the database has been moved aside or replaced, names
    // the log of another database.
    int persist = 1;
    sqlite3_file_control(c.db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);

    // Whether it is this store's database, before anything is written to it:
    // one that is not is moved aside as it was found.
    sqlite3_int64 tables = 0;
    if ((rc = c.pragmaInteger("SELECT count(*) FROM sqlite_master", tables)) != SQLITE_OK) return fail(rc);
    if (tables > 0) {
        sqlite3_stmt* probe = c.statement(SQL_SELECT_ALL, rc);
        if (probe == nullptr) {
            why = "not this store's table: " + sqliteText(rc, c.db);
            corrupt = !isBusyOrIo(rc);
            return false;
        }
    }

    // Values run to megabytes (the settings record): large pages make a
    // write of one a few dozen page writes, not hundreds. Takes effect only
    // on a database that holds no page yet.
    if (tables == 0 && (rc = c.exec("PRAGMA page_size=65536")) != SQLITE_OK) return fail(rc);

    std::string mode;
    if ((rc = c.text("PRAGMA journal_mode=WAL", mode)) != SQLITE_OK) return fail(rc);
    if (mode != "wal") {
        why = "the database stays in journal mode " + mode;
        return false;
    }
    // With WAL, FULL syncs the log at every commit: a write that returned
    // survives a power loss.
    if ((rc = c.exec("PRAGMA synchronous=FULL")) != SQLITE_OK) return fail(rc);
    // The log is folded into the database once it holds this many pages
    // (16 MiB): a value rewritten by many writes is copied there once.
    if ((rc = c.exec("PRAGMA wal_autocheckpoint=256")) != SQLITE_OK) return fail(rc);

    sqlite3_int64 schema = 0;
    if ((rc = c.pragmaInteger("PRAGMA user_version", schema)) != SQLITE_OK) return fail(rc);
    const fs::path json = folder / JSON_FILE_NAME;
    bool imported = false;
    if (schema < SCHEMA_VERSION) {
        Transaction transaction(c);
        if ((rc = transaction.begin()) != SQLITE_OK) return fail(rc);
        if ((rc = c.exec(SQL_CREATE)) != SQLITE_OK) return fail(rc);
        // Again under the write lock: another process may have set it up meanwhile.
        if ((rc = c.pragmaInteger("PRAGMA user_version", schema)) != SQLITE_OK) return fail(rc);
        bool takenUp = true;
        if (schema < SCHEMA_VERSION) {
            std::string text;
            const std::string problem = readJsonFile(*fs_, json, text);
            Values values;
            if (problem.empty() && parseJsonObject(text, values).empty()) {
                // Rows already there are newer than the file.
                for (const auto& [key, value] : values) {
                    if ((rc = c.put(SQL_INSERT_OR_IGNORE, key, value)) != SQLITE_OK) return fail(rc);
                }
                imported = true;
            } else if (problem.empty()) {
                imported = true;  // moved aside as unreadable below
            } else if (problem != "missing") {
                takenUp = false;
                Console::line("Vardenix: the earlier key-value store file " + json.string() + " could not be read (" +
                              problem + "); left it as it is, to be taken up at a later start");
            }
            if (takenUp && (rc = c.exec("PRAGMA user_version=" + std::to_string(SCHEMA_VERSION))) != SQLITE_OK) {
                return fail(rc);
            }
        }
        if ((rc = transaction.commit()) != SQLITE_OK) return fail(rc);
    }
    // The earlier file is moved aside only once its rows are committed; one
    // still there after a crash in between was taken already.
    struct stat jsonInfo {};
    if (imported || (fs_->lstat(json.c_str(), &jsonInfo) == 0 && S_ISREG(jsonInfo.st_mode))) {
        std::string text;
        Values values;
        const bool readable = readJsonFile(*fs_, json, text).empty();
        const std::string unparsable = readable ? parseJsonObject(text, values) : "";
        if (readable) {
            const bool good = unparsable.empty();
            const fs::path aside = freeNameBeside(json, good ? ".imported-" : ".unreadable-");
            const std::string what =
                good ? "Vardenix: took the earlier key-value store file " + json.string() + " into " + file_.string()
                     : "Vardenix: the earlier key-value store file " + json.string() + " could not be read (" +
                           unparsable + ")";
            if (fs_->rename(json.c_str(), aside.c_str()) == 0) {
                Console::line(what + "; moved it aside to " + aside.string());
            } else {
                Console::line(what + " nor moved aside (" + errnoText(errno) + ")");
            }
        }
    }
    connection_ = std::move(connection);
    cache_.clear();
    complete_ = false;
    return true;
}

void KeyValueStore::closeDatabase() const
{
    connection_.reset();
}

bool KeyValueStore::sameFileStill() const
{
    struct stat info {};
    if (retryingEintr([&] { return fs_->lstat(file_.c_str(), &info); }) != 0) return false;
    return info.st_dev == connection_->device && info.st_ino == connection_->inode;
}

bool KeyValueStore::ensureOpen() const
{
    if (connection_ && sameFileStill()) return true;
    // Moved or replaced by someone else: what memory knew of it is no longer
    // what the database holds, unless what is there now turns out corrupt.
    auto known = std::move(cache_);
    cache_.clear();
    complete_ = false;
    std::string why;
    bool corrupt = false;
    bool opened = openDatabase(why, corrupt);
    if (!opened && corrupt) {
        cache_ = std::move(known);
        recoverFromCorruption(why);
        opened = openDatabase(why, corrupt);
    }
    if (opened) {
        reported_.clear();
        return true;
    }
    if (!why.empty() && why != reported_) {
        reported_ = why;
        Console::line("Vardenix: the key-value store file " + file_.string() + " could not be read (" + why +
                      "); left it as it is, working from memory and storing nothing until it can be read");
    }
    return false;
}

void KeyValueStore::recoverFromCorruption(const std::string& problem) const
{
    const std::optional<std::pair<dev_t, ino_t>> opened =
        connection_ ? std::optional(std::pair(connection_->device, connection_->inode)) : std::nullopt;
    closeDatabase();

    // What memory knew of it is the best there is: it is written into the
    // new database by the next write, and answered meanwhile.
    Values known;
    for (auto& [key, value] : cache_) {
        if (value) known.emplace(key, std::move(*value));
    }
    cache_.clear();
    complete_ = false;
    if (!known.empty()) {
        for (const auto& [key, value] : known) overlay_.try_emplace(key, value);
        std::vector<Change> changes;
        for (auto& [key, value] : known) changes.emplace_back(key, std::move(value));
        pending_.insert(pending_.begin(), Pending{std::move(changes), nullptr});
    }

    const FileLock lock(*fs_, file_);
    struct stat info {};
    const bool there = fs_->lstat(file_.c_str(), &info) == 0;
    // Another process may have moved it and started anew already.
    if (!lock.held() || !there || (opened && (info.st_dev != opened->first || info.st_ino != opened->second))) {
        return;
    }
    const fs::path aside = freeNameBeside(file_, ".unreadable-");
    const std::string what =
        "Vardenix: the key-value store file " + file_.string() + " could not be read (" + problem + ")";
    if (fs_->rename(file_.c_str(), aside.c_str()) != 0) {
        Console::line(what + " nor moved aside (" + errnoText(errno) + "); working from memory");
        return;
    }
    // Its log and index belong to it; a new database must not find them.
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string from = file_.string() + suffix;
        const std::string to = aside.string() + suffix;
        if (fs_->rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) fs_->unlink(from.c_str());
    }
    Console::line(what + "; moved it aside to " + aside.string() + " and started anew");
}

// ---- Reading ----

void KeyValueStore::refreshCache() const
{
    sqlite3_int64 version = 0;
    if (connection_->pragmaInteger(SQL_DATA_VERSION, version) != SQLITE_OK || version != connection_->version) {
        cache_.clear();
        complete_ = false;
        connection_->version = version;
    }
}

bool KeyValueStore::readKey(const std::string& key, std::optional<std::string>& out, int& rc) const
{
    sqlite3_stmt* s = connection_->statement(SQL_SELECT, rc);
    if (s == nullptr) {
        rc = isCorrupt(rc) ? rc : SQLITE_CORRUPT;  // our table is not there as it should be
        return false;
    }
    sqlite3_bind_blob64(s, 1, key.data(), key.size(), SQLITE_STATIC);
    rc = sqlite_->step(s);
    if (rc == SQLITE_ROW) {
        out = columnBytes(s, 0);
    } else if (rc == SQLITE_DONE) {
        out.reset();
    }
    sqlite3_reset(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
    rc = SQLITE_OK;
    cache_[key] = out;
    return true;
}

bool KeyValueStore::readAll(std::map<std::string, std::string>& out, int& rc) const
{
    refreshCache();
    if (!complete_) {
        sqlite3_stmt* s = connection_->statement(SQL_SELECT_ALL, rc);
        if (s == nullptr) {
            rc = isCorrupt(rc) ? rc : SQLITE_CORRUPT;
            return false;
        }
        std::map<std::string, std::optional<std::string>> rows;
        while ((rc = sqlite_->step(s)) == SQLITE_ROW) rows[columnBytes(s, 0)] = columnBytes(s, 1);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) return false;
        cache_ = std::move(rows);
        complete_ = true;
    }
    rc = SQLITE_OK;
    out.clear();
    for (const auto& [key, value] : cache_) {
        if (value) out.emplace(key, *value);
    }
    return true;
}

std::optional<std::string> KeyValueStore::get(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    if (const auto held = overlay_.find(key); held != overlay_.end()) return held->second;
    if (!ensureOpen()) return std::nullopt;
    refreshCache();
    if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
    if (complete_) return std::nullopt;
    std::optional<std::string> value;
    int rc = SQLITE_OK;
    if (readKey(key, value, rc)) return value;
    const std::string why = sqliteText(rc, connection_->db);
    if (isCorrupt(rc)) {
        recoverFromCorruption(why);
        if (const auto held = overlay_.find(key); held != overlay_.end()) return held->second;
        return std::nullopt;
    }
    Console::line("Vardenix: the key-value store file " + file_.string() + " could not be read (" + why +
                  "); answered the key as absent");
    return std::nullopt;
}

Values KeyValueStore::snapshot() const
{
    std::lock_guard lock(mutex_);
    Values values;
    if (ensureOpen()) {
        int rc = SQLITE_OK;
        if (!readAll(values, rc)) {
            const std::string why = sqliteText(rc, connection_->db);
            if (isCorrupt(rc)) {
                recoverFromCorruption(why);
            } else {
                Console::line("Vardenix: the key-value store file " + file_.string() + " could not be read (" + why +
                              "); answered what memory holds");
                for (const auto& [key, value] : cache_) {
                    if (value) values.emplace(key, *value);
                }
            }
        }
    }
    for (const auto& [key, value] : overlay_) {
        if (value) {
            values[key] = *value;
        } else {
            values.erase(key);
        }
    }
    return values;
}

// ---- Writing ----

bool KeyValueStore::put(const std::string& key, const std::string& value)
{
    Pending pending;
    pending.changes.emplace_back(key, value);
    std::lock_guard lock(mutex_);
    return write(std::move(pending));
}

bool KeyValueStore::remove(const std::string& key)
{
    Pending pending;
    pending.changes.emplace_back(key, std::nullopt);
    std::lock_guard lock(mutex_);
    return write(std::move(pending));
}

bool KeyValueStore::apply(const std::vector<Change>& changes)
{
    if (changes.empty()) return true;
    std::lock_guard lock(mutex_);
    return write(Pending{changes, nullptr});
}

bool KeyValueStore::update(Edit edit)
{
    std::lock_guard lock(mutex_);
    return write(Pending{{}, std::move(edit)});
}

bool KeyValueStore::write(Pending pending)
{
    pending_.push_back(std::move(pending));
    const std::size_t added = pending_.size() - 1;
    std::string why;
    if (commitPending(why)) {
        pending_.clear();
        overlay_.clear();
        return true;
    }
    // An edit that threw is gone from the list; nothing is kept of it.
    if (pending_.size() > added) runOnMemory(pending_[added]);
    Console::line("Vardenix: the key-value store could not write " + file_.string() + " (" + why +
                  "); the change is kept in memory");
    return false;
}

// Runs `pending` over what memory answers and keeps its changes there.
void KeyValueStore::runOnMemory(const Pending& pending)
{
    if (!pending.edit) {
        for (const auto& [key, value] : pending.changes) overlay_[key] = value;
        return;
    }
    std::map<std::string, std::optional<std::string>> fetched;
    const Reader read = [&](const std::string& key) -> const std::string* {
        if (const auto held = overlay_.find(key); held != overlay_.end())
            return held->second ? &*held->second : nullptr;
        if (const auto found = cache_.find(key); found != cache_.end())
            return found->second ? &*found->second : nullptr;
        auto& slot = fetched[key];
        if (!complete_ && connection_) {
            int rc = SQLITE_OK;
            std::optional<std::string> value;
            if (readKey(key, value, rc)) slot = std::move(value);
        }
        return slot ? &*slot : nullptr;
    };
    try {
        for (auto& [key, value] : pending.edit(read)) overlay_[key] = std::move(value);
    } catch (...) {
        // Already reported by the transaction that ran it first.
    }
}

bool KeyValueStore::commitPending(std::string& why)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ensureOpen()) {
            why = reported_.empty() ? "the database could not be opened" : reported_;
            return false;
        }
        int rc = SQLITE_OK;
        bool corrupt = false;
        const auto failed = [&](int code) {
            why = sqliteText(code, connection_->db);
            corrupt = isCorrupt(code);
            // A commit that reported failure may still have been made: what
            // memory knows of the rows is read anew. Of a corrupt database,
            // it is the best there is and goes into the new one.
            if (!corrupt) {
                cache_.clear();
                complete_ = false;
            }
            return false;
        };
        bool done = [&] {
            Transaction transaction(*connection_);
            if ((rc = transaction.begin()) != SQLITE_OK) return failed(rc);
            refreshCache();

            // The rows as this transaction leaves them, over the rows as they
            // are: each key's last change, pointing into the pending writes
            // or into what their edits produced (no value is copied).
            std::map<std::string_view, std::optional<std::string>*> staged;
            std::vector<std::vector<Change>> produced;
            produced.reserve(pending_.size());
            int readFailure = SQLITE_OK;
            const auto current = [&](const std::string& key) -> const std::string* {
                if (const auto found = cache_.find(key); found != cache_.end()) {
                    return found->second ? &*found->second : nullptr;
                }
                if (complete_) return nullptr;
                std::optional<std::string> value;
                int code = SQLITE_OK;
                if (!readKey(key, value, code)) {
                    if (readFailure == SQLITE_OK) readFailure = code;
                    return nullptr;
                }
                const auto found = cache_.find(key);
                return found->second ? &*found->second : nullptr;
            };
            const Reader read = [&](const std::string& key) -> const std::string* {
                if (const auto found = staged.find(key); found != staged.end()) {
                    return *found->second ? &**found->second : nullptr;
                }
                return current(key);
            };
            for (std::size_t i = 0; i < pending_.size(); ++i) {
                std::vector<Change>* changes = &pending_[i].changes;
                if (pending_[i].edit) {
                    try {
                        produced.push_back(pending_[i].edit(read));
                    } catch (const std::exception& e) {
                        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
                        why = std::string("a change could not be worked out: ") + e.what();
                        return false;
                    } catch (...) {
                        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
                        why = "a change could not be worked out";
                        return false;
                    }
                    changes = &produced.back();
                }
                if (readFailure != SQLITE_OK) return failed(readFailure);
                for (auto& [key, value] : *changes) staged[key] = &value;
            }

            bool wrote = false;
            for (const auto& [view, value] : staged) {
                const std::string key(view);
                const std::string* now = current(key);
                if (readFailure != SQLITE_OK) return failed(readFailure);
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
        if (done) return true;
        if (!corrupt) return false;
        recoverFromCorruption(why);
    }
    return false;
}

}  // namespace vardenix::platform
