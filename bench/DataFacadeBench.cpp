// The consent decision and the start-up merge over a realistic consent state:
// 100 services in five categories, each with a history of 50 entries, kept
// on a real key-value store in a temporary folder. The network is left out:
// the transport answers every save at once, and the queue is drained outside
// the timed part.
//
// Both read and write the whole settings record. A decision changes it, so
// its timing includes the store's durable write (one committed transaction); the
// merge of a state the device already holds writes an unchanged value, which
// the store does not write again, as at a real start without news.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ConsentStateWorld.h"
#include "modules/events/EventManager.h"
#include "modules/records/Record.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/dataFacade/DataFacade.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/deviceStorage/SettingsParts.h"
#include "services/eventDispatcher/Constants.h"
#include "services/eventDispatcher/EventDispatcher.h"
#include "services/location/Location.h"
#include "services/settings/SettingsService.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace vardenix;
using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;

using bench::makeSettings;
using bench::SERVICES;
using bench::World;

// One decision (an accept-all, every service's status changed) over a state
// of `services` services with `entries` history entries each: record,
// history entries, debug line, save started, settings back in memory, the
// settings record written durably, the event.
void runDecision(benchmark::State& state, int services, int entries)
{
    World world;
    const auto withHistory = makeSettings(true, services, entries);
    world.installUserState(withHistory);
    std::vector<services::settings::Service> decided = world.settingsService.getServices();
    for (auto& service : decided) service.consent.status = true;

    for (auto _ : state) {
        benchmark::DoNotOptimize(
            world.facade.execute(decided, CONSENT_ACTION::ACCEPT_ALL_SERVICES, CONSENT_TYPE::EXPLICIT, [] {}));

        state.PauseTiming();
        world.queue.runUntilIdle();
        world.transport->clearRequests();
        world.installUserState(withHistory);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * services);
}

void BM_DecisionOver100ServicesWith50EntriesEach(benchmark::State& state)
{
    runDecision(state, SERVICES, 50);
}
BENCHMARK(BM_DecisionOver100ServicesWith50EntriesEach)->Unit(benchmark::kMicrosecond);

// The shapes a decision and its floors are measured at: <services>
// services with <entries> history entries each.
void decisionShapes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Args({100, 50})->Args({100, 500})->Args({300, 300})->Unit(benchmark::kMicrosecond);
}

// A stored state of the shape `state` names, and the history entry a
// decision adds to each of its services, as stored.
struct DecidedState {
    explicit DecidedState(const benchmark::State& state)
        : serviceCount(static_cast<int>(state.range(0))), entries(static_cast<int>(state.range(1)))
    {
        world.installUserState(makeSettings(true, serviceCount, entries));
        stored = world.storage.fetchSettings();
        for (const auto& service : stored.services) {
            entryTexts.push_back("," + modules::records::toJson(service.history.back()));
        }
    }
    const int serviceCount;
    const int entries;
    World world;
    services::deviceStorage::StorageSettings stored;
    std::vector<std::string> entryTexts;
};

