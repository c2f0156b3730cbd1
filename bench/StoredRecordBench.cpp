// Reading the stored settings record of a realistic consent state: 100
// services in five categories, each with a history of 50 entries (about
// 920 KB), beside a bare simdjson parse of the same bytes; and the start-up
// merge of that state as at a real process start, when the record has not
// been read yet: a fresh device storage over the store that holds it.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <simdjson.h>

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
using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;
using services::dataFacade::ConsentHistory;
using services::dataFacade::Versions;

constexpr int SERVICES = 100;
constexpr int HISTORY = 50;
constexpr int CATEGORIES = 5;
constexpr const char* CONTROLLER_ID = "bench-controller";

services::settings::Service makeService(int index, bool essential, const std::string& slug, bool withHistory)
{
    services::settings::Service service;
    service.id = "svc-" + std::to_string(index);
    service.name = "Service " + std::to_string(index);
    service.description = "What service " + std::to_string(index) + " does with the user's data.";
    service.serviceDescription = service.description;
    service.language = services::settings::Language{{"en", "de"}, std::nullopt, "en"};
    service.version = "1.0." + std::to_string(index);
    service.categorySlug = slug;
    service.isEssential = essential;
    service.processorId = "proc-" + std::to_string(index);
    service.dataPurposes = {"Analytics", "Optimisation"};
    service.technologiesUsed = {"Cookies", "Pixel tags"};
    service.consent.status = essential;
    if (withHistory) {
        for (int i = 0; i < HISTORY; ++i) {
            service.consent.history.push_back(ConsentHistory{
                i % 2 == 0 ? CONSENT_ACTION::ACCEPT_ALL_SERVICES : CONSENT_ACTION::UPDATE_SERVICES,
                essential || i % 2 == 0, CONSENT_TYPE::EXPLICIT, "en", 1.6e9 + i * 3600.25,
                Versions{"SDK-1.0.0", service.version, "4.1.0"}});
        }
    }
    return service;
}

services::settings::ExtendedSettings makeSettings(bool withHistory)
{
    services::settings::ExtendedSettings settings;
    settings.controllerId = CONTROLLER_ID;
    settings.id = "BenchSettings";
    settings.version = "4.1.0";
    settings.ui = services::settings::UISettings{};
    settings.ui->language = services::settings::Language{{"en", "de"}, true, "en"};
    settings.tcf = services::settings::TCFOptions{};
    for (int c = 0; c < CATEGORIES; ++c) {
        const std::string slug = "category-" + std::to_string(c);
        std::vector<services::settings::Service> members;
        for (int i = c; i < SERVICES; i += CATEGORIES) members.push_back(makeService(i, c == 0, slug, withHistory));
        settings.categories.push_back(
            services::settings::Category::make("Category " + slug, c == 0, false, slug, std::move(members), slug));
    }
    return settings;
}

// A data facade with its real neighbours over the store in `folder`, as a
// process builds them when it starts.
struct World {
    platform::MainQueue queue;
    std::shared_ptr<testing::ScriptedTransport> transport = std::make_shared<testing::ScriptedTransport>(queue);
    std::shared_ptr<platform::Context> context;
    services::deviceStorage::DeviceStorage storage;
    platform::RepeatingTimer retryTimer{queue, 300000, [] { return false; }};
    services::api::Api api{[](const std::string&) {}, nullptr, storage, retryTimer, context};
    services::location::Location location{api, [](const std::string&) {}};
    services::settings::SettingsService settingsService{api, location, storage, [](const std::string&) {}, context};
    modules::events::EventManager events;
    services::eventDispatcher::EventDispatcher dispatcher{events};
    services::dataFacade::DataFacade facade{api, settingsService, storage, dispatcher, [](const std::string&) {},
                                            context};

    explicit World(const std::string& folder)
        : context(makeContext(folder)), storage(std::make_shared<sdk::Storage>(std::nullopt, *context))
    {
        api.setControllerId(CONTROLLER_ID);
    }

    ~World() { queue.runUntilIdle(); }

    std::shared_ptr<platform::Context> makeContext(const std::string& folder)
    {
        auto made = std::make_shared<platform::Context>();
        made->storeDirectory = folder;
        made->mainQueue = &queue;
        made->transport = transport;
        return made;
    }
};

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
