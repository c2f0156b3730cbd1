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

// <services> services with <entries> history entries each.
void BM_Decision(benchmark::State& state)
{
    runDecision(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_Decision)->Args({100, 50})->Args({100, 500})->Args({300, 300})->Unit(benchmark::kMicrosecond);

// The floor a decision is measured against: one durable SQLite write (WAL,
// synchronous=FULL, one transaction) of the bytes the decision changes: one
// history entry and one status per service, each a row of its own.
void BM_DurableSqliteWriteOfTheDecisionsChange(benchmark::State& state)
{
    const int services = static_cast<int>(state.range(0));
    World world;
    const auto settings = makeSettings(true, services, 1);
    world.installUserState(settings);
    const auto stored = world.storage.fetchSettings();
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& service : stored.services) {
        rows.emplace_back(service.id, modules::records::toJson(service.history.back()) + "true");
    }
    platform::KeyValueStore store(world.folder / "floor.db");
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        std::vector<platform::KeyValueStore::Change> changes;
        changes.reserve(rows.size());
        for (const auto& [key, value] : rows) changes.emplace_back(key, flip ? value : value + " ");
        if (!store.apply(changes)) {
            state.SkipWithError("the store did not write");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * services);
}
BENCHMARK(BM_DurableSqliteWriteOfTheDecisionsChange)
    ->Args({100, 50})
    ->Args({100, 500})
    ->Args({300, 300})
    ->Unit(benchmark::kMicrosecond);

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
