// A host application that takes the SDK from its installed package, without
// Qt and without a C++ standard of its own (the package says what it needs):
// for the sample backend's default publisher and its TCF publisher in turn,
// it starts the SDK against the backend whose base address it is given,
// prints the initial view, accepts every service and prints the outcome. It
// reads a document of its own with simdjson too, as a host may, so that its
// simdjson and the SDK's share one program.
//
//   vardenix-package-host <backend base URL> <store folder>
//
// Exits 0 when every start-up and decision succeeded and every service ended
// with consent.

#if __has_include(<QObject>)
#error "Qt's headers are visible to this host; the SDK's core must not need them"
#endif

// simdjson's class layouts depend on these two; the package sets both to the
// library's own values, so that the host's simdjson code and the SDK's agree.
// (A missing SIMDJSON_THREADS_ENABLED also crashes this host at exit.)
#if !defined(SIMDJSON_THREADS_ENABLED) || !defined(SIMDJSON_DEVELOPMENT_CHECKS)
#error "the package does not carry the macros that shape simdjson's classes"
#endif
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "sdk/Vardenix.h"

namespace {

using namespace vardenix;

// The sample backend's publishers with the default and the TCF consent screen;
// the TCF one makes the SDK read the vendor list.
constexpr const char* SETTINGS_ID = "Qm7vR2xLd";
constexpr const char* TCF_SETTINGS_ID = "Tc9pW4kHs";
// A guard against a hang, never a limit that a busy machine could miss.
constexpr int64_t STEP_LIMIT_MS = 60000;

// The host's own event loop, reduced to what the SDK needs from one: it
// sleeps until the SDK posts work (the wake hook, called from any thread) or
// its next task is due (nextDueMs), and runs the queue on its one thread.
class HostLoop {
public:
    explicit HostLoop(platform::MainQueue& queue) : queue_(queue)
    {
        queue_.bindToCurrentThread();
        queue_.setWakeHook([this] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                woken_ = true;
            }
            wake_.notify_one();
        });
    }
    ~HostLoop() { queue_.setWakeHook({}); }

    // Runs the queue until `done` holds; false when `limitMs` passed first.
    template <class Done>
    bool runUntil(Done done, int64_t limitMs)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (true) {
            queue_.runUntilIdle();
            if (done()) return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= limit) return false;
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(limit - now);
            if (const auto due = queue_.nextDueMs()) {
                const int64_t dueIn = std::max<int64_t>(0, *due - queue_.clock().nowMs());
                wait = std::min(wait, std::chrono::milliseconds(dueIn));
            }
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, wait, [this] { return woken_; });
            woken_ = false;
        }
    }

private:
    platform::MainQueue& queue_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};

const char* nameOf(sdk::INITIAL_VIEW view)
{
    return view == sdk::INITIAL_VIEW::FIRST_LAYER ? "FIRST_LAYER" : "NONE";
}

const char* nameOf(sdk::UI_VARIANT variant)
{
    return variant == sdk::UI_VARIANT::DEFAULT ? "DEFAULT" : "TCF";
}

// The host's own use of simdjson: both of its parsers, kept per thread as the
// SDK keeps its own. Each must have the layout the SDK's copy has, or the
// SDK's parsers are torn down at exit with the host's code for them, or the
// other way round.
bool readOwnDocument()
{
    constexpr std::string_view document = R"({"host": "package", "publishers": 2})";
    thread_local simdjson::dom::parser domParser;
    int64_t publishers = 0;
    if (domParser.parse(document)["publishers"].get(publishers) != simdjson::SUCCESS || publishers != 2) return false;
    thread_local simdjson::ondemand::parser onDemand;
    const simdjson::padded_string padded(document);
    auto parsed = onDemand.iterate(padded);
    std::string_view host;
    if (parsed["host"].get_string().get(host) != simdjson::SUCCESS) return false;
    return host == "package";
}

int run(const std::string& baseUrl, const std::string& storeFolder, const char* settingsId)
{
    auto context = std::make_shared<platform::Context>();
    context->storeDirectory = storeFolder;
    context->backend = {baseUrl, baseUrl + "/aggregator", baseUrl + "/graphql", baseUrl};
    HostLoop loop(context->queue());

    sdk::Vardenix consent(settingsId, sdk::UserOptions{}, context);
    int events = 0;
    consent.subscribeEvent("vx_consent_status", [&events](const modules::events::Event& event) {
        ++events;
        std::cout << "event " << event.name << ":";
        for (const auto& service : event.services) {
            std::cout << " " << service.name << "=" << (service.status.value_or(false) ? "on" : "off");
        }
        std::cout << "\n";
    });

    std::optional<sdk::InitialUIValues> view;
    std::optional<std::string> failure;
    consent.initialize([&](const sdk::InitialUIValues& values) { view = values; },
                       [&](const sdk::VXError& error) { failure = error.message; });
    if (!loop.runUntil([&] { return view || failure; }, STEP_LIMIT_MS)) {
        std::cout << "initialize: no answer\n";
        return 1;
    }
    if (failure) {
        std::cout << "initialize: failed: " << *failure << "\n";
        return 1;
    }
    std::cout << "initialize: " << nameOf(view->initialLayer) << " " << nameOf(view->variant) << "\n";

    bool accepted = false;
    consent.acceptAllServices(
        services::dataFacade::CONSENT_TYPE::EXPLICIT, [&] { accepted = true; },
        [&](const sdk::VXError& error) { failure = error.message; });
    if (!accepted) {
        std::cout << "acceptAllServices: failed: " << failure.value_or("no answer") << "\n";
        return 1;
    }
    const auto services = consent.getServices();
    if (!services || services->empty()) {
        std::cout << "getServices: nothing\n";
        return 1;
    }
    bool allOn = true;
    for (const auto& service : *services) {
        std::cout << "service " << service.id << " " << service.name << ": " << (service.consent.status ? "on" : "off")
                  << "\n";
        allOn = allOn && service.consent.status;
    }
    if (events == 0) std::cout << "no consent event\n";
    return allOn && events > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <backend base URL> <store folder>\n";
        return 2;
    }
    if (!readOwnDocument()) {
        std::cout << "simdjson: the host's own document was misread\n";
        return 1;
    }
    const std::string store = argv[2];
    for (const char* settingsId : {SETTINGS_ID, TCF_SETTINGS_ID}) {
        std::cout << "publisher " << settingsId << "\n";
        if (const int failed = run(argv[1], store + "/" + settingsId, settingsId)) return failed;
    }
    return 0;
}
