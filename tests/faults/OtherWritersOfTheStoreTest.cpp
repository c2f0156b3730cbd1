// The device store as other programs leave it between or during runs of the
// host application: an earlier build of the SDK that writes whole values
// into the table of its own layout, and a hand that damages the settings
// record's rows. Each is met where a host meets it: at start and at a
// decision.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/KeyValueStore.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/SettingsParts.h"
#include "tests/faults/FaultsFixture.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::faults {
namespace {

namespace fs = std::filesystem;
using services::dataFacade::CONSENT_TYPE;
using services::deviceStorage::settingsParts::closingPart;
using services::deviceStorage::settingsParts::entryPart;

fs::path databaseIn(const fs::path& folder)
{
    return folder / platform::KeyValueStore::FILE_NAME;
}

// Runs `sql` once for each row, with its texts bound as blobs to ?1, ?2,
// ..., in one transaction, through SQLite alone: as another program writes.
void rawWrite(const fs::path& file, const char* sql, const std::vector<std::vector<std::string>>& rows)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            sqlite3_bind_blob(s, static_cast<int>(i + 1), row[i].data(), static_cast<int>(row[i].size()),
                              SQLITE_TRANSIENT);
        }
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// The value of `key` as its rows hold it, read through SQLite alone (a store
// of ours that reads would take note of what it finds).
std::optional<std::string> rawValue(const fs::path& file, const std::string& key)
{
    std::optional<std::string> value;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM parts WHERE key = ?1 ORDER BY part", -1, &s, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_blob(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            while (sqlite3_step(s) == SQLITE_ROW) {
                if (!value) value.emplace();
                value->append(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                              static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
            }
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return value;
}

bool allDelivered(const fs::path& store)
{
    const auto values = storedValues(store);
    const auto buffer = values.find("vx_consents_buffer");
    const bool empty = buffer == values.end() || services::deviceStorage::readConsentBuffer(buffer->second).empty();
    return empty && values.count(services::deviceStorage::CONSENT_CLAIM_KEY) == 0;
}

std::size_t savesWith(const testing::SampleBackend& backend, const std::string& action, std::size_t from)
{
    const auto bodies = backend.saveBodies();
    return static_cast<std::size_t>(
        std::count_if(bodies.begin() + static_cast<std::ptrdiff_t>(from), bodies.end(),
                      [&](const std::string& body) { return readSave(body).action == action; }));
}

// A run that starts on `store`, accepts all and waits until it is delivered.
void acceptedAndDelivered(const testing::SampleBackend& backend, const fs::path& store)
{
    HostRun run(backend, store);
    run.create(GDPR_SETTINGS_ID);
    ASSERT_EQ(run.initialize(), std::nullopt);
    ASSERT_EQ(run.decide([&](auto ok, auto fail) { run.facade->acceptAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); }),
              "");
    ASSERT_TRUE(run.queue->runUntil([&] { return allDelivered(store); }, ANSWER_TIMEOUT_MS));
}

