#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/KeyValueStore.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/CountingSqlite.h"
#include "tests/support/RawDatabase.h"
#include "tests/support/TempDir.h"

namespace vardenix::platform {
namespace {

namespace fs = std::filesystem;
using testing::CapturedConsole;
using testing::CountingSqlite;
using testing::TempDir;
using Values = std::map<std::string, std::string>;
using Batch = KeyValueStore::Batch;
using Version = KeyValueStore::Version;

fs::path databaseIn(const TempDir& dir)
{
    return dir.path() / KeyValueStore::FILE_NAME;
}

// The rows of `table` as another program reads them, "key/part=value" each.
std::vector<std::string> rawRows(const fs::path& file, const std::string& sql)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                std::string row;
                for (int column = 0; column < sqlite3_column_count(s); ++column) {
                    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
                    if (column > 0) row += column + 1 == sqlite3_column_count(s) ? "=" : "/";
                    row.append(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
                }
                rows.push_back(row);
            }
        } else {
            rows.push_back(std::string("no statement: ") + sqlite3_errmsg(db));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return rows;
}

// ---- One representation ----

// A whole value is the part named "" of its key; the table of whole values of
// an earlier layout is taken into parts once and stays, empty, so that an
// earlier version still opens the database.
TEST(KeyValueStoreLayout, AWholeValueIsOnePartAndAnEarlierLayoutIsConvertedOnce)
{
    TempDir dir;
    const auto file = databaseIn(dir);
    ASSERT_TRUE(testing::writeRawDatabase(
        file,
        "CREATE TABLE entries(key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL);"
        "CREATE TABLE parts(key BLOB NOT NULL, part BLOB NOT NULL, value BLOB NOT NULL, PRIMARY KEY(key, part)) "
        "WITHOUT ROWID;"
        "INSERT INTO entries VALUES(CAST('whole' AS BLOB), CAST('w' AS BLOB)),"
        "(CAST('both' AS BLOB), CAST('the whole value' AS BLOB));"
        "INSERT INTO parts VALUES(CAST('parted' AS BLOB), CAST('a' AS BLOB), CAST('1' AS BLOB)),"
        "(CAST('parted' AS BLOB), CAST('b' AS BLOB), CAST('2' AS BLOB)),"
        "(CAST('both' AS BLOB), CAST('a' AS BLOB), CAST('stale' AS BLOB));"
        "PRAGMA user_version=2;"));
    const Values expected = {{"whole", "w"}, {"both", "the whole value"}, {"parted", "12"}};
    {
        KeyValueStore store(file);
        EXPECT_EQ(store.snapshot(), expected);
        ASSERT_TRUE(store.put("new", "n"));
    }
    EXPECT_EQ(rawRows(file, "SELECT key, value FROM entries"), std::vector<std::string>{});
    EXPECT_EQ(rawRows(file, "SELECT key, part, value FROM parts ORDER BY key, part"),
              (std::vector<std::string>{"both/=the whole value", "new/=n", "parted/a=1", "parted/b=2", "whole/=w"}));
    Values after = expected;
    after["new"] = "n";
    EXPECT_EQ(KeyValueStore(file).snapshot(), after);

    // An edit sees a whole value as no parts, and a key in parts as both.
    KeyValueStore store(file);
    const auto seen = store.write([](const KeyValueStore::View& rows) {
        EXPECT_EQ(rows.parts("whole"), nullptr);
        EXPECT_EQ(*rows.value("whole"), "w");
        EXPECT_EQ(*rows.parts("parted"), (KeyValueStore::Parts{{"a", "1"}, {"b", "2"}}));
        EXPECT_EQ(*rows.value("parted"), "12");
        EXPECT_EQ(rows.value("absent"), nullptr);
        return Batch();
    });
    EXPECT_TRUE(seen.ok());
    EXPECT_THROW(Batch().putPart("k", "", "v"), std::invalid_argument) << "the part of a whole value";
}

// An earlier build may share the database while it runs: it writes whole
// values into the table `entries` (dropping the key's parts) and never
// numbers its commits. A store reads every such row and takes it into parts
// whenever there are any, whether it was open meanwhile or opens after, and
// such a commit, or another program's, gets a version of its own.
TEST(KeyValueStoreLayout, RowsAnEarlierBuildWritesLaterAreReadAndTakenUpAndTheirCommitNumbered)
{
    for (const bool openMeanwhile : {true, false}) {
        SCOPED_TRACE(openMeanwhile ? "a store open meanwhile" : "a store opened after");
        TempDir dir;
        const auto file = databaseIn(dir);
        {
            KeyValueStore first(file);
            ASSERT_TRUE(first.put("whole", "w"));
            ASSERT_TRUE(first.write(Batch().putPart("parted", "a", "1").putPart("parted", "b", "2")).ok());
        }
        std::optional<KeyValueStore> open;
        Version before = 0;
        if (openMeanwhile) {
            open.emplace(file);
            ASSERT_EQ(open->snapshot(), (Values{{"whole", "w"}, {"parted", "12"}}));
            before = open->version().value;
        }
        ASSERT_TRUE(
            testing::writeRawDatabase(file,
                                      "BEGIN;"
                                      "DELETE FROM parts WHERE key = CAST('parted' AS BLOB);"
                                      "INSERT INTO entries VALUES(CAST('parted' AS BLOB), CAST('earlier' AS BLOB));"
                                      "INSERT INTO entries VALUES(CAST('new' AS BLOB), CAST('n' AS BLOB));"
                                      "COMMIT;"));
        if (!open) open.emplace(file);
        KeyValueStore& store = *open;
        EXPECT_EQ(store.get("parted"), "earlier");
        EXPECT_EQ(store.snapshot(), (Values{{"whole", "w"}, {"parted", "earlier"}, {"new", "n"}}));
        const Version taken = store.version().value;
        EXPECT_GT(taken, before);
        EXPECT_EQ(rawRows(file, "SELECT key, value FROM entries"), std::vector<std::string>{});
        EXPECT_EQ(rawRows(file, "SELECT key, part, value FROM parts ORDER BY key, part"),
                  (std::vector<std::string>{"new/=n", "parted/=earlier", "whole/=w"}));

        // Another program changes a row and leaves the version as it was.
        ASSERT_TRUE(testing::writeRawDatabase(
            file, "UPDATE parts SET value = CAST('x' AS BLOB) WHERE key = CAST('whole' AS BLOB)"));
        EXPECT_GT(store.version().value, taken) << "a version never stands for two contents";
        EXPECT_EQ(store.get("whole"), "x");
    }
}

// ---- Versions ----

TEST(KeyValueStoreVersion, EveryCommitHasOneVersionThatEveryStoreOnTheFileReads)
{
    TempDir dir;
    const auto file = databaseIn(dir);
    auto sqlite = std::make_shared<CountingSqlite>();
    KeyValueStore mine(file, sqlite);
    KeyValueStore other(file);
    EXPECT_EQ(mine.version().value, 0u) << "no commit yet";

    const auto first = mine.write(Batch().put("a", "1"));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value, 1u);
    EXPECT_EQ(mine.version().value, 1u);
    EXPECT_EQ(other.version().value, 1u);

