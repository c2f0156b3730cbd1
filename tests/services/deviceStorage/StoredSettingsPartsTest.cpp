// The settings record as the device store keeps it: in parts, of which a
// decision writes only those it changes, while every public read answers
// the record's JSON text as it always has.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "modules/records/Record.h"
#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/Sqlite.h"
#include "sdk/Storage.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/deviceStorage/SettingsParts.h"
#include "tests/services/deviceStorage/StoredEntries.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/KilledWriter.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::deviceStorage {
namespace {

namespace fs = std::filesystem;
using dataFacade::CONSENT_ACTION;
using dataFacade::CONSENT_TYPE;
using dataFacade::ConsentHistory;
using dataFacade::DataTransferObject;

constexpr const char* KEY = "vx_settings";

// The real SQLite, counting the rows written to each table and the commits.
class WritesCountingSqlite final : public platform::Sqlite {
public:
    // The statement runs first and is counted afterwards. A COMMIT counts only when it reports
    // SQLITE_DONE, so one that finds the database busy adds nothing.
    int step(sqlite3_stmt* statement) override
    {
        const std::string_view sql = sqlite3_sql(statement);
        const int rc = Sqlite::step(statement);
        if (sql == "COMMIT" && rc == SQLITE_DONE) ++commits;
        // rfind with position 0 matches only at the start of the text, so this is a prefix test.
        // Each step of such a statement adds one, whatever its result.
        if (sql.rfind("INSERT INTO parts", 0) == 0 || sql.rfind("DELETE FROM parts", 0) == 0) ++partWrites;
        return rc;
    }
    int commits = 0;
    int partWrites = 0;
};

// Stands for one process: two of these on one file have separate stores and meet only through that
// file.
struct Process {
    explicit Process(const fs::path& file, std::shared_ptr<platform::Sqlite> sqlite = platform::realSqlite())
        : store(std::make_shared<platform::KeyValueStore>(file, std::move(sqlite))),
          storage(std::make_shared<sdk::Storage>(store))
    {
    }
    // Has to be declared before `storage`, whose initialiser uses it; members are built in the
    // order of declaration.
    std::shared_ptr<platform::KeyValueStore> store;
    DeviceStorage storage;
};

using samples::entryAt;

// `services` services of `entries` entries each.
StorageSettings stateOf(int services, int entries)
{
    // Even services are on and odd ones off, and each entry carries its service's status.
    // stateOf(2, 1) gives svc0 on and svc1 off, each with one entry at 1700000000; with zero
    // entries the histories are empty.
    StorageSettings settings{"controller-1", "settings-1", "en", {}, "1.0.0"};
    for (int s = 0; s < services; ++s) {
        StorageService service{{}, "svc" + std::to_string(s), "p" + std::to_string(s), s % 2 == 0};
        for (int i = 0; i < entries; ++i) service.history.push_back(entryAt(1700000000 + i, s % 2 == 0));
        settings.services.push_back(std::move(service));
    }
    return settings;
}

// Names svc0 alone, whatever record is saved with it. The tests use it to count buffered saves,
// not to compare its services.
DataTransferObject decision(double timestamp)
{
    return DataTransferObject{"SDK-1.0.0",
                              {CONSENT_ACTION::ACCEPT_ALL_SERVICES, CONSENT_TYPE::EXPLICIT},
                              {"settings-1", "controller-1", "", "en", "1.0.0"},
                              {{"svc0", "Service 0", true, "1.0", "p0"}},
                              timestamp};
}

// The rows the database holds under `key` in its table of whole values.
int wholeRowsOf(const fs::path& file, const std::string& key)
{
    sqlite3* db = nullptr;
    // Stays -1 when the database cannot be opened or queried, so a failure is not mistaken for
    // zero rows.
    int count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM entries WHERE key = ?1", -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_blob(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            if (sqlite3_step(s) == SQLITE_ROW) count = sqlite3_column_int(s, 0);
        }
        sqlite3_finalize(s);
    }
    // Comes after the finalize, because sqlite3_close refuses a connection that still has an open
    // statement. It also runs after a failed open, which can leave a handle to release.
    sqlite3_close(db);
    return count;
}