// A store this build converted, then written by the earlier build (a
// deny-all its backend refused: the record, its buffered save and the
// user-interaction flag, as whole values in `entries`, the keys' parts
// dropped), is opened again, by a process that had it open before or by one
// that opens it afresh: every value is read, the user is not asked again,
// the buffered save is sent once, and no entry is doubled later.
TEST(OtherWritersOfTheStore, AnEarlierBuildsRowsAreReadAndItsBufferedSaveIsSentOnce)
{
    for (const bool openBefore : {true, false}) {
        SCOPED_TRACE(openBefore ? "the store open in this process before" : "the store opened afresh");
        testing::SampleBackend backend;
        testing::TempDir converted;
        acceptedAndDelivered(backend, converted.path());
        if (HasFatalFailure()) return;

        // What the earlier build wrote, made here on a copy of the store.
        testing::TempDir copy;
        fs::copy(converted.path(), copy.path(), fs::copy_options::recursive);
        backend.failAllSaves(503);
        {
            HostRun run(backend, copy.path());
            run.create(GDPR_SETTINGS_ID);
            ASSERT_EQ(run.initialize(), std::nullopt);
            ASSERT_EQ(
                run.decide([&](auto ok, auto fail) { run.facade->denyAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); }),
                "");
            run.queue->runFor(200);
        }
        backend.stopFailingSaves();
        const auto earlier = storedValues(copy.path());
        const auto earlierSettings = storedSettings(copy.path());
        std::vector<std::vector<std::string>> keys;
        std::vector<std::vector<std::string>> rows;
        for (const char* key : {"vx_settings", "vx_consents_buffer", "vx_user_interaction"}) {
            ASSERT_TRUE(earlier.count(key)) << key;
            keys.push_back({key});
            rows.push_back({key, earlier.at(key)});
        }
        ASSERT_EQ(services::deviceStorage::readConsentBuffer(earlier.at("vx_consents_buffer")).size(), 1u);
        testing::TempDir fresh;
        if (!openBefore) fs::copy(converted.path(), fresh.path(), fs::copy_options::recursive);
        const fs::path store = openBefore ? converted.path() : fresh.path();
        rawWrite(databaseIn(store), "DELETE FROM parts WHERE key = ?1", keys);
        rawWrite(databaseIn(store), "INSERT OR REPLACE INTO entries(key, value) VALUES(?1, ?2)", rows);
        if (HasFatalFailure()) return;
        const std::size_t before = backend.saveBodies().size();

        HostRun next(backend, store);
        next.create(GDPR_SETTINGS_ID);
        std::optional<sdk::InitialUIValues> shown;
        next.facade->initialize([&](const sdk::InitialUIValues& values) { shown = values; },
                                [](const sdk::VXError&) {});
        ASSERT_TRUE(next.queue->runUntil([&] { return shown.has_value(); }, ANSWER_TIMEOUT_MS));
        EXPECT_EQ(shown->initialLayer, sdk::INITIAL_VIEW::NONE) << "the user decided; the banner stays away";
        EXPECT_EQ(next.facade->getControllerId(), earlierSettings.controllerId);
        EXPECT_TRUE(next.queue->runUntil([&] { return allDelivered(store); }, ANSWER_TIMEOUT_MS));
        EXPECT_EQ(savesWith(backend, "onDenyAllServices", before), 1u);
        const auto stored = storedSettings(store);
        ASSERT_EQ(stored.services.size(), earlierSettings.services.size());
        for (std::size_t i = 0; i < stored.services.size(); ++i) {
            EXPECT_EQ(stored.services[i].history, earlierSettings.services[i].history) << stored.services[i].id;
        }

        // The next decision adds one entry per service, and only that.
        ASSERT_EQ(
            next.decide([&](auto ok, auto fail) { next.facade->acceptAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); }),
            "");
        EXPECT_TRUE(next.queue->runUntil([&] { return allDelivered(store); }, ANSWER_TIMEOUT_MS));
        const auto after = storedSettings(store);
        ASSERT_EQ(after.services.size(), earlierSettings.services.size());
        for (std::size_t i = 0; i < after.services.size(); ++i) {
            EXPECT_EQ(after.services[i].history.size(), earlierSettings.services[i].history.size() + 1)
                << after.services[i].id;
        }
        EXPECT_EQ(savesWith(backend, "onDenyAllServices", before), 1u) << "sent once, and only once";
    }
}