    // Nothing changed: no commit, and the version that holds it.
    const int commits = sqlite->commits;
    EXPECT_EQ(mine.write(Batch().put("a", "1")).value, 1u);
    EXPECT_EQ(sqlite->commits, commits);

    // Asking again while nobody commits reads no row.
    const int versionReads = sqlite->ran["SELECT n FROM version"];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mine.version().value, 1u);
    EXPECT_EQ(sqlite->ran["SELECT n FROM version"], versionReads);

    // Another store's commit moves it for everyone; an edit sees the version
    // its write follows.
    ASSERT_EQ(other.write(Batch().putPart("p", "x", "1")).value, 2u);
    EXPECT_EQ(mine.version().value, 2u);
    Version seen = 0;
    const auto third = mine.write([&seen](const KeyValueStore::View& rows) {
        seen = rows.version();
        return Batch().put("a", *rows.value("a") + "+");
    });
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(third.value, 3u);

    // A write not stored has no version; the next write stores both at one.
    {
        CapturedConsole console;
        sqlite->refusing = true;
        EXPECT_FALSE(mine.write(Batch().put("b", "2")).ok());
        sqlite->refusing = false;
    }
    EXPECT_EQ(other.version().value, 3u);
    EXPECT_EQ(mine.write(Batch().put("c", "3")).value, 4u);
    EXPECT_EQ(KeyValueStore(file).version().value, 4u);
    EXPECT_EQ(KeyValueStore(file).snapshot(), (Values{{"a", "1+"}, {"b", "2"}, {"c", "3"}, {"p", "1"}}));
}

