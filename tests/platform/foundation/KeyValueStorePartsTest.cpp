/*
 * Checks values that the store keeps as named parts under one key, written through updateParts.
 * The helpers build edits of the key "k" and compare every way of reading it, also through a
 * second store on the same file, so that stored data is told from data held in memory. Two stores
 * on one file stand for two writers, CountingSqlite counts or refuses writes, and raw databases
 * give a test an older or a foreign table layout to open.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/Sqlite.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/CountingSqlite.h"
#include "tests/support/RawDatabase.h"
#include "tests/support/TempDir.h"

namespace vardenix::platform {
namespace {

namespace fs = std::filesystem;
using testing::CapturedConsole;
using testing::TempDir;
using Values = std::map<std::string, std::string>;
using Parts = KeyValueStore::Parts;
using PartChange = KeyValueStore::PartChange;

fs::path databaseIn(const TempDir& dir)
{
    return dir.path() / KeyValueStore::FILE_NAME;
}

// Builds an edit that asks for fixed changes whatever the store holds. Both lists are captured by
// value, so the edit does not depend on the caller's temporaries and can be run again, as happens
// when a refused write is made by the next one.
KeyValueStore::PartsEdit setting(std::vector<PartChange> parts, std::vector<KeyValueStore::Change> changes = {})
{
    return [parts, changes](const KeyValueStore::Reader&, const KeyValueStore::PartsReader&) {
        return KeyValueStore::Edited{changes, parts};
    };
}

PartChange part(std::string name, std::optional<std::string> value)
{
    return PartChange{"k", std::move(name), std::move(value)};
}

// Every public read of the store, and a store opened anew, answer `expected`
// for "k" (nullopt: absent) beside the other key.
void expectReads(KeyValueStore& store, const fs::path& file, const std::optional<std::string>& expected)
{
    // The caller must have stored "other" as "o" first. Its presence in each comparison shows that
    // work on "k" leaves a neighbouring key alone.
    Values all{{"other", "o"}};
    if (expected) all["k"] = *expected;
    EXPECT_EQ(store.get("k"), expected);
    EXPECT_EQ(store.snapshot(), all);
    EXPECT_EQ(store.readAll().value, all);
    // This store has no memory of the earlier writes, so it can answer only from the database,
    // while `store` might still answer from what it remembers.
    KeyValueStore reopened(file);
    EXPECT_EQ(reopened.get("k"), expected);
    EXPECT_EQ(reopened.snapshot(), all);
}

TEST(KeyValueStoreParts, AValueKeptInPartsReadsAsTheirConcatenationWhicheverWayItWasWritten)
{
    struct Case {
        const char* name;
        std::function<void(KeyValueStore&)> steps;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"parts in the order of their names",
         [](KeyValueStore& s) {
             // Given as b, a, c and read as "123": the names order the parts, not the order of
             // writing.
             ASSERT_TRUE(s.updateParts(setting({part("b", "2"), part("a", "1"), part("c", "3")})));
         },
         "123"},
        {"a part replaced and one removed",
         [](KeyValueStore& s) {
             ASSERT_TRUE(s.updateParts(setting({part("a", "1"), part("b", "2"), part("c", "3")})));
             ASSERT_TRUE(s.updateParts(setting({part("b", "X"), part("c", std::nullopt)})));
         },
         "1X"},
        {"every part removed leaves the key absent",
         [](KeyValueStore& s) {
             ASSERT_TRUE(s.updateParts(setting({part("a", "1")})));
             ASSERT_TRUE(s.updateParts(setting({part("a", std::nullopt)})));
         },
         std::nullopt},
        {"a whole value replaces the parts",
         [](KeyValueStore& s) {
             ASSERT_TRUE(s.updateParts(setting({part("a", "1"), part("b", "2")})));
             ASSERT_TRUE(s.put("k", "whole"));
         },
         "whole"},
        {"a part replaces a whole value",
         [](KeyValueStore& s) {
             ASSERT_TRUE(s.put("k", "whole"));
             ASSERT_TRUE(s.updateParts(setting({part("a", "1")})));
         },
         "1"},
        {"removing the key removes its parts",
         [](KeyValueStore& s) {
             ASSERT_TRUE(s.updateParts(setting({part("a", "1")})));
             ASSERT_TRUE(s.remove("k"));
         },
         std::nullopt},
        {"a whole value then parts in one write: the parts",
         [](KeyValueStore& s) {
             // The part and the whole value travel in two separate lists of one edit, so their
             // order in the call says nothing; the expected "1" fixes that the parts win.
             ASSERT_TRUE(s.updateParts(setting({part("a", "1")}, {{"k", "whole"}})));
         },
         "1"},
        {"empty parts and bytes of every value",
         [](KeyValueStore& s) {
             // The explicit length 2 keeps the zero byte, at which a C string would end. The
             // second part is empty, so the joined value is the two bytes of the first.
             ASSERT_TRUE(
                 s.updateParts(setting({part(std::string("\0\x01", 2), std::string("\0x", 2)), part("\x03z", "")})));
         },
         std::string("\0x", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        KeyValueStore store(databaseIn(dir));
        ASSERT_TRUE(store.put("other", "o"));
        c.steps(store);
        // An ASSERT inside a case leaves just that lambda. Without this check the loop would go on
        // to compare a store whose steps were cut short.
        if (HasFatalFailure()) return;
        expectReads(store, databaseIn(dir), c.expected);
    }
}

TEST(KeyValueStoreParts, AnEditSeesThePartsAndValuesAsTheTransactionHoldsThem)
{
    TempDir dir;
    KeyValueStore mine(databaseIn(dir));
    KeyValueStore other(databaseIn(dir));
    ASSERT_TRUE(mine.updateParts(setting({part("a", "1")})));
    ASSERT_TRUE(other.updateParts(setting({part("b", "2")})));
    // Appends after the last part, whoever wrote it: nothing another store
    // wrote meanwhile is lost.
    const auto appendPart = [](std::string value) {
        return [value](const KeyValueStore::Reader& read, const KeyValueStore::PartsReader& parts) {
            // Both readers are dereferenced below, so "k" has to hold a part before this edit
            // runs; the two writes above see to that.
            const Parts* held = parts("k");
            // The last part has the greatest name, and a "+" added to it sorts after it: "b" gives
            // "b+", and the next append gives "b++".
            const std::string name = held ? held->rbegin()->first + "+" : "a";
            EXPECT_EQ(*read("k"), [&] {
                std::string all;
                for (const auto& entry : *held) all += entry.second;
                return all;
            }());
            return KeyValueStore::Edited{{}, {PartChange{"k", name, value}}};
        };
    };
    // `mine` has itself written just "1". The "3" lands behind "2" because the edit is shown the
    // part that `other` stored, not a remembered copy.
    ASSERT_TRUE(mine.updateParts(appendPart("3")));
    ASSERT_TRUE(other.updateParts(appendPart("4")));
    EXPECT_EQ(mine.get("k"), "1234");
    EXPECT_EQ(other.get("k"), "1234");
}

TEST(KeyValueStoreParts, OnlyThePartsThatChangeAreWritten)
{
    TempDir dir;
    auto sqlite = std::make_shared<testing::CountingSqlite>();
    KeyValueStore store(databaseIn(dir), sqlite);
    std::vector<PartChange> many;
    for (int i = 0; i < 100; ++i) {
        const std::string number = std::to_string(1000 + i);  // named: GCC 12 misreads "p" + a temporary
        many.push_back(part("p" + number, std::string(50, 'x')));
    }
    ASSERT_TRUE(store.updateParts(setting(many)));

    sqlite->partWrites = sqlite->commits = 0;
    auto changed = many;
    // The edit now lists 101 parts, but 99 of them equal what is stored. Index 10 has a new value
    // and p9999 is new, which makes two part writes.
    changed[10].value = "y";
    changed.push_back(part("p9999", "z"));
    ASSERT_TRUE(store.updateParts(setting(changed)));
    EXPECT_EQ(sqlite->partWrites, 2) << "one part replaced, one added";
    EXPECT_EQ(sqlite->commits, 1);

    sqlite->partWrites = sqlite->commits = 0;
    ASSERT_TRUE(store.updateParts(setting(changed)));
    EXPECT_EQ(sqlite->partWrites, 0);
    EXPECT_EQ(sqlite->commits, 0) << "a write that changes nothing commits nothing";
}

TEST(KeyValueStoreParts, APartsWriteThatFailsIsAnsweredFromMemoryAndMadeByTheNextWrite)
{
    TempDir dir;
    auto sqlite = std::make_shared<testing::CountingSqlite>();
    KeyValueStore mine(databaseIn(dir), sqlite);
    KeyValueStore other(databaseIn(dir));
    ASSERT_TRUE(mine.updateParts(setting({part("a", "1")})));
    {
        CapturedConsole console;
        sqlite->refusing = true;
        EXPECT_FALSE(mine.updateParts(setting({part("b", "2")})));
        // Made while "b" is still not stored, so memory has to build this change on an earlier
        // failed one.
        EXPECT_FALSE(mine.updateParts(setting({part("c", "3")})));
        sqlite->refusing = false;
    }
    EXPECT_EQ(mine.get("k"), "123") << "both changes, from memory";
    EXPECT_EQ(other.get("k"), "1");
    // Comes between the refused writes and their retry. "bb" sorts between "b" and "c", so the
    // final "12X3" shows that the kept changes join this part and do not replace it.
    ASSERT_TRUE(other.updateParts(setting({part("bb", "X")})));
    // Names another key, yet also stores the kept parts "b" and "c". It supplies the "other" row
    // that expectReads compares.
    ASSERT_TRUE(mine.put("other", "o"));
    expectReads(mine, databaseIn(dir), "12X3");
}

TEST(KeyValueStoreParts, ADatabaseOfTheEarlierVersionOpensWithItsRowsAndTakesParts)
{
    TempDir dir;
    // The casts matter: SQLite never treats a text value and a blob as equal, so a key inserted as
    // text would not be found by a lookup with a blob.
    ASSERT_TRUE(testing::writeRawDatabase(databaseIn(dir),
                                          "PRAGMA page_size=65536; PRAGMA journal_mode=WAL;"
                                          "CREATE TABLE entries(key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL);"
                                          "INSERT INTO entries VALUES(CAST('k' AS BLOB), CAST('whole' AS BLOB)),"
                                          "(CAST('other' AS BLOB), CAST('o' AS BLOB));"
                                          "PRAGMA user_version=1;"));
    // A put-back earlier file is not taken up again by the upgrade.
    {
        std::FILE* earlier = std::fopen((dir.path() / "preferences.json").c_str(), "w");
        ASSERT_NE(earlier, nullptr);
        std::fputs(R"({"late":"l"})", earlier);
        std::fclose(earlier);
    }
    CapturedConsole console;
    KeyValueStore store(databaseIn(dir));
    // Read before anything is written through the store, so opening alone must keep the whole
    // value. The snapshots inside also have no "late" key, which shows that the JSON file was not
    // imported.
    expectReads(store, databaseIn(dir), "whole");
    ASSERT_TRUE(store.updateParts(setting({part("a", "1"), part("b", "2")})));
    expectReads(store, databaseIn(dir), "12");
}

TEST(KeyValueStoreParts, ATableOfPartsOfAnotherShapeIsAnUnreadableStoreMovedAside)
{
    TempDir dir;
    // The `entries` table has its usual shape; `parts` has the same column names but lacks a
    // primary key and NOT NULL.
    ASSERT_TRUE(testing::writeRawDatabase(databaseIn(dir),
                                          "CREATE TABLE entries(key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL);"
                                          "CREATE TABLE parts(key BLOB, part BLOB, value BLOB);"));
    CapturedConsole console;
    KeyValueStore store(databaseIn(dir));
    ASSERT_TRUE(store.updateParts(setting({part("a", "1")})));
    EXPECT_EQ(store.get("k"), "1");
    bool movedAside = false;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // Matches the start of the name, so the test does not depend on how the rest is formed.
        movedAside |= entry.path().filename().string().rfind("preferences.db.unreadable-", 0) == 0;
    }
    EXPECT_TRUE(movedAside);
}

}  // namespace
}  // namespace vardenix::platform
