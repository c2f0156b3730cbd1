// A TCF accept-all through the TCF service, set up as a host's start-up sets
// it up: the TCF publisher's settings and the real vendor list (version 224,
// 1007 vendors) loaded from the sample backend, the store in a temporary
// folder. Timed: the model change, the TC string encoding, the IABTCF_ keys,
// the one durable write of string, keys and TCF record, the post started
// (its write-ahead into the consent buffer included) and the CMP API update.
// The post's network round trip is left out: the queue is drained outside
// the timed part.
//
// Each accept-all follows a deny-all (untimed), so that every timed decision
// changes what the device holds; a store does not write an unchanged value
// again.
//
// Two selections: the publisher's seven vendors, and every vendor of the
// list (the settings copy names them all), the most a TC string carries.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "platform/net/CurlTransport.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/location/Location.h"
#include "services/settings/SettingsService.h"
#include "services/tcf/TCF.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace vardenix;
using services::tcf::TCF_DECISION_UI_LAYER;

constexpr const char* TCF_SETTINGS_ID = "Tc9pW4kHs";
constexpr int64_t ANSWER_TIMEOUT_MS = 20000;

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A copy of the sample data whose TCF publisher selects every vendor of the
// vendor list when `everyVendor` is set.
void copySampleData(const std::filesystem::path& target, bool everyVendor)
{
    const auto source = testing::SampleBackend::defaultFixtureRoot();
    std::filesystem::copy(source, target, std::filesystem::copy_options::recursive);
    if (!everyVendor) return;
    const boost::json::value list = boost::json::parse(readFile(source / "tcf2" / "en.json"));
    boost::json::array ids;
    for (const auto& entry : list.at("vendors").as_object()) ids.push_back(std::stoll(std::string(entry.key())));
    const auto settingsFile = target / "settings" / TCF_SETTINGS_ID / "latest" / "en.json";
    boost::json::value settings = boost::json::parse(readFile(settingsFile));
    settings.at("tcf2").as_object()["selectedVendorIds"] = std::move(ids);
    std::ofstream(settingsFile, std::ios::binary | std::ios::trunc) << boost::json::serialize(settings);
}

// The TCF service with its real neighbours against the sample backend.
struct World {
    testing::TempDir data;
    testing::TempDir folder;
    platform::MainQueue queue;
    std::unique_ptr<testing::SampleBackend> backend;
    std::shared_ptr<testing::ScriptedTransport> transport;
    std::shared_ptr<platform::Context> context;
    std::unique_ptr<services::deviceStorage::DeviceStorage> storage;
    std::unique_ptr<platform::RepeatingTimer> retryTimer;
    std::unique_ptr<services::api::Api> api;
    std::unique_ptr<services::location::Location> location;
    std::unique_ptr<services::settings::SettingsService> settingsService;
    std::unique_ptr<services::tcf::TCF> tcf;

    explicit World(bool everyVendor)
    {
        copySampleData(data.path(), everyVendor);
        backend = std::make_unique<testing::SampleBackend>(data.path());
        context = std::make_shared<platform::Context>();
        context->storeDirectory = folder.path();
        context->bundleId = "com.example.bench";
        context->backend = backend->addresses();
        context->mainQueue = &queue;
        // Counting the requests in flight lets the untimed part wait for the
        // posts.
        transport = std::make_shared<testing::ScriptedTransport>(
            queue, std::make_shared<platform::net::CurlTransport>(queue, platform::net::CurlTransportOptions{}));
        context->transport = transport;

        auto logger = [](const std::string&) {};
        storage = std::make_unique<services::deviceStorage::DeviceStorage>(
            std::make_shared<sdk::Storage>(std::nullopt, *context));
        retryTimer = std::make_unique<platform::RepeatingTimer>(queue, 300000, [] { return false; });
        api = std::make_unique<services::api::Api>(logger, nullptr, *storage, *retryTimer, context);
        api->setSettingsId(TCF_SETTINGS_ID);
        api->setJsonFileLanguage("en");
        location = std::make_unique<services::location::Location>(*api, logger);
        settingsService =
            std::make_unique<services::settings::SettingsService>(*api, *location, *storage, logger, context);
        tcf = std::make_unique<services::tcf::TCF>(*settingsService, *storage, *api, context);

        await([&](auto ok, auto fail) { settingsService->initSettings(std::nullopt, ok, fail); }, "the settings");
        await([&](auto ok, auto fail) { tcf->initialize(ok, fail); }, "the TCF set-up");
    }

    ~World()
    {
        drain();
        tcf.reset();
    }

    template <class Start>
    void await(Start start, const std::string& what)
    {
        bool done = false;
        std::optional<std::string> failure;
        start([&] { done = true; }, [&](const sdk::VXError& error) { failure = error.message; });
        if (!queue.runUntil([&] { return done || failure.has_value(); }, ANSWER_TIMEOUT_MS)) {
            throw std::runtime_error(what + " did not answer");
        }
        if (failure) throw std::runtime_error(what + " failed: " + *failure);
    }

    void decide(bool accept)
    {
        bool done = false;
        std::optional<std::string> failure;
        auto ok = [&] { done = true; };
        auto fail = [&](const sdk::VXError& error) { failure = error.message; };
        if (accept) {
            tcf->acceptAllDisclosed(TCF_DECISION_UI_LAYER::SECOND_LAYER, ok, fail);
        } else {
            tcf->denyAllDisclosed(TCF_DECISION_UI_LAYER::SECOND_LAYER, ok, fail);
        }
        if (failure) throw std::runtime_error("the decision failed: " + *failure);
        if (!done) throw std::runtime_error("the decision did not answer before it returned");
    }

    // Lets every post reach the backend and its answer come back.
    void drain()
    {
        queue.runUntilIdle();
        queue.runUntil([&] { return transport->inFlight() == 0; }, ANSWER_TIMEOUT_MS);
        queue.runUntilIdle();
        transport->clearRequests();
        backend->server().clearRequests();
    }
};

void runAcceptAll(benchmark::State& state, bool everyVendor)
{
    std::unique_ptr<World> world;
    try {
        world = std::make_unique<World>(everyVendor);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    try {
        for (auto _ : state) {
            state.PauseTiming();
            world->decide(false);
            world->drain();
            state.ResumeTiming();

            world->decide(true);

            state.PauseTiming();
            world->drain();
            state.ResumeTiming();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_TCFAcceptAllSevenSelectedVendors(benchmark::State& state)
{
    runAcceptAll(state, false);
}
BENCHMARK(BM_TCFAcceptAllSevenSelectedVendors)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_TCFAcceptAllEvery1007Vendors(benchmark::State& state)
{
    runAcceptAll(state, true);
}
BENCHMARK(BM_TCFAcceptAllEvery1007Vendors)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
