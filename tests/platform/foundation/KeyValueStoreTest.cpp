/*
 * Tests the store against real files, with faults put in through two seams: CountingSqlite fails
 * or counts SQLite steps, and FailingOpens refuses file opens. The usual path of a test is to
 * write through one store, spoil or block something, and then compare three views: the store
 * itself, a new store on the same file, and rowsOf, which reads the database without the store.
 * Two rules run through the failure tests: a change that was not stored stays in memory and is
 * made by a later write, and data that cannot be read is kept or moved aside, not overwritten.
 * Captured console lines check that a problem is reported once.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/Sqlite.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/CountingSqlite.h"
#include "tests/support/KilledWriter.h"
#include "tests/support/RawDatabase.h"
#include "tests/support/TempDir.h"

namespace vardenix::platform {
namespace {

namespace fs = std::filesystem;
using testing::CapturedConsole;
using testing::CountingSqlite;
using testing::TempDir;
using Values = std::map<std::string, std::string>;

// Reads in binary mode so that byte comparisons hold. A file that cannot be opened gives an empty
// string, so callers cannot tell a missing file from an empty one here.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

fs::path databaseIn(const TempDir& dir)
{
    return dir.path() / KeyValueStore::FILE_NAME;
}

// Names in `dir` that start with `prefix`.
std::vector<fs::path> filesStartingWith(const fs::path& dir, const std::string& prefix)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting makes index 0 mean the same file on every
    // run.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<fs::path> asideDatabases(const fs::path& dir)
{
    std::vector<fs::path> found;
    for (const auto& path : filesStartingWith(dir, "preferences.db.unreadable-")) {
        const std::string name = path.filename().string();
        // A database moved aside takes its -wal and -shm files along under the same prefix.
        // Leaving those out makes the size of the result the number of databases moved, which is
        // what the tests count.
        if (name.find("-wal") == std::string::npos && name.find("-shm") == std::string::npos) found.push_back(path);
    }
    return found;
}

// The values of the database at `file` as another program reads them: each
// key's parts joined in their order.
Values rowsOf(const fs::path& file)
{
    Values rows;
    sqlite3* db = nullptr;
    // A read-only connection of its own sees committed rows and nothing of what a store still
    // holds in memory. If the open fails, the result is empty, as it is for a database without
    // rows.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        // The order by part is what makes the += below right: rows ("k", "a", "1") and ("k", "b",
        // "2") join to "12". In a database without this table the statement does not compile, and
        // the result stays empty.
        if (sqlite3_prepare_v2(db, "SELECT key, value FROM parts ORDER BY key, part", -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                const auto* key = static_cast<const char*>(sqlite3_column_blob(s, 0));
                // SQLite answers a null pointer for a blob of zero length, so an empty key or
                // value needs the fallback. The length comes from the byte count because the bytes
                // may contain zeros.
                const auto* value = static_cast<const char*>(sqlite3_column_blob(s, 1));
                rows[std::string(key ? key : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)))] +=
                    std::string(value ? value : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
            }
        }
        // Has to come before the close, which SQLite refuses while a statement is still open. Both
        // calls accept null, so the failed paths above can end here too.
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return rows;
}

// The seam failing every step whose text starts with `prefix` (none when
// empty) with `code`, and every open with `openCode` when that is set, until
// healed.
std::shared_ptr<CountingSqlite> failingSqlite(const std::string& prefix, int code, int openCode = SQLITE_OK)
{
    auto sqlite = std::make_shared<CountingSqlite>();
    // An open code takes precedence: the store then fails before it runs any statement, and
    // `prefix` and `code` are not used.
    if (openCode != SQLITE_OK) {
        sqlite->failAlways(openCode, [](std::string_view step) { return step == "open"; });
    } else {
        sqlite->failAlways(code, CountingSqlite::startingWith(prefix));
    }
    return sqlite;
}

TEST(KeyValueStore, ValuesReadBackAsTheBytesTheyAreAlsoAfterReopening)
{
    TempDir dir;
    // The explicit lengths 13 and 3 keep the zero bytes inside the key and the value; a plain
    // literal would be cut at the first one. The unicode text is split before its "e" because a
    // hex escape takes in every hex digit that follows, so \x9f and "e" would otherwise be read as
    // one escape.
    const Values values = {
        {"plain", "value"},
        {"", "empty key"},
        {"empty", ""},
        {"quotes \" and \\ backslash", "line\nbreak\ttab\r\x01\x1f"},
        {"json", R"({"nested":[1,2,{"x":"y"}]})"},
        {"unicode",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
        {"not utf-8", "\xff\xfe\xc3"},
        {std::string("key\0with zero", 13), std::string("a\0b", 3)},
        // Far beyond the earlier file's 8 MiB bound.
        {"large", std::string(12 * 1024 * 1024, 'z')},
    };
    {
        KeyValueStore store(databaseIn(dir));
        EXPECT_EQ(store.get("plain"), std::nullopt);
        for (const auto& [key, value] : values) {
            ASSERT_TRUE(store.put(key, value)) << key;
            EXPECT_EQ(store.get(key), value) << key;
        }
        EXPECT_EQ(store.snapshot(), values);
    }
    // Starts after the first store is closed, so the empty list at the end speaks of the
    // reopening: a sound database must open without a word.
    CapturedConsole console;
    KeyValueStore reopened(databaseIn(dir));
    EXPECT_EQ(reopened.snapshot(), values);
    EXPECT_EQ(rowsOf(databaseIn(dir)), values) << "one row per key";
    EXPECT_TRUE(console.lines().empty());
}

TEST(KeyValueStore, AnEmptyFolderIsAnEmptyStoreWithoutALine)
{
    TempDir dir;
    CapturedConsole console;
    KeyValueStore store(databaseIn(dir));
    EXPECT_TRUE(store.snapshot().empty());
    EXPECT_EQ(store.get("a"), std::nullopt);
    EXPECT_TRUE(console.lines().empty());
}

TEST(KeyValueStore, ABatchAppliesPutsAndRemovesInOrderAsOneCommit)
{
    TempDir dir;
    auto sqlite = std::make_shared<CountingSqlite>();
    KeyValueStore store(databaseIn(dir), sqlite);
    ASSERT_TRUE(store.apply({{"keep", "k"}, {"drop", "d"}}));
    // Drops whatever opening the store and the setup have committed, so the count below belongs to
    // the batch alone.
    sqlite->commits = 0;

    // Order decides the result: "a" is put twice and the later "3" stays, "b" is put and then
    // removed so no row remains, and "never" is removed without having existed. With the 100 keys
    // added below, 106 changes have to fit in one commit.
    std::vector<KeyValueStore::Change> changes = {
        {"a", "1"}, {"b", "2"}, {"drop", std::nullopt}, {"a", "3"}, {"b", std::nullopt}, {"never", std::nullopt},
    };
    // Each number named: GCC 12 misreads "k" + a temporary string (-Wrestrict).
    for (int i = 0; i < 100; ++i) {
        const std::string number = std::to_string(i);
        changes.emplace_back("k" + number, number);
    }
    ASSERT_TRUE(store.apply(changes));
    EXPECT_EQ(sqlite->commits, 1);
    Values expected = {{"a", "3"}, {"keep", "k"}};
    for (int i = 0; i < 100; ++i) {
        const std::string number = std::to_string(i);
        expected["k" + number] = number;
    }
    EXPECT_EQ(store.snapshot(), expected);
    EXPECT_EQ(rowsOf(databaseIn(dir)), expected);

    EXPECT_TRUE(store.remove("a"));
    // One for the batch and one for this removal.
    EXPECT_EQ(sqlite->commits, 2);
    EXPECT_EQ(rowsOf(databaseIn(dir)).count("a"), 0u);
}

// A write that would leave every row as it is commits nothing and does not
// touch the database's files.
TEST(KeyValueStore, ChangesThatChangeNothingWriteNothing)
{
    TempDir dir;
    auto sqlite = std::make_shared<CountingSqlite>();
    KeyValueStore store(databaseIn(dir), sqlite);
    ASSERT_TRUE(store.apply({{"a", "1"}, {"big", std::string(3 * 1024 * 1024, 'b')}}));
    sqlite->commits = 0;
    // In WAL mode a commit is appended to this log, so its size and time betray a write even when
    // the counter does not see it. That matters for `other`, which does not use the counting seam.
    const auto wal = dir.path() / "preferences.db-wal";
    const auto sizeBefore = fs::file_size(wal);
    const auto timeBefore = fs::last_write_time(wal);

    KeyValueStore other(databaseIn(dir));  // reads are no writes either
    EXPECT_EQ(other.get("a"), "1");
    // Besides repeated puts and the removal of an absent key, the list holds a batch that sets "a"
    // to "2" and then back to "1": what counts is the net effect on the rows, not the number of
    // changes asked for.
    const std::vector<std::function<StoreResult()>> unchanged = {
        [&] { return store.put("a", "1"); },
        [&] { return store.put("big", std::string(3 * 1024 * 1024, 'b')); },
        [&] { return store.remove("absent"); },
        [&] { return store.apply({}); },
        [&] {
            return store.apply({{"a", "2"}, {"a", "1"}, {"absent", std::nullopt}});
        },
        [&] { return store.update([](const KeyValueStore::Reader&) { return std::vector<KeyValueStore::Change>{}; }); },
        [&] { return other.put("a", "1"); },
    };
    for (std::size_t i = 0; i < unchanged.size(); ++i) EXPECT_TRUE(unchanged[i]().ok()) << i;
    EXPECT_EQ(sqlite->commits, 0);
    EXPECT_EQ(fs::file_size(wal), sizeBefore);
    EXPECT_EQ(fs::last_write_time(wal), timeBefore);
}

TEST(KeyValueStore, TheDatabaseAndItsFilesHaveMode0600WhateverTheUmask)
{
    TempDir dir;
    // With a umask of 0 the system masks nothing off, so 0600 can come only from the modes the
    // code asks for. The umask belongs to the whole process and is therefore put back at the end.
    const mode_t previous = ::umask(0);
    {
        KeyValueStore store(databaseIn(dir));
        ASSERT_TRUE(store.put("a", "1"));
        // Checked while the store is open, because SQLite normally removes the -wal and -shm files
        // when the last connection closes.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat info {};
            ASSERT_EQ(::stat((databaseIn(dir).string() + suffix).c_str(), &info), 0) << suffix;
            EXPECT_EQ(info.st_mode & 07777, 0600u) << suffix;
        }
    }
    // One with a wider mode gets 0600 when opened.
    ::chmod(databaseIn(dir).c_str(), 0644);
    KeyValueStore reopened(databaseIn(dir));
    struct stat info {};
    ASSERT_EQ(::stat(databaseIn(dir).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ::umask(previous);
}

TEST(KeyValueStore, OpenAnswersOneInstancePerFolder)
{
    TempDir dir;
    const auto folder = dir.path() / "a" / "b";
    auto store = KeyValueStore::open(folder);
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(fs::is_directory(folder));  // created
    EXPECT_EQ(KeyValueStore::open(folder), store);
    // A trailing slash, dot components and, further down, a symbolic link are other spellings of
    // the same folder. A second instance for one of them would break the promise of one store per
    // folder.
    EXPECT_EQ(KeyValueStore::open(dir.path() / "a" / "b" / ""), store);
    // "x" is not made beforehand, yet the path has to lead to the same instance as the plain one.
    EXPECT_EQ(KeyValueStore::open(dir.path() / "a" / "." / "x" / ".." / "b"), store);
    EXPECT_EQ(store->file().filename(), KeyValueStore::FILE_NAME);
    // Both sides are made canonical, since the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(fs::canonical(store->file().parent_path()), fs::canonical(folder));
    fs::create_directory_symlink(folder, dir.path() / "link");
    EXPECT_EQ(KeyValueStore::open(dir.path() / "link"), store);
    EXPECT_NE(KeyValueStore::open(dir.path() / "a"), store);
}

// ---- Several writers ----

TEST(KeyValueStore, ReadsAnswerWhatAnotherStoreWroteNeverAStaleCopy)
{
    TempDir dir;
    // Built directly, not through KeyValueStore::open, which would answer the same instance twice.
    // Two instances on one file behave like two processes that know nothing of each other's
    // memory.
    KeyValueStore first(databaseIn(dir));
    KeyValueStore second(databaseIn(dir));

    EXPECT_TRUE(first.put("k", "1"));
    EXPECT_EQ(second.get("k"), "1");
    EXPECT_TRUE(second.put("k", "2"));
    EXPECT_EQ(first.get("k"), "2");
    EXPECT_TRUE(second.remove("k"));
    EXPECT_EQ(first.get("k"), std::nullopt);
    EXPECT_TRUE(first.apply({{"a", "1"}, {"b", "2"}}));
    // Overlaps the batch before it at "b" alone: "3" replaces "2", while "a" from the first store
    // and "c" from the second stand side by side.
    EXPECT_TRUE(second.apply({{"b", "3"}, {"c", "4"}}));
    const Values expected = {{"a", "1"}, {"b", "3"}, {"c", "4"}};
    EXPECT_EQ(first.snapshot(), expected);
    EXPECT_EQ(second.snapshot(), expected);
}

// An edit that appends to a list kept under one key, as the consent buffer
// is kept: what it appends to is the row as it is.
KeyValueStore::Edit appendTo(const std::string& key, const std::string& item)
{
    return [key, item](const KeyValueStore::Reader& read) {
        const std::string* held = read(key);
        // The new list is returned as one put of the whole value. With "a;" held and the item "b"
        // it is "a;b;"; an absent key counts as an empty list. Key and item are captured by value
        // because a write that failed runs its edit again later.
        return std::vector<KeyValueStore::Change>{{key, (held ? *held : std::string()) + item + ";"}};
    };
}

// Splits "b;a;" into the sorted items "a" and "b", so lists compare equal whichever writer came
// first. An item counts once its ";" is reached: text after the last one is dropped, and an absent
// list has no items.
std::vector<std::string> itemsOf(const std::optional<std::string>& list)
{
    std::vector<std::string> items;
    if (!list) return items;
    std::string item;
    for (const char c : *list) {
        if (c == ';') {
            items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    std::sort(items.begin(), items.end());
    return items;
}

TEST(KeyValueStore, UpdatesOfOneKeyByTwoStoresKeepEveryChange)
{
    TempDir dir;
    KeyValueStore first(databaseIn(dir));
    KeyValueStore second(databaseIn(dir));
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        // The second store makes 7 of the 20 writes, at 0, 3, 6 and so on up to 18, and the first
        // makes 13. Most writes of the first store therefore come in pairs, with a foreign change
        // between the pairs.
        KeyValueStore& store = i % 3 == 0 ? second : first;
        // Each store reads first, as a process about to change the list would.
        (void)first.get("list");
        (void)second.get("list");
        ASSERT_TRUE(store.update(appendTo("list", "item" + std::to_string(i))));
        expected.push_back("item" + std::to_string(i));
    }
    // itemsOf sorts as text, where "item10" comes before "item2", so the expected names must be
    // sorted the same way.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(itemsOf(first.get("list")), expected);
    EXPECT_EQ(itemsOf(KeyValueStore(databaseIn(dir)).get("list")), expected);
}

// SQLite answers "database is locked" at once, without waiting, when it
// cannot switch a new database to its log yet: two processes opening a new
// store at once saw one of them store nothing. The store tries the switch
// again for as long as it waits for any busy database.
TEST(KeyValueStore, ASwitchToTheLogAnsweredBusyIsTriedAgain)
{
    // One refusal and a run of twenty: a store that tried again just once would pass the first and
    // fail the second.
    for (const int times : {1, 20}) {
        SCOPED_TRACE(times);
        TempDir dir;
        CapturedConsole console;
        {
            auto sqlite = std::make_shared<CountingSqlite>();
            sqlite->failAt(1, SQLITE_BUSY, CountingSqlite::startingWith("PRAGMA journal_mode=WAL"), times);
            KeyValueStore store(databaseIn(dir), sqlite);
            EXPECT_TRUE(store.put("key", "value"));
        }
        // A switch that succeeds in the end is no problem to report, so nothing may be printed.
        EXPECT_EQ(console.lines(), std::vector<std::string>{});
        EXPECT_EQ(KeyValueStore(databaseIn(dir)).get("key"), std::optional<std::string>("value"));
    }
}

TEST(KeyValueStore, TwoProcessesUpdatingOneKeyAtOnceLoseNothing)
{
    TempDir dir;
    constexpr int WRITES = 60;
    const auto run = [&dir](const std::string& prefix) {
        KeyValueStore store(databaseIn(dir));
        bool ok = true;
        for (int i = 0; i < WRITES; ++i) {
            // The write stands before `ok` in the condition, so it is still made after an earlier
            // one has failed; the other order would skip the remaining writes.
            ok = store.update(appendTo("list", prefix + std::to_string(i))) && ok;
            ok = store.put(prefix + std::to_string(i), "own key") && ok;
        }
        return ok;
    };
    // Forked before either side opens a store, because an SQLite connection must not be carried
    // into a child process. `run` makes its own store in each process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child here, without the destructors of this test, the one of the TempDir the
    // parent still uses among them, and without running the remaining tests a second time.
    if (child == 0) ::_exit(run("child-") ? 0 : 1);
    EXPECT_TRUE(run("parent-"));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    KeyValueStore store(databaseIn(dir));
    // Each process appends 60 items, so 120 are expected. A lost update would show as a smaller
    // list even though all writes had answered true.
    EXPECT_EQ(itemsOf(store.get("list")).size(), 2u * WRITES);
    // 120 keys of the writers' own and the one key "list".
    EXPECT_EQ(store.snapshot().size(), 2u * WRITES + 1);
}

TEST(KeyValueStore, ThreadsSharingOneStoreLoseNothing)
{
    TempDir dir;
    KeyValueStore store(databaseIn(dir));
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // All six threads use one instance, so this tests the locking inside a store, where the
        // test with two processes tests the locking between stores. Each round mixes a put, an
        // edit of the shared list and a snapshot.
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 15; ++i) {
                EXPECT_TRUE(store.put("t" + std::to_string(t) + "-" + std::to_string(i), std::to_string(i)));
                EXPECT_TRUE(store.update(appendTo("list", std::to_string(t) + "." + std::to_string(i))));
                (void)store.snapshot();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 6 threads with 15 puts each give 90 keys, and "list" is one more.
    EXPECT_EQ(store.snapshot().size(), 6u * 15 + 1);
    EXPECT_EQ(itemsOf(store.get("list")).size(), 6u * 15);
    EXPECT_EQ(KeyValueStore(databaseIn(dir)).snapshot(), store.snapshot());
}

// Another writer holds the database: a write waits for it, a bounded time.
TEST(KeyValueStore, AWriteWaitsForAnotherWriterToFinish)
{
    TempDir dir;
    KeyValueStore store(databaseIn(dir));
    ASSERT_TRUE(store.put("a", "1"));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(databaseIn(dir).c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once instead of at the first change, so the store is
    // certain to meet a busy database. X'32' is the text "2", and the cast is needed because keys
    // are stored as blobs.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE parts SET value = X'32' WHERE key = CAST('a' AS BLOB)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The commit has to come from a second thread, since the main thread is waiting inside update
    // by then. It is joined before the connection is closed, because it still uses that
    // connection.
    std::thread finisher([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    EXPECT_TRUE(store.update(appendTo("a", "x")));
    finisher.join();
    sqlite3_close(other);
    EXPECT_EQ(store.get("a"), "2x;") << "the edit ran on the other writer's row";
}

// The table of what a write finds when its earlier change was not stored:
// the change is made again by the next write, on the rows as they are then.
TEST(KeyValueStore, AChangeNotStoredIsMadeByTheNextWriteOnTheRowsAsTheyAre)
{
    struct Case {
        std::string name;
        std::function<void(KeyValueStore& mine, KeyValueStore& other, CountingSqlite& sqlite)> steps;
        Values expected;
    };
    // Runs one write with every COMMIT failing, expects a false answer and a single line, and then
    // heals the seam. The transaction gets as far as its last step, so the store has worked out
    // the new values but none of them reaches the file.
    const auto failing = [](CountingSqlite& sqlite, const std::function<StoreResult()>& write) {
        CapturedConsole console;
        sqlite.failAlways(SQLITE_IOERR, CountingSqlite::startingWith("COMMIT"));
        EXPECT_FALSE(write());
        EXPECT_EQ(console.lines().size(), 1u);
        sqlite.heal();
    };
    const std::vector<Case> cases = {
        {"another store wrote while this store's put was not stored",
         [&](KeyValueStore& mine, KeyValueStore& other, CountingSqlite& sqlite) {
             ASSERT_TRUE(mine.apply({{"k", "1"}, {"gone", "g"}}));
             failing(sqlite, [&] { return mine.put("k", "3"); });
             EXPECT_EQ(mine.get("k"), "3") << "memory answers the change";
             // Writes "k" after the failed put of "3". The next write of `mine` makes that put
             // again on top, so "3" replaces "4", while "j", which the put does not touch, stays.
             ASSERT_TRUE(other.apply({{"j", "2"}, {"k", "4"}}));
             // Asks just for "gone" to be removed, but as the next write it also carries the kept
             // put of "k".
             ASSERT_TRUE(mine.remove("gone"));
         },
         {{"j", "2"}, {"k", "3"}, {"last", "x"}}},
        {"this store's removal was not stored and another store put the key again",
         [&](KeyValueStore& mine, KeyValueStore& other, CountingSqlite& sqlite) {
             ASSERT_TRUE(mine.put("k", "1"));
             failing(sqlite, [&] { return mine.remove("k"); });
             // The kept removal is made after this put, so it also takes the newer value; the
             // final rows hold "last" alone.
             ASSERT_TRUE(other.put("k", "2"));
         },
         {{"last", "x"}}},
        {"an append not stored is made to the list another store has changed since",
         [&](KeyValueStore& mine, KeyValueStore& other, CountingSqlite& sqlite) {
             ASSERT_TRUE(mine.update(appendTo("list", "a")));
             failing(sqlite, [&] { return mine.update(appendTo("list", "b")); });
             EXPECT_EQ(mine.get("list"), "a;b;");
             // The row now reads "a;c;" while the memory of `mine` reads "a;b;". Running the edit
             // again on the row gives "a;c;b;"; storing the remembered text would lose "c".
             ASSERT_TRUE(other.update(appendTo("list", "c")));
         },
         {{"list", "a;c;b;"}, {"last", "x"}}},
        {"two changes not stored are made in their order",
         [&](KeyValueStore& mine, KeyValueStore&, CountingSqlite& sqlite) {
             failing(sqlite, [&] { return mine.put("k", "1"); });
             // Runs on the "1" that memory alone holds and gives "12;". Made in the other order,
             // the put would wipe out the append.
             failing(sqlite, [&] { return mine.update(appendTo("k", "2")); });
             EXPECT_EQ(mine.get("k"), "12;");
         },
         {{"k", "12;"}, {"last", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto sqlite = std::make_shared<CountingSqlite>();
        KeyValueStore mine(databaseIn(dir), sqlite);
        // Uses the real SQLite, so its writes succeed while the steps of `mine` are failing.
        KeyValueStore other(databaseIn(dir));
        c.steps(mine, other, *sqlite);
        if (::testing::Test::HasFatalFailure()) return;
        // This is the write that makes the kept changes again, and the reason why "last" stands in
        // each expected map.
        EXPECT_TRUE(mine.put("last", "x"));
        EXPECT_EQ(mine.snapshot(), c.expected);
        EXPECT_EQ(rowsOf(databaseIn(dir)), c.expected);
    }
}

TEST(KeyValueStore, AnEditThatThrowsFailsItsWriteAndIsNotMadeAgain)
{
    TempDir dir;
    KeyValueStore store(databaseIn(dir));
    CapturedConsole console;
    // The return type has to be spelled out: a lambda whose body just throws would be deduced to
    // return void and would not fit an edit.
    EXPECT_FALSE(store.update([](const KeyValueStore::Reader&) -> std::vector<KeyValueStore::Change> {
        throw std::runtime_error("no value");
    }));
    EXPECT_TRUE(console.contains("no value"));
    // If the throwing edit were kept like a write that could not be stored, it would run again
    // inside this put and make it fail as well.
    EXPECT_TRUE(store.put("a", "1"));
    EXPECT_EQ(rowsOf(databaseIn(dir)), (Values{{"a", "1"}}));
}

// A child process writes as fast as it can, alternating two large values of
// one key together with a counter; the parent kills it with SIGKILL at a
// random moment. The database must then hold one complete batch: the value
// that matches the counter, never a mix, and nothing the store finds
// unreadable.
TEST(KeyValueStore, AKilledWriterLeavesTheOldOrTheNewContentNeverAMix)
{
    constexpr std::size_t SIZE = 100 * 1024;
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 10; ++round) {
        TempDir dir;
        const auto file = databaseIn(dir);
        // Grows from 3 to 12 over the ten rounds, so the kill falls at different ages of the
        // database.
        const int minimumWrites = 3 + round;

        ASSERT_EQ(testing::killMidWrites(random, minimumWrites, 20000,
                                         [&file] {
                                             // The store is made inside the function, not captured
                                             // from the test, so the connection is opened by the
                                             // writer itself. The shared pointer keeps it alive
                                             // for as long as the returned function is called.
                                             auto store = std::make_shared<KeyValueStore>(file);
                                             return [store, a = std::string(SIZE, 'A'),
                                                     b = std::string(SIZE, 'B')](long n) {
                                                 // Makes the counter start at 0 when the writes are
                                                 // numbered from 1. An even counter goes with the
                                                 // value of A's and an odd one with the B's, in the
                                                 // same batch, which is what lets the reader detect a
                                                 // mix.
                                                 const long i = n - 1;
                                                 return static_cast<bool>(store->apply(
                                                     {{"value", i % 2 == 0 ? a : b}, {"count", std::to_string(i)}}));
                                             };
                                         }),
                  "");

        CapturedConsole console;
        KeyValueStore reopened(file);
        // The message is evaluated only when the expectation fails, and then there is a first line
        // to show.
        EXPECT_TRUE(console.lines().empty()) << console.lines().front();
        EXPECT_TRUE(asideDatabases(dir.path()).empty());
        const auto value = reopened.get("value");
        const auto count = reopened.get("count");
        ASSERT_TRUE(value.has_value());
        ASSERT_TRUE(count.has_value());
        const long n = std::stol(*count);
        // The counter starts at 0, so a stored count of 4 means five batches. At least the
        // required number must have survived, which shows that the kill did not come before any
        // real work.
        EXPECT_GE(n + 1, minimumWrites);
        const char expected = n % 2 == 0 ? 'A' : 'B';
        EXPECT_EQ(value->size(), SIZE);
        // The size alone would not reveal a torn value. With a count of 4, all 102400 bytes must
        // be 'A'; a single 'B' means that two batches were mixed.
        EXPECT_EQ(std::count(value->begin(), value->end(), expected), static_cast<std::ptrdiff_t>(SIZE))
            << "round " << round << ": torn or mismatched value for count " << n;
        EXPECT_EQ(reopened.snapshot().size(), 2u);
    }
}

// ---- Faults ----

// Replaces the database's files by `content`, as another program writing
// over it would. Its log goes too: SQLite would read the pages it holds in
// place of the broken ones.
void replaceDatabase(const fs::path& file, const std::string& content)
{
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    writeFile(file, content);
}

// What a case puts at the database's place, with the store closed.
struct CorruptCase {
    std::string name;
    std::function<void(const fs::path& file)> spoil;
};

std::vector<CorruptCase> corruptCases()
{
    const auto overwriteAt = [](const fs::path& file, std::size_t offset, const std::string& bytes) {
        // Opening for reading and writing keeps the rest of the file; opening for output alone
        // would truncate it and leave just the new bytes.
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(offset));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    return {
        {"garbage", [](const fs::path& file) { replaceDatabase(file, std::string(5000, 'g')); }},
        {"an earlier JSON store under the database's name",
         [](const fs::path& file) { replaceDatabase(file, R"({"a":"1"})"); }},
        {"the header's magic broken", [&](const fs::path& file) { overwriteAt(file, 0, "SQLite format 9"); }},
        {"the table's pages overwritten",
         [&](const fs::path& file) {
             const auto size = fs::file_size(file);
             // Starts at 4096, so the header at the front stays whole and the file still looks
             // like a database. The damage comes to light when the tables themselves are read.
             for (std::size_t page = 4096; page < size; page += 4096)
                 overwriteAt(file, page, std::string(4096, '\xA5'));
         }},
        {"this store's table without its primary key, on which every write fails",
         [](const fs::path& file) {
             // Removed first so that the raw statements start from an empty file and do not run
             // into the tables of the store.
             fs::remove(file);
             testing::writeRawDatabase(file,
                                       "CREATE TABLE entries(key BLOB NOT NULL, value BLOB NOT NULL);"
                                       "INSERT INTO entries VALUES(X'6B', X'76'); PRAGMA user_version=1");
         }},
        {"a header of a format SQLite does not know",
         [&](const fs::path& file) { overwriteAt(file, 0x18, "{\"IABTCF_CmpSdkID\":\"314\"}"); }},
        // SQLite reads it but writes none of it: a store it could never write to.
        {"a header of a format SQLite reads but does not write",
         [&](const fs::path& file) { overwriteAt(file, 18, "\x21"); }},
        {"another program's database",
         [](const fs::path& file) {
             fs::remove(file);
             testing::writeRawDatabase(file, "CREATE TABLE photos(id INTEGER); INSERT INTO photos VALUES(1)");
         }},
        {"another program's table of the same name",
         [](const fs::path& file) {
             fs::remove(file);
             testing::writeRawDatabase(file, "CREATE TABLE entries(name TEXT, size INTEGER); PRAGMA user_version=1");
         }},
    };
}

TEST(KeyValueStore, ACorruptDatabaseIsMovedAsideWithItsFilesReportedOnceAndTheStoreStartsAnew)
{
    for (const auto& c : corruptCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = databaseIn(dir);
        {
            KeyValueStore store(file);
            std::vector<KeyValueStore::Change> rows;
            // 50 rows of 500 bytes are 25000 bytes of values, well over one block of 4096, so the
            // case that overwrites the pages beyond the first block finds rows to destroy.
            for (int i = 0; i < 50; ++i) rows.emplace_back("key" + std::to_string(i), std::string(500, 'v'));
            ASSERT_TRUE(store.apply(rows));
        }
        // Its log taken into the database, and gone.
        ASSERT_TRUE(KeyValueStore(file).put("checkpointed", "1"));
        fs::remove(file.string() + "-wal");
        fs::remove(file.string() + "-shm");
        c.spoil(file);
        // Taken before the store opens the file, as the measure for the copy moved aside.
        const std::string spoiled = readFile(file);

        CapturedConsole console;
        KeyValueStore store(file);
        EXPECT_TRUE(store.snapshot().empty());
        ASSERT_EQ(console.lines().size(), 1u);
        EXPECT_TRUE(console.contains(file.string()));
        EXPECT_TRUE(console.contains("moved it aside"));
        const auto aside = asideDatabases(dir.path());
        ASSERT_EQ(aside.size(), 1u);
        // Compared inside EXPECT_TRUE, so a mismatch does not print the whole binary file.
        EXPECT_TRUE(readFile(aside[0]) == spoiled) << "kept as it was, never deleted";

        EXPECT_TRUE(store.put("a", "1"));
        // A second store reads the new database back, and the line count checked below stays at
        // one: what was moved aside is not reported again.
        EXPECT_EQ(KeyValueStore(file).snapshot(), (Values{{"a", "1"}}));
        EXPECT_TRUE(readFile(aside[0]) == spoiled);
        EXPECT_EQ(console.lines().size(), 1u);
    }
}

// The database is empty but its log holds the data (the file was cut short,
// or copied without its log's content folded in): a database made anew in
// that file would overwrite the log. The two are moved aside together.
TEST(KeyValueStore, AnEmptyDatabaseBesideItsLogIsMovedAsideWithTheLogUntouched)
{
    TempDir source;
    KeyValueStore writer(databaseIn(source));
    ASSERT_TRUE(writer.apply({{"consent", "given"}, {"controller", "c-1"}}));
    // Copied while `writer` is still open. Closing the last connection would fold the log into the
    // database and remove it, and there would be nothing left to copy.
    const std::string log = readFile(databaseIn(source).string() + "-wal");
    // The header of an SQLite log is 32 bytes long, so a longer file holds pages as well.
    ASSERT_GT(log.size(), 32u) << "the rows are in the log";

    TempDir dir;
    const auto file = databaseIn(dir);
    writeFile(file, "");
    writeFile(file.string() + "-wal", log);
    CapturedConsole console;
    KeyValueStore store(file);
    EXPECT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(console.contains("moved it aside"));
    const auto aside = asideDatabases(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    // The database part of the pair is still empty. Moving it without its log would separate the
    // data from the name it belongs to.
    EXPECT_EQ(readFile(aside[0]), "");
    EXPECT_TRUE(readFile(aside[0].string() + "-wal") == log) << "the log holding the data is kept as it was";
    EXPECT_TRUE(store.snapshot().empty());
    EXPECT_TRUE(store.put("a", "1"));
    EXPECT_EQ(KeyValueStore(file).snapshot(), (Values{{"a", "1"}}));
}

// The database turns corrupt under a running store (another program wrote
// over it): the store moves it aside and writes what memory holds.
TEST(KeyValueStore, ADatabaseThatTurnsCorruptUnderAStoreIsMovedAsideAndMemoryWritten)
{
    TempDir dir;
    const auto file = databaseIn(dir);
    KeyValueStore store(file);
    ASSERT_TRUE(store.apply({{"kept", "1"}, {"also", "2"}}));
    // Done while the store is open and after it has stored its rows, so the put below is the first
    // call to meet the damage.
    replaceDatabase(file, std::string(8192, 'x'));

    CapturedConsole console;
    EXPECT_TRUE(store.put("new", "3"));
    EXPECT_EQ(console.lines().size(), 1u);
    ASSERT_EQ(asideDatabases(dir.path()).size(), 1u);
    // The put named "new" alone. "kept" and "also" were destroyed in the file, so they can come
    // only from the memory of the store.
    const Values expected = {{"kept", "1"}, {"also", "2"}, {"new", "3"}};
    EXPECT_EQ(store.snapshot(), expected);
    EXPECT_EQ(KeyValueStore(file).snapshot(), expected);
}

TEST(KeyValueStore, CorruptDatabasesMovedAsideNeverOverwriteEachOther)
{
    TempDir dir;
    CapturedConsole console;
    for (int i = 0; i < 3; ++i) {
        // Each round puts a differently numbered file in the same place. The rounds follow each
        // other closely, so names based on the time alone could collide and one copy would replace
        // another.
        replaceDatabase(databaseIn(dir), "bad " + std::to_string(i) + std::string(1000, '.'));
        KeyValueStore store(databaseIn(dir));
        EXPECT_TRUE(store.snapshot().empty());
    }
    std::vector<std::string> contents;
    // The first five characters are the "bad 0" to "bad 2" of the rounds; finding all three shows
    // that no copy was lost.
    for (const auto& path : asideDatabases(dir.path())) contents.push_back(readFile(path).substr(0, 5));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"bad 0", "bad 1", "bad 2"}));
}

// A database deleted by hand leaves its log behind: the new database must
// not take it up.
TEST(KeyValueStore, ALogLeftWithoutItsDatabaseIsNotTakenIntoANewOne)
{
    TempDir dir;
    const auto file = databaseIn(dir);
    {
        KeyValueStore store(file);
        ASSERT_TRUE(store.put("old", std::string(10000, 'o')));
        ASSERT_TRUE(fs::exists(dir.path() / "preferences.db-wal"));
        // On POSIX systems an open descriptor outlives the name of its file, so the old rows could
        // still be read through the existing connection. The store has to look at the path to
        // notice the loss.
        fs::remove(file);
        // Still running: it notices, and starts a new database.
        EXPECT_EQ(store.get("old"), std::nullopt);
        EXPECT_TRUE(store.put("new", "1"));
    }
    // Nothing of "old" may come back, neither from the log left behind nor from the memory of the
    // store.
    EXPECT_EQ(KeyValueStore(file).snapshot(), (Values{{"new", "1"}}));
}

// Something at the database's place that cannot be read now: it is left as
// it is, never opened, moved or written; writes answer false and stay in
// memory; once it reads, they are made on top of what it holds.
TEST(KeyValueStore, ADatabaseThatCannotBeReadNowIsKeptAndNeverOverwritten)
{
    struct Case {
        std::string name;
        std::shared_ptr<CountingSqlite> sqlite;
        std::function<void()> heal;
    };
    std::vector<Case> cases;
    // Rows with an open code fail at the open and leave the prefix and the code unused; the others
    // open the database and fail at the first statement that starts with the prefix.
    for (const auto& [name, prefix, code, openCode] : std::vector<std::tuple<std::string, std::string, int, int>>{
             {"open: cannot open", "", 0, SQLITE_CANTOPEN},
             {"open: out of memory", "", 0, SQLITE_NOMEM},
             {"open: busy", "", 0, SQLITE_BUSY},
             {"journal mode: I/O error", "PRAGMA journal_mode", SQLITE_IOERR, SQLITE_OK},
             {"journal mode: busy", "PRAGMA journal_mode", SQLITE_BUSY, SQLITE_OK},
             {"reading the rows: I/O error", "SELECT", SQLITE_IOERR, SQLITE_OK},
             {"reading the rows: locked", "SELECT", SQLITE_BUSY, SQLITE_OK},
         }) {
        auto sqlite = failingSqlite(prefix, code, openCode);
        // The lambda holds its own reference to the seam, so each case heals exactly the one its
        // store was given.
        cases.push_back({name, sqlite, [sqlite] { sqlite->heal(); }});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = databaseIn(dir);
        ASSERT_TRUE(KeyValueStore(file).apply({{"consent", "given"}, {"other", "x"}}));
        // Database and log are joined, so a write to either of them changes the string. A log that
        // is not there counts as empty.
        const std::string before = readFile(file) + readFile(dir.path() / "preferences.db-wal");

        CapturedConsole console;
        KeyValueStore store(file, c.sqlite);
        const std::size_t opening = console.lines().size();
        // None or one: the problem may be reported on opening, but no case may print several lines
        // for one cause.
        EXPECT_LE(opening, 1u);
        EXPECT_FALSE(store.put("consent", "withdrawn"));
        EXPECT_FALSE(store.remove("other"));
        // The file still says "given"; the answer comes from the kept change. A reader in this
        // process must not see the old consent after a withdrawal.
        EXPECT_EQ(store.get("consent"), "withdrawn");
        EXPECT_EQ(readFile(file) + readFile(dir.path() / "preferences.db-wal"), before);
        EXPECT_TRUE(asideDatabases(dir.path()).empty());

        c.heal();
        EXPECT_TRUE(store.put("later", "y"));
        // The two kept changes are made on the rows found in the file: "given" becomes
        // "withdrawn", "other" goes, and "later" is added by the write that carried them.
        const Values expected = {{"consent", "withdrawn"}, {"later", "y"}};
        EXPECT_EQ(store.snapshot(), expected);
        EXPECT_EQ(KeyValueStore(file).snapshot(), expected);
    }
}

// The first opens of a file fail with `error`, as when the process has run
// out of file descriptors for a moment; the others are real.
struct FailingOpens final : FileSystem {
    fs::path file;
    int error = 0;
    // Opens of `file` still to be refused. Each refusal takes one off, so a number larger than a
    // test can use up acts as a lasting fault until it is set to 0.
    int failures = 0;
    int open(const char* path, int flags, mode_t mode) override
    {
        if (failures > 0 && path == file) {
            --failures;
            // Set right before the return, since the caller learns the cause of a -1 from errno.
            // Opens of other paths and those after the last refusal go to the real file system.
            errno = error;
            return -1;
        }
        return FileSystem::open(path, flags, mode);
    }
};

TEST(KeyValueStore, AFileThatCannotBeOpenedNowIsKeptAndReportedByItsError)
{
    for (const int error : {EACCES, EMFILE, ENFILE, EIO, ENOMEM}) {
        const std::string text = std::error_code(error, std::generic_category()).message();
        SCOPED_TRACE(text);
        TempDir dir;
        const auto file = databaseIn(dir);
        ASSERT_TRUE(KeyValueStore(file).put("consent", "given"));
        auto fileSystem = std::make_shared<FailingOpens>();
        fileSystem->file = file;
        fileSystem->error = error;
        // More than this test can use up, so the fault lasts until it is reset below.
        fileSystem->failures = 1000;

        CapturedConsole console;
        KeyValueStore store(file, realSqlite(), fileSystem);
        const auto read = store.read("consent");
        // `read` carries a status beside the value, so "cannot say" is told from "not there". For
        // a consent the difference matters: absent would look like a user who was never asked.
        EXPECT_EQ(read.result.status, StoreStatus::Unreadable) << "never answered as absent";
        EXPECT_EQ(read.result.reason, text);
        EXPECT_EQ(store.readAll().result.status, StoreStatus::Unreadable);
        // A snapshot is a bare map with no room for a status, so it throws; an empty map would
        // pass for an empty store.
        EXPECT_THROW(store.snapshot(), StoreError);
        ASSERT_EQ(console.lines().size(), 1u) << "reported once, not at every read";
        EXPECT_TRUE(console.contains(text));
        EXPECT_EQ(store.put("consent", "withdrawn").status, StoreStatus::Unreadable);
        // The opens work again. The put that was answered Unreadable is still kept and now goes
        // over the stored "given".
        fileSystem->failures = 0;
        EXPECT_EQ(store.get("consent"), "withdrawn");
        EXPECT_TRUE(store.put("x", "1"));
        EXPECT_EQ(KeyValueStore(file).snapshot(), (Values{{"consent", "withdrawn"}, {"x", "1"}}));
    }
}

// However many of the opens fail, a read answers the stored value or says it
// cannot read: never that the key is absent.
TEST(KeyValueStore, ARunOfFailedOpensIsNeverAnsweredAsAnEmptyStore)
{
    for (const int error : {EMFILE, EIO, EACCES}) {
        // The length of the run varies because a store may open the file several times for one
        // answer; each length lets the fault end at a different point of that work.
        for (int failures = 1; failures <= 12; ++failures) {
            SCOPED_TRACE(std::to_string(failures) + " x " + std::error_code(error, std::generic_category()).message());
            TempDir dir;
            const auto file = databaseIn(dir);
            ASSERT_TRUE(KeyValueStore(file).put("consent", "given"));
            auto fileSystem = std::make_shared<FailingOpens>();
            fileSystem->file = file;
            fileSystem->error = error;
            fileSystem->failures = failures;
            CapturedConsole console;
            KeyValueStore store(file, realSqlite(), fileSystem);
            // 14 rounds with two reads each outnumber the 12 refusals at most, so the reads span
            // both the fault and the recovery.
            for (int i = 0; i < 14; ++i) {
                const auto answer = store.read("consent");
                // A failed answer is accepted here. What the test rules out is a successful answer
                // with a missing or different value.
                if (answer.ok()) {
                    EXPECT_EQ(answer.value, "given") << i;
                }
                const auto all = store.readAll();
                if (all.ok()) {
                    EXPECT_EQ(all.value, (Values{{"consent", "given"}})) << i;
                }
            }
            EXPECT_EQ(store.get("consent"), "given");
        }
    }
}

// What a case puts at the database's place.
struct OddFileCase {
    std::string name;
    std::function<void(const fs::path& file, const fs::path& dir)> make;
    std::string expectedProblem;
};

// Enough about what is at `path` to tell whether anything changed it.
std::string describe(const fs::path& path)
{
    struct stat info {};
    // Uses lstat, so a link is described as itself and not as its target. The inode number reveals
    // a file replaced by an equal one, and the contents are read for regular files only, since
    // reading a FIFO would block.
    if (::lstat(path.c_str(), &info) != 0) return "missing";
    std::string text =
        std::to_string(info.st_mode) + "/" + std::to_string(info.st_size) + "/" + std::to_string(info.st_ino);
    if (S_ISLNK(info.st_mode)) text += "->" + fs::read_symlink(path).string();
    if (S_ISREG(info.st_mode)) text += ":" + readFile(path);
    return text;
}

TEST(KeyValueStore, WhatIsNotARegularFileIsKeptNeverOpenedAndNeverOverwritten)
{
    const std::vector<OddFileCase> cases = {
        {"FIFO", [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "FIFO"},
        {"symbolic link to /dev/zero",
         [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/zero", file); }, "symbolic link"},
        {"symbolic link to a database",
         [](const fs::path& file, const fs::path& dir) {
             // The link leads to a healthy database, so following it would work; the refusal must
             // come from its being a link.
             ASSERT_TRUE(KeyValueStore(dir / "real.db").put("a", "1"));
             fs::create_symlink(dir / "real.db", file);
         },
         "symbolic link"},
        {"folder", [](const fs::path& file, const fs::path&) { fs::create_directory(file); }, "folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = databaseIn(dir);
        c.make(file, dir.path());
        // Taken before the store sees the path, to be compared after the failed write.
        const std::string before = describe(file);

        CapturedConsole console;
        KeyValueStore store(file);
        EXPECT_EQ(store.readAll().result.status, StoreStatus::Unreadable);
        ASSERT_EQ(console.lines().size(), 1u);
        EXPECT_TRUE(console.contains(c.expectedProblem)) << console.lines()[0];
        // Unlike a corrupt database, what stands here is not moved: the path stays blocked until
        // someone clears it.
        EXPECT_FALSE(console.contains("moved it aside"));

        EXPECT_FALSE(store.put("a", "2"));
        EXPECT_EQ(store.get("a"), "2");
        EXPECT_EQ(describe(file), before);
        EXPECT_TRUE(asideDatabases(dir.path()).empty());

        // Once it is gone, the changes made meanwhile are stored.
        fs::remove(file);
        EXPECT_TRUE(store.put("b", "3"));
        // "a" is the value refused earlier, stored together with "b". In the link case it is the
        // "2" of this store, not the "1" in the database the link pointed to.
        EXPECT_EQ(KeyValueStore(file).snapshot(), (Values{{"a", "2"}, {"b", "3"}}));
    }
}

TEST(KeyValueStore, AWriteThatFailsKeepsMemoryAndTheNextWriteStoresIt)
{
    for (const int code : {SQLITE_IOERR, SQLITE_FULL, SQLITE_BUSY, SQLITE_READONLY}) {
        SCOPED_TRACE(sqlite3_errstr(code));
        // The start, the middle and the end of a transaction: wherever it breaks, the outcome for
        // the file and for memory has to be the same.
        for (const std::string step : {"BEGIN", "INSERT", "COMMIT"}) {
            SCOPED_TRACE(step);
            TempDir dir;
            auto sqlite = std::make_shared<CountingSqlite>();
            KeyValueStore store(databaseIn(dir), sqlite);
            ASSERT_TRUE(store.put("a", "0"));
            // Set after the first put, so the store is open and "a" is stored before anything
            // fails.
            sqlite->failAlways(code, CountingSqlite::startingWith(step));

            CapturedConsole console;
            // Full and Busy have names of their own; the I/O error and the read-only database both
            // come out as Unreadable.
            const StoreStatus named = code == SQLITE_FULL   ? StoreStatus::Full
                                      : code == SQLITE_BUSY ? StoreStatus::Busy
                                                            : StoreStatus::Unreadable;
            EXPECT_EQ(store.apply({{"a", "1"}, {"b", "2"}}).status, named) << "the result names the failure";
            EXPECT_EQ(store.get("a"), "1");
            EXPECT_EQ(console.lines().size(), 1u);
            EXPECT_TRUE(console.contains(databaseIn(dir).string()));
            EXPECT_EQ(rowsOf(databaseIn(dir)), (Values{{"a", "0"}})) << "all or none";

            sqlite->heal();
            // One write of "c" also stores "a" and "b" from the failed batch, so the caller does
            // not have to repeat it.
            EXPECT_TRUE(store.put("c", "3"));
            EXPECT_EQ(rowsOf(databaseIn(dir)), (Values{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
        }
    }
}

// ---- The file of an earlier version ----

TEST(KeyValueStore, AnEarlierJsonFileIsTakenUpOnceAndMovedAside)
{
    TempDir dir;
    const auto json = dir.path() / "preferences.json";
    writeFile(json, R"({"vx_settings":"{\"id\":\"x\"}","IABTCF_gdprApplies":"1","bytes":"\u00e9\n"})");
    const Values expected = {{"vx_settings", R"({"id":"x"})"}, {"IABTCF_gdprApplies", "1"}, {"bytes", "\xc3\xa9\n"}};

    CapturedConsole console;
    {
        KeyValueStore store(databaseIn(dir));
        EXPECT_EQ(store.snapshot(), expected);
        // Changes an imported value, so that a second import of the same file would show by
        // bringing the old one back.
        ASSERT_TRUE(store.put("vx_settings", "changed"));
    }
    EXPECT_EQ(console.lines().size(), 1u);
    EXPECT_FALSE(fs::exists(json));
    const auto imported = filesStartingWith(dir.path(), "preferences.json.imported-");
    ASSERT_EQ(imported.size(), 1u);

    // Taken once: the same file again, put back by hand, changes nothing.
    fs::copy_file(imported[0], json);
    KeyValueStore reopened(databaseIn(dir));
    // The file put back is moved out of the way again, but its values stay out: the database
    // already exists and its newer value wins.
    EXPECT_EQ(reopened.get("vx_settings"), "changed");
    EXPECT_FALSE(fs::exists(json));
}

TEST(KeyValueStore, AnEarlierJsonFileThatDoesNotReadIsMovedAsideAsUnreadable)
{
    // No JSON at all, an array where an object is needed, a number where a string is needed, and
    // an object without its closing brace. None of them may be imported in part.
    for (const std::string content : {"not json", "[\"a\"]", "{\"a\":1}", "{\"a\":\"1\""}) {
        SCOPED_TRACE(content);
        TempDir dir;
        writeFile(dir.path() / "preferences.json", content);
        CapturedConsole console;
        KeyValueStore store(databaseIn(dir));
        EXPECT_TRUE(store.snapshot().empty());
        EXPECT_EQ(console.lines().size(), 1u);
        const auto aside = filesStartingWith(dir.path(), "preferences.json.unreadable-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0]), content);
        // The bad file must not block the store, so writing works right after it was moved aside.
        EXPECT_TRUE(store.put("a", "2"));
    }
}

// The import is all or nothing: while the earlier file cannot be read, no
// database is made over it and nothing is moved aside; the store answers
// Unreadable, never empty, and the next open takes the file up.
TEST(KeyValueStore, AnEarlierJsonFileThatCannotBeReadNowIsTakenUpAtALaterOpen)
{
    for (const int error : {EMFILE, ENFILE, EIO, EAGAIN}) {
        for (const bool sameStore : {false, true}) {
            SCOPED_TRACE(std::error_code(error, std::generic_category()).message() +
                         (sameStore ? ", taken up by the same store" : ", taken up at the next start"));
            TempDir dir;
            const auto json = dir.path() / "preferences.json";
            writeFile(json, R"({"a":"1","b":"2"})");
            auto fileSystem = std::make_shared<FailingOpens>();
            // The refused file is the JSON one; opens of other files go through.
            fileSystem->file = json;
            fileSystem->error = error;
            // A single refusal, used up while the store is made. Whatever opens the file next
            // succeeds, be it this store or a new one.
            fileSystem->failures = 1;
            CapturedConsole console;
            KeyValueStore store(databaseIn(dir), realSqlite(), fileSystem);
            EXPECT_EQ(fileSystem->failures, 0) << "the file was tried";
            EXPECT_EQ(store.read("a").result.status, StoreStatus::Unreadable);
            EXPECT_TRUE(console.contains(std::error_code(error, std::generic_category()).message()));
            // A database made now would pass for one whose import is done, and the values of the
            // JSON file would be passed over at the next start.
            EXPECT_FALSE(fs::exists(databaseIn(dir))) << "no database made over it";
            EXPECT_TRUE(filesStartingWith(dir.path(), "preferences.json.").empty()) << "nothing moved aside";
            EXPECT_EQ(readFile(json), R"({"a":"1","b":"2"})");

            if (sameStore) {
                // Tries the opening of this same store again, unlike the static open that looks up
                // the instance of a folder.
                EXPECT_TRUE(store.open());
                EXPECT_TRUE(store.put("b", "newer"));
                // "b" was imported as "2" and then overwritten, so the import has to come before
                // the new put; the other way round would end with the old value.
                EXPECT_EQ(KeyValueStore(databaseIn(dir)).snapshot(), (Values{{"a", "1"}, {"b", "newer"}}));
            } else {
                KeyValueStore later(databaseIn(dir));
                EXPECT_EQ(later.snapshot(), (Values{{"a", "1"}, {"b", "2"}}));
            }
            EXPECT_FALSE(fs::exists(json));
            EXPECT_EQ(filesStartingWith(dir.path(), "preferences.json.imported-").size(), 1u);
        }
    }
}

// What can never be taken up (not a regular file, larger than any such file,
// one this user may not read) would stop every start: it is moved aside as
// it is, with one line, and the store starts empty.
TEST(KeyValueStore, AnEarlierFileThatCanNeverBeReadIsMovedAsideAndTheStartGoesOn)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& json)> make;
        const char* said;
        // Every open of the file refused so (the tests may run as root).
        int refused = 0;
    };
    const std::vector<Case> cases = {
        {"a folder", [](const fs::path& json) { fs::create_directory(json); }, "a folder"},
        {"a symbolic link to such a file",
         [](const fs::path& json) {
             writeFile(json.string() + ".target", R"({"a":"1"})");
             fs::create_symlink(json.string() + ".target", json);
         },
         "a symbolic link"},
        {"a FIFO", [](const fs::path& json) { ASSERT_EQ(::mkfifo(json.c_str(), 0600), 0); }, "a FIFO"},
        {"larger than any such file",
         [](const fs::path& json) {
             writeFile(json, "{}");
             // One byte over the 8 MiB bound, 8388609 bytes in all. Extending the file fills it
             // with zeros without building such a string in memory.
             fs::resize_file(json, 8 * 1024 * 1024 + 1);
         },
         "larger than any such file"},
        {"another user's, not readable by this one", [](const fs::path& json) { writeFile(json, R"({"a":"1"})"); },
         "Permission denied", EACCES},
        {"not to be opened by this user", [](const fs::path& json) { writeFile(json, R"({"a":"1"})"); },
         "Operation not permitted", EPERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto json = dir.path() / "preferences.json";
        c.make(json);
        // symlink_status does not follow links, so the link case records a link. The same call on
        // the moved file shows that it was renamed, not copied from its target.
        const auto kind = fs::symlink_status(json).type();
        CapturedConsole console;
        auto fileSystem = std::make_shared<FailingOpens>();
        fileSystem->file = json;
        fileSystem->error = c.refused;
        // A case without an error code opens its file for real. For the two refused ones 1000 is
        // more than the test uses up, so the refusal counts as lasting.
        fileSystem->failures = c.refused != 0 ? 1000 : 0;
        KeyValueStore store(databaseIn(dir), realSqlite(), fileSystem);
        EXPECT_TRUE(store.snapshot().empty());
        EXPECT_TRUE(store.put("a", "2"));
        ASSERT_EQ(console.lines().size(), 1u);
        EXPECT_TRUE(console.contains(c.said));
        // Asked through symlink_status because plain exists follows a link and would miss one that
        // is still there but leads nowhere.
        EXPECT_FALSE(fs::exists(fs::symlink_status(json)));
        const auto aside = filesStartingWith(dir.path(), "preferences.json.unreadable-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::symlink_status(aside[0]).type(), kind) << "moved as it is";
        EXPECT_EQ(KeyValueStore(databaseIn(dir)).snapshot(), (Values{{"a", "2"}}));
    }
}

// A store that cannot be made where its folder is (a home folder of a user
// that has none, a folder the user cannot write) is reported once, as such:
// the folder, the cause (the folder that could not be made, not the lock
// file missing in consequence) and how to choose another one. Reads in
// between report nothing more.
TEST(KeyValueStore, AStoreThatCannotBeMadeInItsFolderIsReportedOnceWithWhatToDo)
{
    // Fails every mkdir with the error of a missing permission, so the test gives the same result
    // when run as root, whom real folder modes would not stop.
    struct NoFolders final : FileSystem {
        int mkdir(const char*, mode_t) override
        {
            errno = EACCES;
            return -1;
        }
    };
    struct NoNewFiles final : FileSystem {
        int open(const char* path, int flags, mode_t mode) override
        {
            // Refuses just the opens that may create a file. Existing files still open, as in a
            // folder the user can read but not write.
            if ((flags & O_CREAT) == 0) return FileSystem::open(path, flags, mode);
            errno = EACCES;
            return -1;
        }
    };
    struct Case {
        const char* name;
        // Prepares what stands in the way, where a case needs it, and answers the folder the store
        // is to use.
        std::function<fs::path(const fs::path& dir)> folder;
        std::shared_ptr<FileSystem> fileSystem;
        std::string cause;
    };
    const auto home = [](const fs::path& dir) { return (dir / "home").string(); };
    const std::vector<Case> cases = {
        {"no permission to make its folder", [](const fs::path& dir) { return dir / "home" / "store"; },
         std::make_shared<NoFolders>(), "(the folder {home} could not be made: Permission denied)"},
        {"a file in the way of its folder",
         [](const fs::path& dir) {
             writeFile(dir / "home", "");
             return dir / "home" / "store";
         },
         realFileSystem(), "(the folder {home}/store could not be made: Not a directory)"},
        {"a folder the user cannot write", [](const fs::path& dir) { return dir / "home"; },
         std::make_shared<NoNewFiles>(), "(its lock file {home}/preferences.db.lock: Permission denied)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = c.folder(dir.path());
        std::string cause = c.cause;
        // The temporary path is known only at run time, so the table writes {home}, six characters
        // long, and the real path goes in here. Each cause has to contain the placeholder, because
        // find must succeed for the replacement to work.
        cause.replace(cause.find("{home}"), 6, home(dir.path()));
        CapturedConsole console;
        KeyValueStore store(folder / KeyValueStore::FILE_NAME, realSqlite(), c.fileSystem);
        const StoreResult written = store.put("a", "1");
        EXPECT_EQ(written.status, StoreStatus::Unreadable);
        // The search runs in this direction because the console line wraps the reason of the
        // result in further words, such as the parentheses.
        EXPECT_NE(cause.find(written.reason), std::string::npos) << written.reason;
        EXPECT_EQ(store.get("a"), "1") << "kept in memory";
        EXPECT_FALSE(store.put("b", "2"));
        EXPECT_FALSE(store.update(appendTo("b", "3")));  // an edit, which reads as it is kept
        // "b" was put as "2" and the append added "3;", which gives "23;". Changes that could not
        // be stored still build on each other in memory.
        EXPECT_EQ(store.snapshot(), (Values{{"a", "1"}, {"b", "23;"}}));

        ASSERT_EQ(console.lines().size(), 1u) << console.lines().back();
        // Compared as a whole line, because the folder, the cause and the advice together are what
        // the user has to act on. Three failed writes and several reads have passed by now without
        // adding a second line.
        EXPECT_EQ(console.lines()[0], "Vardenix: no key-value store could be made in " + folder.string() + " " + cause +
                                          "; working from memory and storing nothing. Name a folder this user can "
                                          "write in the Context's `storeDirectory` or in VARDENIX_STORE_DIR.");
    }
}

}  // namespace
}  // namespace vardenix::platform