// Every public read of "vx_settings" answers `text`: the store's, a new
// store's, and the device storage's.
void expectPublicText(platform::KeyValueStore& store, const fs::path& file, const std::string& text)
{
    EXPECT_EQ(store.get(KEY), text);
    EXPECT_EQ(store.snapshot().at(KEY), text);
    // A second store has nothing in memory, so its answer must come from the file.
    platform::KeyValueStore reopened(file);
    EXPECT_EQ(reopened.get(KEY), text);
    EXPECT_EQ(reopened.readAll().value.at(KEY), text);
    EXPECT_EQ(sdk::Storage(std::make_shared<platform::KeyValueStore>(file)).getValue(KEY, std::nullopt), text);
}

TEST(StoredSettingsParts, ThePartsOfARecordMakeExactlyItsJsonText)
{
    StorageSettings awkward = stateOf(3, 2);
    // The id contains the very text that opens the list of services, besides quotes and a
    // backslash, so cutting the JSON by a plain search would split it in the wrong place.
    awkward.controllerId = R"(quote " backslash \ "services":[] )";
    // The two last characters take two and three bytes in UTF-8, so lengths in bytes and in
    // characters differ.
    awkward.services[1].id = std::string(64, 'x') + "\u00e9\u65e5";
    // A service without entries still needs its surrounding text, with nothing between.
    awkward.services[2].history.clear();
    const std::vector<StorageSettings> records = {
        StorageSettings{}, StorageSettings{"c", "s", "en", {}, "1"}, stateOf(1, 1), stateOf(5, 7), awkward,
    };
    for (const auto& record : records) {
        const auto parts = settingsParts::layOut(record);
        std::string joined;
        // The values are joined in the container's own order with nothing between them, so that
        // order must be the order of the text.
        for (const auto& [name, value] : parts) joined += value;
        EXPECT_EQ(joined, modules::records::toJson(record));
    }
}

