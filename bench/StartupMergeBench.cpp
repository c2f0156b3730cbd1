// The history part of a start: the backend's consents history of an account
// read and laid out with what the device keeps, and the result stored. The
// account made <decisions> decisions over <services> services, every one of
// them delivered by this device, so the backend answers services x decisions
// rows; the device already keeps them from an earlier start (the usual later
// start). The figure to watch is the CPU per row, which must not grow with
// the history.
//
// BM_StartupMergeNewDevice: a device that keeps nothing signs in to such an
// account, the history larger than the old 32 MiB answer cap.
//
// Both report `peak_per_answer`: the most memory the start held at once
// (counted at operator new, the transport's copy of the answer included)
// over the answer's size.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ConsentStateWorld.h"
#include "services/api/ApiJson.h"
#include "services/api/UserConsentResponse.h"

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* counted(void* block)
{
    if (block == nullptr) return nullptr;
    const std::size_t size = malloc_usable_size(block);
    const std::size_t live = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {}
    return block;
}

void release(void* block) noexcept
{
    if (block == nullptr) return;
    liveBytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
    std::free(block);
}

void* allocate(std::size_t size)
{
    if (void* block = counted(std::malloc(size == 0 ? 1 : size))) return block;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t>(alignment);
    if (void* block =
            counted(std::aligned_alloc(align, (std::max<std::size_t>(size, 1) + align - 1) / align * align))) {
        return block;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void operator delete(void* block) noexcept
{
    release(block);
}
void operator delete[](void* block) noexcept
{
    release(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    release(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    release(block);
}

namespace vardenix::bench {
namespace {

// The most memory held at once while `run` runs, above what was held before.
template <class Run>
std::size_t peakOf(Run run)
{
    const std::size_t before = liveBytes.load();
    peakBytes.store(before);
    run();
    return peakBytes.load() - before;
}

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

void report(benchmark::State& state, std::int64_t rows, std::size_t answerBytes, std::size_t peak)
{
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["answer_MB"] = static_cast<double>(answerBytes) / 1e6;
    state.counters["peak_per_answer"] = static_cast<double>(peak) / static_cast<double>(answerBytes);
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

    std::size_t peak = 0;
    for (auto _ : state) {
        peak = std::max(peak, peakOf([&] { restoreOnce(world, body); }));
    }
    report(state, static_cast<std::int64_t>(serviceCount) * decisions, body.size(), peak);
}
BENCHMARK(BM_StartupMerge)
    ->Args({299, 100})
    ->Args({299, 200})
    ->Args({299, 400})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_StartupMergeNewDevice(benchmark::State& state)
{
    const int serviceCount = static_cast<int>(state.range(0));
    const int decisions = static_cast<int>(state.range(1));
    const auto loaded = makeSettings(false, serviceCount);
    const std::string body = historyBody(loaded, decisions);

    std::size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // A device that keeps nothing, its settings loaded.
            World world;
            world.settingsService.setSettings(loaded);
            state.ResumeTiming();
            peak = std::max(peak, peakOf([&] { restoreOnce(world, body); }));
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    report(state, static_cast<std::int64_t>(serviceCount) * decisions, body.size(), peak);
}
BENCHMARK(BM_StartupMergeNewDevice)
    ->Args({299, 700})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(1);

}  // namespace
}  // namespace vardenix::bench
