// Reading the stored settings record of a realistic consent state: 100
// services in five categories, each with a history of 50 entries (about
// 920 KB), beside a bare simdjson parse of the same bytes; and the start-up
// merge of that state as at a real process start, when the record has not
// been read yet: a fresh device storage over the store that holds it.

#include <simdjson.h>

#include <cstdint>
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
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/dataFacade/DataFacade.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/deviceStorage/StorageSettings.h"
#include "services/eventDispatcher/EventDispatcher.h"
#include "services/location/Location.h"
#include "services/settings/SettingsService.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace vardenix;

using bench::makeSettings;
using bench::SERVICES;
using bench::World;

// The record as the device keeps it, written once through a real store.
struct StoredState {
    testing::TempDir folder;
    std::string record;

    StoredState()
    {
        World world(folder.path());
        const auto withHistory = makeSettings(true);
        world.settingsService.setSettings(withHistory);
        const auto stored = services::deviceStorage::DeviceStorage::mapStorageSettings(
            withHistory, world.settingsService.getServices());
        if (!world.storage.saveSettings(stored)) {
            throw std::runtime_error("the key-value store did not keep the settings");
        }
        record = modules::records::toJson(stored);
    }
};

const StoredState& storedState()
{
    static const StoredState state;
    return state;
}

void BM_ReadStoredSettingsRecord(benchmark::State& state)
{
    const std::string& text = storedState().record;
    for (auto _ : state) {
        benchmark::DoNotOptimize(modules::records::fromJson<services::deviceStorage::StorageSettings>(
            text, modules::records::ReadMode::Lenient));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadStoredSettingsRecord)->Unit(benchmark::kMicrosecond);

// simdjson's own parse of the same bytes into its tape, the floor under any
// read of them; the parser and the padded copy are made outside the timed part.
void BM_BareParseStoredSettingsRecord(benchmark::State& state)
{
    const simdjson::padded_string text(storedState().record);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson refused the record");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareParseStoredSettingsRecord)->Unit(benchmark::kMicrosecond);

// The merge of the stored state into freshly loaded settings by a device
// storage that has not read the record yet: the store's read, the record's
// read, the merge, the merged settings installed, the event.
void BM_StartupMergeAtProcessStart(benchmark::State& state)
{
    const StoredState& stored = storedState();
    const auto loaded = makeSettings(false);
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>(stored.folder.path());
        world->settingsService.setSettings(loaded);
        state.ResumeTiming();

        benchmark::DoNotOptimize(world->facade.mergeSettingsFromStorage([] {}));

        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * SERVICES);
}
BENCHMARK(BM_StartupMergeAtProcessStart)->Unit(benchmark::kMicrosecond);

}  // namespace