TEST(StoredSettingsParts, ARecordStoredWholeIsConvertedByItsFirstWriteInOneCommitAndReadsAlike)
{
    StorageSettings repeated = stateOf(3, 2);
    // svc0 is listed a second time, now off where the first one is on. Reading keeps the first, so
    // the expected record simply lacks the last service.
    repeated.services.push_back(repeated.services[0]);
    repeated.services.back().status = !repeated.services.back().status;
    StorageSettings deduplicated = repeated;
    deduplicated.services.pop_back();
    struct Case {
        const char* name;
        std::string stored;
        StorageSettings expected;
    };
    // The last text is cut short and cannot be parsed. It reads as a default record, while the
    // public reads still answer it character for character until something is written.
    const std::vector<Case> cases = {
        {"a sample record", modules::records::toJson(stateOf(4, 3)), stateOf(4, 3)},
        {"a service id listed twice", modules::records::toJson(repeated), deduplicated},
        {"no services", modules::records::toJson(StorageSettings{"c", "s", "en", {}, "1"}),
         StorageSettings{"c", "s", "en", {}, "1"}},
        {"not a record", "{\"services\":[{\"history\":7}", StorageSettings{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
        // A temporary store writes the whole text and is gone before the process opens the file.
        // It has its own SQLite object, so its commit is not counted below.
        ASSERT_TRUE(platform::KeyValueStore(file).put(KEY, c.stored));

        auto sqlite = std::make_shared<WritesCountingSqlite>();
        Process process(file, sqlite);
        testing::CapturedConsole console;
        expectPublicText(*process.store, file, c.stored);
        const StorageSettings read = process.storage.fetchSettings();
        EXPECT_EQ(read, c.expected);

        // A start writes the record it read back.
        ASSERT_TRUE(process.storage.saveSettings(read));
        // The counter has run since the process opened its store, so one commit also shows that
        // opening and reading made none.
        EXPECT_EQ(sqlite->commits, 1);
        // The whole value has to go in the same commit that adds the parts, or the key would be
        // stored in two forms at once.
        EXPECT_EQ(wholeRowsOf(file, KEY), 0);
        // For the service listed twice the text does change here: it is now that of the record
        // without the repeat.
        expectPublicText(*process.store, file, modules::records::toJson(c.expected));
        EXPECT_EQ(Process(file).storage.fetchSettings(), c.expected);
    }
}

TEST(StoredSettingsParts, ADecisionWritesTheEntriesItAddsAndTheStatusesItChanges)
{
    testing::TempDir dir;
    const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
    auto sqlite = std::make_shared<WritesCountingSqlite>();
    Process process(file, sqlite);
    // With 600 entries stored, writing the record anew would stand out clearly against the few
    // rows that the steps allow.
    StorageSettings state = stateOf(20, 30);
    ASSERT_TRUE(process.storage.saveSettings(state));

    struct Step {
        const char* name;
        std::function<void(StorageSettings&)> change;
        int partWrites;
    };
    // The steps build on each other, since each changes the same `state`. Changing entry 3 of
    // service 5 costs one row and the buffer's: the 26 entries after it stay as they are. The last
    // step leaves the record alone, so only the buffer's row is written.
    const std::vector<Step> steps = {
        // Each write also replaces the buffer's row (a whole value is a part
        // too); no stamp part is written.
        {"an entry of one service, its status as it was",
         [](StorageSettings& s) { s.services[0].history.push_back(entryAt(1800000000, true)); }, 1 + 1},
        {"an entry and a new status for three services",
         [](StorageSettings& s) {
             // Each of the three services costs a row for its entry and one for its status, which
             // makes six, and the buffer's row makes seven.
             for (int i : {1, 2, 3}) {
                 auto& service = s.services[static_cast<std::size_t>(i)];
                 service.status = !service.status;
                 service.history.push_back(entryAt(1800000001, service.status));
             }
         },
         3 * 2 + 1},
        {"an earlier entry changed (a history rebuilt)",
         [](StorageSettings& s) { s.services[5].history[3].action = CONSENT_ACTION::DENY_ALL_SERVICES; }, 1 + 1},
        {"nothing new", [](StorageSettings&) {}, 1},
    };
    double time = 1800000000;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(state);
        // Clears what the first save or the step before has counted.
        sqlite->partWrites = sqlite->commits = 0;
        ASSERT_TRUE(process.storage.saveDecision(state, decision(++time)));
        EXPECT_EQ(sqlite->partWrites, step.partWrites);
        EXPECT_EQ(sqlite->commits, 1) << "the record and the buffered save together";
        // Each step buffers one more save and moves the time on by one second, so after the third
        // step the time is 1800000003 and the buffer holds 3.
        EXPECT_EQ(readConsentBuffer(*process.store->get("vx_consents_buffer")).size(),
                  static_cast<std::size_t>(time - 1800000000));
        expectPublicText(*process.store, file, modules::records::toJson(state));
    }
}

TEST(StoredSettingsParts, ProcessesTakingTurnsAtDecidingKeepEveryEntry)
{
    testing::TempDir dir;
    const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
    Process a(file);
    Process b(file);
    const StorageSettings start = stateOf(2, 1);
    ASSERT_TRUE(a.storage.saveSettings(start));
    // Besides checking the value, this read lets the second process learn the starting record
    // before the turns begin.
    ASSERT_EQ(b.storage.fetchSettings(), start);

    // Each process's own record, as its memory holds it, and the entries
    // every process added.
    StorageSettings mineA = start;
    // Neither copy is ever refreshed from the store. From the first change of turn on, a save
    // hands over a record that lacks the other's entries, and writing it as it stands would drop
    // them.
    StorageSettings mineB = start;
    std::vector<ConsentHistory> added;
    double time = 1750000000;
    // Both processes get five turns, some in a row and some alternating, so a save follows
    // sometimes its own last write and sometimes the other's.
    for (const char turn : std::string("aabaabbbab")) {
        StorageSettings& mine = turn == 'a' ? mineA : mineB;
        // The time rises with each turn, so no two entries are equal and a count of exactly one is
        // meaningful below.
        auto entry = entryAt(++time, turn == 'a');
        mine.services[0].history.push_back(entry);
        mine.services[0].status = entry.status;
        added.push_back(entry);
        ASSERT_TRUE((turn == 'a' ? a : b).storage.saveSettings(mine)) << turn;
    }
    const StorageSettings stored = Process(file).storage.fetchSettings();
    for (const auto& entry : added) {
        EXPECT_EQ(std::count(stored.services[0].history.begin(), stored.services[0].history.end(), entry), 1)
            << "the entry of " << entry.timestamp;
    }
    // Ten added entries and the one from the start make eleven. Together with the counts above
    // this rules out any stray entry.
    EXPECT_EQ(stored.services[0].history.size(), added.size() + 1);
    EXPECT_EQ(stored.services[1], start.services[1]);
    // The last turn belongs to `b`, so the store of `a`, open all along, has to notice a write it
    // did not make.
    EXPECT_EQ(*a.store->get(KEY), modules::records::toJson(stored));
}

TEST(StoredSettingsParts, AProcessKilledWhileDecidingLeavesTheRecordAndItsSavesTogether)
{
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 6; ++round) {
        testing::TempDir dir;
        const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
        const int minimumDecisions = 2 + round;
        // The number of decisions that get through before the kill is not fixed; the round only
        // sets a minimum, from 2 in the first to 7 in the last.
        ASSERT_EQ(testing::killMidWrites(random, minimumDecisions, 30000,
                                         [&file] {
                                             // The process and its record are made inside this
                                             // callback, so the writer opens a store of its own.
                                             // The returned function shares their ownership, which
                                             // keeps them alive between decisions.
                                             auto process = std::make_shared<Process>(file);
                                             auto state = std::make_shared<StorageSettings>(stateOf(30, 20));
                                             return [process, state](long n) {
                                                 const auto at = 1800000000 + n;
                                                 // Every decision touches all 30 services, so a
                                                 // commit that landed only in part would leave
                                                 // histories of different lengths.
                                                 for (auto& service : state->services) {
                                                     service.status = !service.status;
                                                     service.history.push_back(entryAt(at, service.status));
                                                 }
                                                 return process->storage.saveDecision(*state, decision(at));
                                             };
                                         }),
                  "");

        Process after(file);
        const StorageSettings stored = after.storage.fetchSettings();
        // The buffer tells how many decisions were committed, and the histories are measured
        // against that number.
        const std::size_t saves = after.storage.fetchConsentBuffer().size();
        ASSERT_GE(saves, static_cast<std::size_t>(minimumDecisions));
        ASSERT_EQ(stored.services.size(), 30u);
        for (const auto& service : stored.services) {
            // Each service starts with 20 entries and gains one per decision: with 5 buffered
            // saves there must be 25. A record stored without its save, or a save without its
            // record, breaks the equation.
            ASSERT_EQ(service.history.size(), 20 + saves) << "round " << round;
            // The status flips with each decision, so one left over from the decision before would
            // differ from the last entry.
            EXPECT_EQ(service.status, service.history.back().status);
        }
        EXPECT_EQ(*after.store->get(KEY), modules::records::toJson(stored));
    }
}

}  // namespace
}  // namespace vardenix::services::deviceStorage

