// The history part of a start: the backend's consents history of an account
// read and laid out with what the device keeps, and the result stored. The
// account made <decisions> decisions over <services> services, every one of
// them delivered by this device, so the backend answers services x decisions
// rows; the device already keeps them from an earlier start (the usual later
// start). The figure to watch is the CPU per row, which must not grow with
// the history.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ConsentStateWorld.h"
#include "services/api/ApiJson.h"
#include "services/api/UserConsentResponse.h"

namespace vardenix::bench {
namespace {

// The backend's answer, newest first, and the delivery log that names this
// device's rows.
std::string historyBody(const services::settings::ExtendedSettings& settings, int decisions)
{
    std::vector<services::settings::Service> services;
    for (const auto& category : settings.categories) {
        for (const auto& service : category.services) services.push_back(service);
    }
    std::vector<services::api::UserConsentResponse> rows;
    rows.reserve(services.size() * static_cast<std::size_t>(decisions));
    for (int d = decisions - 1; d >= 0; --d) {
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", 1.7e9 + d * 60.125);
        const bool accept = d % 2 == 0;
        for (std::size_t s = 0; s < services.size(); ++s) {
            rows.push_back(services::api::UserConsentResponse{
                "consent-" + std::to_string(d) + "-" + std::to_string(s), accept || services[s].isEssential,
                services[s].id, time, accept ? "onAcceptAllServices" : "onDenyAllServices", "explicit", "4.1.0"});
        }
    }
    return services::api::ApiJson::write(rows);
}

void restoreOnce(World& world, const std::string& body)
{
    world.transport->next(testing::ScriptedTransport::respond(200, body, {{"Content-Type", "application/json"}}));
    bool done = false;
    world.facade.restoreUserSession([&](bool) { done = true; },
                                    [](const sdk::VXError& error) { throw std::runtime_error(error.message); });
    if (!world.queue.runUntil([&] { return done; }, 600000)) throw std::runtime_error("the restore did not answer");
    world.queue.runUntilIdle();
}

void BM_StartupMerge(benchmark::State& state)
{
    const int serviceCount = static_cast<int>(state.range(0));
    const int decisions = static_cast<int>(state.range(1));
    World world;
    const auto loaded = makeSettings(false, serviceCount);
    // This device's state under the account, before its first start with
    // the history: nothing decided yet.
    world.installUserState(loaded);
    const std::string body = historyBody(loaded, decisions);
    // That start keeps the history.
    restoreOnce(world, body);

    for (auto _ : state) {
        restoreOnce(world, body);
    }
    const auto rows = static_cast<std::int64_t>(serviceCount) * decisions;
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["answer_MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_StartupMerge)
    ->Args({299, 100})
    ->Args({299, 200})
    ->Args({299, 400})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace vardenix::bench