// ---- The fault seam, step by step ----

// Fails the n-th SQLite step of opening a store and writing to it, for n = 1,
// 2, ... until a write passes untouched. Each outcome is the change stored,
// or the change kept in memory with the status that names the fault, and the
// next write stores it.
TEST(KeyValueStoreFaults, AFaultAtAnyStepStoresTheChangeOrKeepsItForTheNextWrite)
{
    const auto writing = [](std::string_view step) {
        for (const char* prefix : {"INSERT", "UPDATE", "DELETE", "COMMIT", "BEGIN"}) {
            if (step.rfind(prefix, 0) == 0) return true;
        }
        return false;
    };
    struct Fault {
        int code;
        CountingSqlite::Which which;
    };
    const std::vector<Fault> faults = {
        {SQLITE_IOERR, nullptr},
        {SQLITE_BUSY, nullptr},
        {SQLITE_READONLY, nullptr},
        {SQLITE_FULL, writing},
    };
    // Reads "a" and appends to it, so that running it again on other rows
    // shows.
    const KeyValueStore::BatchEdit edit = [](const KeyValueStore::View& rows) {
        const std::string* a = rows.value("a");
        return Batch().put("a", (a ? *a : "") + "1").putPart("k", "p2", "X").removePart("k", "p1").put("b", "2");
    };
    const Values before = {{"a", "0"}, {"k", "12"}};
    const Values changed = {{"a", "01"}, {"b", "2"}, {"k", "X"}};
    for (const auto& fault : faults) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(sqlite3_errstr(fault.code)) + " at step " + std::to_string(n));
            ASSERT_LT(n, 500) << "a write that never passes";
            TempDir dir;
            const auto file = databaseIn(dir);
            {
                KeyValueStore seed(file);
                ASSERT_TRUE(seed.write(Batch().put("a", "0").putPart("k", "p1", "1").putPart("k", "p2", "2")).ok());
            }
            auto sqlite = std::make_shared<CountingSqlite>();
            sqlite->failAt(n, fault.code, fault.which);
            CapturedConsole console;
            KeyValueStore store(file, sqlite);
            const auto written = store.write(edit);
            if (!sqlite->fired()) {
                EXPECT_TRUE(written.ok());
                EXPECT_EQ(KeyValueStore(file).snapshot(), changed);
                break;
            }
            SCOPED_TRACE("failed: " + sqlite->failed);
            if (written.ok()) {
                EXPECT_EQ(KeyValueStore(file).snapshot(), changed) << "stored";
            } else {
                const StoreStatus named = sqlite->failed == "open"    ? StoreStatus::Unreadable
                                          : fault.code == SQLITE_BUSY ? StoreStatus::Busy
                                          : fault.code == SQLITE_FULL ? StoreStatus::Full
                                                                      : StoreStatus::Unreadable;
                EXPECT_EQ(written.result.status, named) << written.result.reason;
                EXPECT_EQ(store.snapshot(), changed) << "kept in memory";
                EXPECT_EQ(KeyValueStore(file).snapshot(), before) << "all or nothing";
            }
            const auto next = store.write(Batch().put("c", "3"));
            ASSERT_TRUE(next.ok()) << next.result.reason;
            Values all = changed;
            all["c"] = "3";
            KeyValueStore reopened(file);
            EXPECT_EQ(reopened.snapshot(), all);
            EXPECT_EQ(reopened.version().value, next.value);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// ---- A connection opened read-only ----