namespace vardenix::services::deviceStorage {
namespace {

// The parts the database holds under `key`, by name.
settingsParts::Parts partsOf(const fs::path& file, const std::string& key)
{
    // Stays empty when the database cannot be opened or queried, so a caller that compares two
    // results must first make sure that one of them holds something.
    settingsParts::Parts parts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT part, value FROM parts WHERE key = ?1", -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_blob(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            while (sqlite3_step(s) == SQLITE_ROW) {
                const auto column = [&](int i) {
                    // Takes the length from SQLite, because part names can contain zero bytes, at
                    // which a plain C string would end.
                    return std::string(static_cast<const char*>(sqlite3_column_blob(s, i)),
                                       static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
                };
                parts.emplace(column(0), column(1));
            }
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return parts;
}

// Runs `sql` with the part name `part` bound to ?1 and the settings key to ?2.
void damagePart(const fs::path& file, const char* sql, const std::string& part)
{
    sqlite3* db = nullptr;
    // A failed ASSERT leaves this helper only; the test that called it goes on.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK);
    // SQLITE_STATIC means that SQLite keeps the pointer and copies nothing, so the string has to
    // live until the statement is finalized.
    const std::string key = KEY;
    // The names are bound as blobs because SQLite never treats a blob and a text as equal, even
    // when their bytes match.
    sqlite3_bind_blob(s, 1, part.data(), static_cast<int>(part.size()), SQLITE_STATIC);
    sqlite3_bind_blob(s, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    // Exactly one row must change. A misspelt part name would otherwise leave the record whole,
    // and the case would test nothing.
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// One bad row of the record (a device's own find among them) costs nothing:
// before anything replaces or deletes the record (a start's write, a write
// of a process that wrote it before the damage, a wipe), it is moved as it
// is to a key of its own, with one line. A gap in its layout counts as a
// record that cannot be read, never as a shorter history; so do bytes
// garbled by another program that leaves the layout intact and the store's
// version as it was.
TEST(StoredSettingsParts, ARecordThatCannotBeReadIsKeptAsideBeforeAnythingReplacesOrDeletesIt)
{
    constexpr const char* DELETE = "DELETE FROM parts WHERE key = ?2 AND part = ?1";
    // Replaces the bytes but keeps the row and its name, so a look at the part names alone finds
    // nothing wrong.
    constexpr const char* GARBLE = "UPDATE parts SET value = X'FFFE7B67' WHERE key = ?2 AND part = ?1";
    // Made from a count and a character, since a string built from the literal "\0" would be
    // empty.
    const std::string opening(1, '\0');
    struct Damage {
        const char* name;
        // Null stands for the sample database that is already damaged; it is copied in and no
        // statement is run on it.
        const char* sql = nullptr;
        std::string part{};
    };
    // Most cases aim at service 1, the middle one of three with three entries each, so a lost part
    // has neighbours on both sides. A service's opening is named by the first five bytes of one of
    // its entry names, followed by a zero byte.
    const std::vector<Damage> damages = {
        {.name = "the device's find: an entry's bytes garbled"},
        {.name = "entry 0 gone", .sql = DELETE, .part = settingsParts::entryPart(1, 0)},
        {.name = "entry 0 garbled, the layout intact", .sql = GARBLE, .part = settingsParts::entryPart(1, 0)},
        {.name = "a middle entry gone", .sql = DELETE, .part = settingsParts::entryPart(1, 1)},
        {.name = "a service's opening gone",
         .sql = DELETE,
         .part = settingsParts::entryPart(1, 0).substr(0, 5) + opening},
        {.name = "a service's closing gone", .sql = DELETE, .part = settingsParts::closingPart(2)},
        {.name = "the record's opening garbled, the layout intact", .sql = GARBLE, .part = opening},
    };
    // What replaces or deletes the record, by a process that started on the
    // damaged record (`running` null) or one that wrote it before the damage.
    struct Moment {
        const char* name;
        // True keeps the process that wrote the record open across the damage, so its memory still
        // holds the record as it was.
        bool midRun;
        // Answers what the record reads afterwards.
        std::function<StorageSettings(Process& process)> act;
    };
    const std::vector<Moment> moments = {
        {"a start that writes", false,
         [](Process& process) {
             // A start reads before it writes. What it reads is of no use here, but the write that
             // follows must still keep the damaged parts.
             static_cast<void>(process.storage.fetchSettings());
             EXPECT_TRUE(process.storage.saveSettings(stateOf(2, 1)));
             return stateOf(2, 1);
         }},
        {"a wipe at start", false,
         [](Process& process) {
             static_cast<void>(process.storage.fetchSettings());
             EXPECT_TRUE(process.storage.clear());
             return StorageSettings{};
         }},
        {"a running process's next decision", true,
         [](Process& process) {
             // Differs by one entry from what this process wrote. Storing just that entry would
             // leave the damage in place, so the whole record has to be written again.
             StorageSettings next = stateOf(3, 3);
             next.services[1].history.push_back(entryAt(1800000000, true));
             EXPECT_TRUE(process.storage.saveSettings(next));
             return next;
         }},
        {"a running process's wipe", true,
         [](Process& process) {
             EXPECT_TRUE(process.storage.clear());
             return StorageSettings{};
         }},
    };
    for (const auto& moment : moments) {
        // Four moments and seven damages make 28 pairs, of which two are skipped.
        for (const auto& damage : damages) {
            // The sample database was written by no process of this test, so there is none that
            // could still be running on it.
            if (!damage.sql && moment.midRun) continue;
            SCOPED_TRACE(std::string(damage.name) + ", then " + moment.name);
            testing::TempDir dir;
            const fs::path file = dir.path() / platform::KeyValueStore::FILE_NAME;
            std::optional<Process> running;
            if (!damage.sql) {
                const fs::path find = fs::path(__FILE__).parent_path() / "data" / "one-part-garbled" / "preferences.db";
                ASSERT_TRUE(fs::exists(find)) << find;
                fs::copy_file(find, file);
                // copy_file carries over the permissions of the source, and a read-only copy could
                // not be written by the store.
                fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            } else {
                running.emplace(file);
                ASSERT_TRUE(running->storage.saveSettings(stateOf(3, 3)));
                // Closes the writer before the damage, so that the process opened further down
                // meets the damaged record with nothing in memory.
                if (!moment.midRun) running.reset();
                damagePart(file, damage.sql, damage.part);
            }
            // Taken after the damage: the parts set aside must match the broken record, gap or
            // garbled bytes included, and not the one first written.
            const settingsParts::Parts before = partsOf(file, KEY);
            // Without this, an empty result on both sides would pass the comparison below.
            ASSERT_FALSE(before.empty());

            // Starts after the setup but before a new process opens the file, so that lines
            // printed while opening are caught too.
            testing::CapturedConsole console;
            if (!running) running.emplace(file);
            const StorageSettings expected = moment.act(*running);
            EXPECT_EQ(partsOf(file, "vx_settings.unreadable-1"), before) << "kept as it was";
            EXPECT_EQ(Process(file).storage.fetchSettings(), expected);
            const auto lines = console.lines();
            // Exactly one line is allowed, although a start both reads the damaged record and
            // writes over it, and another process has read the file since.
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) {
                                        return line.find("kept under vx_settings.unreadable-1") != std::string::npos;
                                    }),
                      1)
                << ::testing::PrintToString(lines);
            // After a wipe there is no record left that could be damaged a second time.
            if (expected.services.empty()) continue;
            // A second record that cannot be read is kept beside the first.
            damagePart(file, GARBLE, settingsParts::entryPart(0, 0));
            // The new process must find the first name taken and use the next number, leaving the
            // parts under the first as they were.
            ASSERT_TRUE(Process(file).storage.saveSettings(stateOf(1, 1)));
            EXPECT_FALSE(partsOf(file, "vx_settings.unreadable-2").empty());
            EXPECT_EQ(partsOf(file, "vx_settings.unreadable-1"), before);
        }
    }
}

}  // namespace
}  // namespace vardenix::services::deviceStorage