void BM_Decision(benchmark::State& state)
{
    runDecision(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_Decision)->Apply(decisionShapes);

// The floor a decision is measured against: one durable SQLite write (WAL,
// synchronous=FULL, one transaction) of the bytes the decision changes, in
// the store that holds the state: one history entry added to each service,
// the status of each service it changes, and the record's stamp.
void BM_DurableSqliteWriteOfTheDecisionsChange(benchmark::State& state)
{
    namespace parts = services::deviceStorage::settingsParts;
    DecidedState decided(state);
    const auto& stored = decided.stored;
    const auto& entryTexts = decided.entryTexts;
    auto store = decided.world.context->keyValueStore();
    const std::string key = "vx_settings";
    std::vector<std::string> closings[2];
    for (const auto& service : stored.services) {
        for (const bool status : {false, true}) {
            const std::string closing = modules::records::toJson(
                services::deviceStorage::StorageService{{}, service.id, service.processorId, status});
            closings[status ? 1 : 0].push_back(closing.substr(std::string_view("{\"history\":[").size()));
        }
    }
    std::size_t next = static_cast<std::size_t>(decided.entries);
    for (auto _ : state) {
        const int status = next % 2 == 0 ? 1 : 0;
        std::vector<platform::KeyValueStore::PartChange> changes;
        changes.reserve(stored.services.size() * 2 + 2);
        for (std::size_t s = 0; s < stored.services.size(); ++s) {
            changes.push_back({key, parts::entryPart(s, next), entryTexts[s]});
            // The services a decision changes: the non-essential ones.
            if (s % 5 != 0) changes.push_back({key, parts::closingPart(s), closings[status][s]});
        }
        changes.push_back({key, parts::stampPart("bench", next), ""});
        changes.push_back({key, parts::stampPart("bench", next - 1), std::nullopt});
        ++next;
        const auto edit = [&changes](const platform::KeyValueStore::Reader&,
                                     const platform::KeyValueStore::PartsReader&) {
            return platform::KeyValueStore::Edited{{}, std::move(changes)};
        };
        if (!store->updateParts(edit)) {
            state.SkipWithError("the store did not write");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * decided.serviceCount);
}
BENCHMARK(BM_DurableSqliteWriteOfTheDecisionsChange)->Apply(decisionShapes);

// The same rows written by SQLite alone on the same database, with none
// of the store around it: prepared statements, one transaction, synchronous=FULL.
void BM_RawSqliteWriteOfTheDecisionsChange(benchmark::State& state)
{
    namespace parts = services::deviceStorage::settingsParts;
    DecidedState decided(state);
    const auto& stored = decided.stored;
    const auto& entryTexts = decided.entryTexts;
    const std::string key = "vx_settings";
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    if (sqlite3_open(decided.world.context->keyValueStore()->file().c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA wal_autocheckpoint=1024", nullptr,
                     nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO parts(key, part, value) VALUES(?1, ?2, ?3)", -1, &upsert,
                           nullptr) != SQLITE_OK) {
        state.SkipWithError("the database did not open");
        sqlite3_close(db);
        return;
    }
    const auto put = [&](const std::string& part, const std::string& value) {
        sqlite3_bind_blob(upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_blob(upsert, 2, part.data(), static_cast<int>(part.size()), SQLITE_STATIC);
        sqlite3_bind_blob(upsert, 3, value.empty() ? "" : value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(upsert);
        sqlite3_reset(upsert);
        return rc == SQLITE_DONE;
    };
    std::size_t next = static_cast<std::size_t>(decided.entries);
    for (auto _ : state) {
        bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (std::size_t s = 0; ok && s < stored.services.size(); ++s) {
            ok = put(parts::entryPart(s, next), entryTexts[s]);
            if (ok && s % 5 != 0) ok = put(parts::closingPart(s), next % 2 == 0 ? "]}" : "] }");
        }
        ok = ok && put(parts::stampPart("bench", next), "");
        ++next;
        if (!ok || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    sqlite3_finalize(upsert);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * decided.serviceCount);
}
BENCHMARK(BM_RawSqliteWriteOfTheDecisionsChange)->Apply(decisionShapes);

// What the store's files take after 500 decisions over 100 services, beside
// the data they hold (every key and value): counters, not a time.
void BM_StoreFilesAfter500Decisions(benchmark::State& state)
{
    for (auto _ : state) {
        World world;
        world.installUserState(makeSettings(true, SERVICES, 0));
        for (int n = 0; n < 500; ++n) {
            std::vector<services::settings::Service> decided = world.settingsService.getServices();
            for (auto& service : decided) service.consent.status = n % 2 == 0 || service.isEssential;
            const auto action = n % 2 == 0 ? CONSENT_ACTION::ACCEPT_ALL_SERVICES : CONSENT_ACTION::DENY_ALL_SERVICES;
            if (!world.facade.execute(decided, action, CONSENT_TYPE::EXPLICIT, [] {})) {
                state.SkipWithError("the decision was not stored");
                return;
            }
            world.queue.runUntilIdle();
            world.transport->clearRequests();
        }
        double data = 0;
        for (const auto& [key, value] : world.context->keyValueStore()->snapshot()) {
            data += static_cast<double>(key.size() + value.size());
        }
        const auto file = world.context->keyValueStore()->file();
        const auto sizeOf = [](const std::filesystem::path& path) {
            std::error_code error;
            const auto size = std::filesystem::file_size(path, error);
            return error ? 0.0 : static_cast<double>(size);
        };
        const double database = sizeOf(file);
        const double log = sizeOf(file.string() + "-wal");
        state.counters["data_bytes"] = data;
        state.counters["db_bytes"] = database;
        state.counters["wal_bytes"] = log;
        state.counters["files_per_data"] = (database + log) / data;
    }
}
BENCHMARK(BM_StoreFilesAfter500Decisions)->Iterations(1)->Unit(benchmark::kMillisecond);

// The start-up merge of the same state into freshly loaded settings: the
// stored record read and merged, the merged settings installed, the record
// handed back to the store, the event.
void BM_StartupMergeOf100ServicesWith50EntriesEach(benchmark::State& state)
{
    World world;
    world.installUserState(makeSettings(true));
    const auto loaded = makeSettings(false);

    for (auto _ : state) {
        state.PauseTiming();
        world.settingsService.setSettings(loaded);
        state.ResumeTiming();

        benchmark::DoNotOptimize(world.facade.mergeSettingsFromStorage([] {}));
    }
    state.SetItemsProcessed(state.iterations() * SERVICES);
}
BENCHMARK(BM_StartupMergeOf100ServicesWith50EntriesEach)->Unit(benchmark::kMicrosecond);

// The floor under a decision: one durable write of the bytes the store
// holds for that state (every key and value), with nothing around it.
// Temporary file, write, fsync, rename, fsync of the folder.
void BM_DurableWriteOfTheStoredStateAlone(benchmark::State& state)
{
    World world;
    world.installUserState(makeSettings(true));
    const std::filesystem::path folder = world.folder;
    std::string bytes;
    for (const auto& [key, value] : world.context->keyValueStore()->snapshot()) bytes += key + value;
    const std::string target = (folder / "alone.json").string();

    for (auto _ : state) {
        std::string temp = target + ".tmp-XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
            state.SkipWithError("the durable write failed");
            break;
        }
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0 || ::fsync(dirFd) != 0) {
            state.SkipWithError("the folder's fsync failed");
            break;
        }
        ::close(dirFd);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DurableWriteOfTheStoredStateAlone)->Unit(benchmark::kMicrosecond);

// The same write through the key-value store: the settings record put
// under its key, alternating between two states so that each put changes it.
void BM_StorePutOfTheSettingsRecord(benchmark::State& state)
{
    World world;
    world.installUserState(makeSettings(true));
    auto store = world.context->keyValueStore();
    const std::string key = "vx_settings";
    const std::string first = store->get(key).value_or("");
    std::string second = first;
    second.back() = ' ';

    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (!store->put(key, flip ? second : first)) {
            state.SkipWithError("the store did not write");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(first.size()));
}
BENCHMARK(BM_StorePutOfTheSettingsRecord)->Unit(benchmark::kMicrosecond);

// A put of the value the store already holds: no write at all.
void BM_StorePutOfAnUnchangedSettingsRecord(benchmark::State& state)
{
    World world;
    world.installUserState(makeSettings(true));
    auto store = world.context->keyValueStore();
    const std::string key = "vx_settings";
    const std::string value = store->get(key).value_or("");
    for (auto _ : state) {
        if (!store->put(key, value)) {
            state.SkipWithError("the store did not answer");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(value.size()));
}
BENCHMARK(BM_StorePutOfAnUnchangedSettingsRecord)->Unit(benchmark::kMicrosecond);

}  // namespace
