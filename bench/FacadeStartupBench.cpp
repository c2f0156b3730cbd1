// A host's start-up of the facade against the sample backend on loopback:
// timed from the construction of the facade to the success callback of
// `initialize` (the initial view). The store is a real file in a fresh
// temporary folder of each run, so the store is read from disk and every
// write is the durable one a device makes; each run gets a fresh context
// (so nothing "once per process" is cached from an earlier run) and a fresh
// transport (new connections, as after a process start).
//
// Two variants: the default publisher's settings and the TCF publisher's
// (which also loads the vendor list). Three cases each:
// - a first start: an empty store, so the implicit first decision is
//   recorded and its save started;
// - a later start: the store holds the session a first start left behind
//   (its save delivered), so the stored state is merged and the consents
//   history of the stored controller id is asked for;
// - the same later start of a user with a long past: every stored service
//   holds 50 history entries, so each read of the stored record costs what
//   it costs on a device used for a while.
//
// The counters split the time: "network" is the wall time during which at
// least one request was under way (from `send` until its answer ran on the
// queue), "requests" how many there were; the rest is the SDK's own work,
// its durable writes (each with its fsyncs) included.
// A save still under way when the initial view is answered is not part of
// the start-up and is drained untimed.

#include <chrono>
#include <cstddef>
#include <cstdint>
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
#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/HttpTransport.h"
#include "sdk/PublicRecords.h"
#include "sdk/Vardenix.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/TempDir.h"

namespace {

using namespace vardenix;
using Steady = std::chrono::steady_clock;

constexpr const char* DEFAULT_SETTINGS_ID = "Qm7vR2xLd";
constexpr const char* TCF_SETTINGS_ID = "Tc9pW4kHs";
constexpr int64_t ANSWER_TIMEOUT_MS = 20000;
constexpr std::size_t LONG_HISTORY = 50;
constexpr const char* SETTINGS_KEY = "vx_settings";

// Forwards to the real transport and keeps the wall time during which a
// request was under way.
class TimingTransport final : public platform::net::HttpTransport {
public:
    explicit TimingTransport(std::shared_ptr<platform::net::HttpTransport> inner) : inner_(std::move(inner)) {}

    void send(platform::net::TransportRequest request, Done done) override
    {
        if (inFlight_++ == 0) busySince_ = Steady::now();
        ++requests_;
        inner_->send(std::move(request), [this, done = std::move(done)](platform::net::TransportResult result) {
            if (--inFlight_ == 0) busy_ += Steady::now() - busySince_;
            done(std::move(result));
        });
    }

    int inFlight() const { return inFlight_; }
    int requests() const { return requests_; }
    double busyMs() const { return std::chrono::duration<double, std::milli>(busy_).count(); }

private:
    std::shared_ptr<platform::net::HttpTransport> inner_;
    int inFlight_ = 0;
    int requests_ = 0;
    Steady::time_point busySince_;
    Steady::duration busy_{};
};

sdk::UserOptions englishOptions()
{
    sdk::UserOptions options;
    options.defaultLanguage = "en";
    return options;
}

const char* settingsIdOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? DEFAULT_SETTINGS_ID : TCF_SETTINGS_ID;
}

// One host process: a fresh context on `folder`, the facade, its start-up.
class Host {
public:
    Host(testing::SampleBackend& backend, platform::MainQueue& queue, const testing::TempDir& folder) : queue_(queue)
    {
        context_ = backend.makeContext(folder, &queue);
        transport_ = std::make_shared<TimingTransport>(context_->transport);
        context_->transport = transport_;
    }

    ~Host()
    {
        facade_.reset();
        drain();
    }