// The settings record damaged by hand, at start (the device's own find among
// the damages) or while a process runs on it: the record is kept aside as it
// was, with one line, before the start or the decision writes over it. A
// text that parses but names no session or no services is no record either.
TEST(OtherWritersOfTheStore, ARecordThatCannotBeReadIsKeptAsideAtStartAndMidRun)
{
    constexpr const char* DELETE = "DELETE FROM parts WHERE key = CAST('vx_settings' AS BLOB) AND part = ?1";
    constexpr const char* GARBLE =
        "UPDATE parts SET value = X'FFFE7B67' WHERE key = CAST('vx_settings' AS BLOB) AND part = ?1";
    // One byte of the key changed, wherever the record's rows hold it.
    constexpr const char* RENAME =
        "UPDATE parts SET value = CAST(replace(CAST(value AS TEXT), CAST(?1 AS TEXT), "
        "'\"controllerIe\"') AS BLOB) WHERE key = CAST('vx_settings' AS BLOB)";
    struct Damage {
        const char* name;
        const char* sql = nullptr;
        std::string part{};
        // Else: the record replaced by this whole text, as a host's put stores it.
        std::string whole{};
    };
    const std::vector<Damage> damages = {
        {.name = "the device's find: an entry's bytes garbled"},
        {.name = "entry 0 gone", .sql = DELETE, .part = entryPart(1, 0)},
        {.name = "entry 0 garbled, the layout intact", .sql = GARBLE, .part = entryPart(1, 0)},
        {.name = "a service's opening gone",
         .sql = DELETE,
         .part = entryPart(1, 0).substr(0, 5) + std::string(1, '\0')},
        {.name = "a service's closing gone", .sql = DELETE, .part = closingPart(2)},
        {.name = "bytes garbled, the layout intact", .sql = GARBLE, .part = closingPart(1)},
        {.name = "the controller id's key renamed by one byte", .sql = RENAME, .part = "\"controllerId\""},
        {.name = "a record of none of its keys", .whole = R"({"a":1})"},
    };
    testing::SampleBackend backend;
    for (const bool midRun : {false, true}) {
        for (const auto& damage : damages) {
            const bool byHand = damage.sql || !damage.whole.empty();
            if (!byHand && midRun) continue;
            SCOPED_TRACE(std::string(damage.name) + (midRun ? ", while a process runs" : ", at start"));
            testing::TempDir store;
            const fs::path file = databaseIn(store.path());
            std::optional<HostRun> run;
            if (!byHand) {
                const fs::path find = fs::path(__FILE__).parent_path().parent_path() / "services" / "deviceStorage" /
                                      "data" / "one-part-garbled" / "preferences.db";
                ASSERT_TRUE(fs::exists(find)) << find;
                fs::copy_file(find, file);
                fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            } else {
                acceptedAndDelivered(backend, store.path());
                if (HasFatalFailure()) return;
                if (midRun) {
                    run.emplace(backend, store.path());
                    run->create(GDPR_SETTINGS_ID);
                    ASSERT_EQ(run->initialize(), std::nullopt);
                }
                if (damage.sql) {
                    rawWrite(file, damage.sql, {{damage.part}});
                } else {
                    ASSERT_TRUE(platform::KeyValueStore(file).apply({{"vx_settings", damage.whole}}));
                }
            }
            const auto damaged = rawValue(file, "vx_settings");
            ASSERT_TRUE(damaged.has_value());

            testing::CapturedConsole console;
            if (!run) {
                run.emplace(backend, store.path());
                run->create(GDPR_SETTINGS_ID);
                ASSERT_EQ(run->initialize(), std::nullopt);
            }
            ASSERT_EQ(run->decide(
                          [&](auto ok, auto fail) { run->facade->denyAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); }),
                      "");
            EXPECT_EQ(storedValue(store.path(), "vx_settings.unreadable-1"), damaged) << "kept as it was";
            EXPECT_FALSE(storedValue(store.path(), "vx_settings.unreadable-2").has_value()) << "kept once";
            EXPECT_TRUE(storedSettings(store.path()).isObjectWithValues());
            const auto lines = console.lines();
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) {
                                        return line.find("kept under vx_settings.unreadable-1") != std::string::npos;
                                    }),
                      1)
                << ::testing::PrintToString(lines);
        }
    }
}

}  // namespace
}  // namespace vardenix::faults