// The system refuses to open the database for writing, as it does a file
// that is write-protected.
struct WriteProtected final : FileSystem {
    fs::path file;
    int open(const char* path, int flags, mode_t mode) override
    {
        if (path == file && (flags & O_ACCMODE) != O_RDONLY) {
            errno = EACCES;
            return -1;
        }
        return FileSystem::open(path, flags, mode);
    }
};

// SQLite opens a file read-only when its read-write open fails, for a cause
// that may pass (no file descriptor left, an I/O error) as for a file the
// system keeps from being written. Only the second is a read-only store: a
// writable file is never kept behind a read-only connection, so no session
// of failed writes follows one failed open.
TEST(KeyValueStoreReadOnly, AConnectionIsReadOnlyOnlyWhileTheFileCannotBeWritten)
{
    struct Case {
        const char* name;
        int readOnlyOpens;
        bool writeProtected;
        // Whether the first write is stored.
        bool stored;
    };
    const std::vector<Case> cases = {
        {"writable, one open made read-only", 1, false, true},
        {"writable, the two opens of a start made read-only", 2, false, true},
        {"writable, every open made read-only until healed", 1000, false, false},
        {"write-protected", 1000, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = databaseIn(dir);
        ASSERT_TRUE(KeyValueStore(file).apply({{"kept", "value"}, {"other", "o"}}));
        auto sqlite = std::make_shared<CountingSqlite>();
        sqlite->readOnlyOpens = c.readOnlyOpens;
        auto fileSystem = std::make_shared<WriteProtected>();
        if (c.writeProtected) fileSystem->file = file;

        CapturedConsole console;
        KeyValueStore store(file, sqlite, fileSystem);
        EXPECT_EQ(store.put("kept", "new").ok(), c.stored);
        EXPECT_EQ(store.get("kept"), "new") << "stored, or answered from memory";
        const auto read = store.read("other");
        if (c.stored || c.writeProtected) {
            EXPECT_EQ(read.value, "o") << read.result.reason;
        } else {
            EXPECT_EQ(read.result.status, StoreStatus::Unreadable) << "never a read-only session";
            EXPECT_TRUE(console.contains("reading only")) << "says why";
        }
        EXPECT_EQ(KeyValueStore(file).get("kept"), c.stored ? "new" : "value");
        EXPECT_TRUE(fs::exists(file)) << "nothing moved aside";

        // Once the file opens for writing, the next write stores it all.
        sqlite->readOnlyOpens = 0;
        fileSystem->file.clear();
        EXPECT_TRUE(store.put("later", "x"));
        EXPECT_EQ(KeyValueStore(file).snapshot(), (Values{{"kept", "new"}, {"later", "x"}, {"other", "o"}}));
    }
}

// A write that fails because its connection is read-only drops the
// connection: the next call opens the database again.
TEST(KeyValueStoreReadOnly, AWriteThatFailsReadOnlyDropsItsConnection)
{
    for (const char* step : {"BEGIN", "INSERT", "UPDATE version", "COMMIT"}) {
        SCOPED_TRACE(step);
        TempDir dir;
        const auto file = databaseIn(dir);
        auto sqlite = std::make_shared<CountingSqlite>();
        KeyValueStore store(file, sqlite);
        ASSERT_TRUE(store.put("a", "1"));
        sqlite->failAt(1, SQLITE_READONLY, CountingSqlite::startingWith(step));
        const int opens = sqlite->opens;
        {
            CapturedConsole console;
            EXPECT_FALSE(store.put("a", "2"));
        }
        EXPECT_TRUE(store.put("b", "3"));
        EXPECT_EQ(sqlite->opens, opens + 1) << "opened again";
        EXPECT_EQ(KeyValueStore(file).snapshot(), (Values{{"a", "2"}, {"b", "3"}}));
    }
}

}  // namespace
}  // namespace vardenix::platform