    // Constructs the facade and runs `initialize` until it answered.
    void start(const std::string& settingsId)
    {
        bool done = false;
        std::optional<std::string> failure;
        facade_ = std::make_unique<sdk::Vardenix>(settingsId, englishOptions(), context_);
        facade_->initialize([&](const sdk::InitialUIValues&) { done = true; },
                            [&](const sdk::VXError& error) { failure = error.message; });
        if (!queue_.runUntil([&] { return done || failure.has_value(); }, ANSWER_TIMEOUT_MS)) {
            throw std::runtime_error("initialize did not answer");
        }
        if (failure) throw std::runtime_error("initialize failed: " + *failure);
    }

    // Lets the requests still under way (the first decision's save) answer.
    void drain()
    {
        queue_.runUntilIdle();
        if (!queue_.runUntil([&] { return transport_->inFlight() == 0; }, ANSWER_TIMEOUT_MS)) {
            throw std::runtime_error("a request did not answer");
        }
        queue_.runUntilIdle();
    }

    const TimingTransport& transport() const { return *transport_; }

private:
    platform::MainQueue& queue_;
    std::shared_ptr<platform::Context> context_;
    std::shared_ptr<TimingTransport> transport_;
    std::unique_ptr<sdk::Vardenix> facade_;
};

void copyFolder(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// Gives every service of the stored settings record `entries` history
// entries, copies of its first one a second apart.
void lengthenHistory(const std::filesystem::path& folder, std::size_t entries)
{
    platform::KeyValueStore store(folder / platform::KeyValueStore::FILE_NAME);
    const auto stored = store.get(SETTINGS_KEY);
    if (!stored) throw std::runtime_error("no settings record stored");
    boost::json::value settings = boost::json::parse(*stored);
    for (auto& service : settings.at("services").as_array()) {
        auto& history = service.at("history").as_array();
        if (history.empty()) throw std::runtime_error("a stored service has no history");
        const boost::json::object first = history.front().as_object();
        const double timestamp = first.at("timestamp").to_number<double>();
        while (history.size() < entries) {
            boost::json::object entry = first;
            entry["timestamp"] = timestamp + static_cast<double>(history.size());
            history.push_back(std::move(entry));
        }
    }
    if (!store.put(SETTINGS_KEY, boost::json::serialize(settings))) throw std::runtime_error("the store did not write");
}

enum class Case { FirstStart, LaterStart, LongHistory };

void runStartup(benchmark::State& state, Case startCase)
{
    const bool laterStart = startCase != Case::FirstStart;
    const std::string settingsId = settingsIdOf(state);
    testing::SampleBackend backend;
    platform::MainQueue queue;
    // What a first start leaves on the device, for the later starts.
    testing::TempDir session;
    double networkMs = 0;
    double requests = 0;
    try {
        if (laterStart) {
            Host first(backend, queue, session);
            first.start(settingsId);
            first.drain();
        }
        if (startCase == Case::LongHistory) lengthenHistory(session.path(), LONG_HISTORY);
        for (auto _ : state) {
            state.PauseTiming();
            auto folder = std::make_unique<testing::TempDir>();
            if (laterStart) copyFolder(session.path(), folder->path());
            auto host = std::make_unique<Host>(backend, queue, *folder);
            state.ResumeTiming();

            host->start(settingsId);

            state.PauseTiming();
            networkMs += host->transport().busyMs();
            requests += host->transport().requests();
            host.reset();
            folder.reset();
            backend.server().clearRequests();
            state.ResumeTiming();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["network_ms"] = benchmark::Counter(networkMs, benchmark::Counter::kAvgIterations);
    state.counters["requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
}

void BM_FacadeFirstStart(benchmark::State& state)
{
    runStartup(state, Case::FirstStart);
}
BENCHMARK(BM_FacadeFirstStart)->ArgName("tcf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FacadeLaterStart(benchmark::State& state)
{
    runStartup(state, Case::LaterStart);
}
BENCHMARK(BM_FacadeLaterStart)->ArgName("tcf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FacadeLaterStartLongHistory(benchmark::State& state)
{
    runStartup(state, Case::LongHistory);
}
BENCHMARK(BM_FacadeLaterStartLongHistory)->ArgName("tcf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
