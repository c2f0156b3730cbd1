#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "modules/events/Event.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "sdk/PublicRecords.h"
#include "sdk/Storage.h"
#include "sdk/Vardenix.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/eventDispatcher/Constants.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/TempDir.h"

namespace vardenix::sdk::facadetest {

inline constexpr const char* GDPR_SETTINGS_ID = "Qm7vR2xLd";
inline constexpr const char* TCF_SETTINGS_ID = "Tc9pW4kHs";

// Services of the GDPR fixture: essential, functional (with a sub-service),
// marketing, analytics, hidden technical, and the catch-all "none" one.
inline constexpr const char* ESSENTIAL_SERVICE = "Ck3Ns8Wq1";
inline constexpr const char* FUNCTIONAL_SERVICE = "Fg6Yt1Rb4";
inline constexpr const char* MARKETING_SERVICE = "Ad4Qw9Zn2";
inline constexpr const char* HIDDEN_TECH_SERVICE = "Sn2Er5Tg8";
inline constexpr const char* NONE_CATEGORY_SERVICE = "Nw3Ox6Pi9";

inline constexpr int64_t ANSWER_TIMEOUT_MS = 20000;

// What the two callbacks of one asynchronous call saw.
template <class T>
struct Outcome {
    int successes = 0;
    int failures = 0;
    std::optional<T> value;
    std::string message;

    int calls() const { return successes + failures; }
};

// A copy of the settings fixtures that a test may change between runs.
class EditableFixtures {
public:
    EditableFixtures()
    {
        std::filesystem::copy(::vardenix::testing::SampleBackend::defaultFixtureRoot(), dir_.path(),
                              std::filesystem::copy_options::recursive);
    }

    const std::filesystem::path& root() const { return dir_.path(); }

    std::filesystem::path settingsFile(const std::string& settingsId, const std::string& language) const
    {
        return dir_.path() / "settings" / settingsId / "latest" / (language + ".json");
    }

    // Rewrites one settings document.
    void edit(const std::string& settingsId, const std::string& language,
              const std::function<void(boost::json::object&)>& change) const
    {
        const auto file = settingsFile(settingsId, language);
        std::ifstream in(file, std::ios::binary);
        boost::json::value document =
            boost::json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        in.close();
        change(document.as_object());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << boost::json::serialize(document);
    }

    // The same change in both languages of the GDPR publisher.
    void editGdpr(const std::function<void(boost::json::object&)>& change) const
    {
        edit(GDPR_SETTINGS_ID, "en", change);
        edit(GDPR_SETTINGS_ID, "de", change);
    }

private:
    ::vardenix::testing::TempDir dir_;
};

// Runs one start-up call (initialize, resetUserSession, or a restore) on
// `queue` until it answered, at most `timeoutMs`, then until idle, so that
// a second answer would show.
template <class Start>
Outcome<InitialUIValues> awaitStart(platform::MainQueue& queue, Start start, int64_t timeoutMs = ANSWER_TIMEOUT_MS)
{
    auto outcome = std::make_shared<Outcome<InitialUIValues>>();
    start(
        [outcome](const InitialUIValues& values) {
            ++outcome->successes;
            outcome->value = values;
        },
        [outcome](const VXError& error) {
            ++outcome->failures;
            outcome->message = error.message;
        });
    EXPECT_TRUE(queue.runUntil([&] { return outcome->calls() > 0; }, timeoutMs));
    queue.runUntilIdle();
    EXPECT_EQ(outcome->calls(), 1);
    return *outcome;
}

// The facade against a SampleBackend over editable fixtures, with its store
// in a temporary folder, on a queue the test drives with a manual clock.
class VardenixFixture : public ::testing::Test {
protected:
    ~VardenixFixture() override
    {
        facade.reset();
        queue.runUntilIdle();
    }

    // The options most tests use: English asked for, so that the device's
    // locale does not matter.
    static UserOptions englishOptions()
    {
        UserOptions options;
        options.defaultLanguage = "en";
        return options;
    }

    Vardenix& create(const std::string& settingsId = GDPR_SETTINGS_ID,
                     const std::optional<UserOptions>& options = englishOptions())
    {
        facade.reset();
        facade = std::make_unique<Vardenix>(settingsId, options, context);
        return *facade;
    }

    // Subscribes to the consent event; the events land in `events`.
    void subscribe(Vardenix& vardenix)
    {
        vardenix.subscribeEvent(services::eventDispatcher::CONSENT_STATUS_EVENT,
                                [this](const modules::events::Event& event) { events.push_back(event); });
    }

    // Runs one start-up call (initialize, resetUserSession, or a restore)
    // until it answered, then until idle, so that a second answer would show.
    template <class Start>
    Outcome<InitialUIValues> await(Start start)
    {
        return awaitStart(queue, start);
    }

    Outcome<InitialUIValues> initialize(Vardenix& vardenix)
    {
        return await([&](auto callback, auto onFailure) { vardenix.initialize(callback, onFailure); });
    }

    // A new facade on the same device, initialised; the test fails unless it
    // starts.
    Vardenix& startRun(const std::optional<UserOptions>& options = englishOptions())
    {
        Vardenix& vardenix = create(GDPR_SETTINGS_ID, options);
        subscribe(vardenix);
        const auto started = initialize(vardenix);
        EXPECT_EQ(started.successes, 1) << started.message;
        return vardenix;
    }

    // Lets the saves in flight reach the backend and answer.
    void settleSaves(std::size_t expectedSaves)
    {
        EXPECT_TRUE(queue.runUntil([&] { return backend.saveRequests().size() >= expectedSaves; }, ANSWER_TIMEOUT_MS));
        queue.runFor(100);
    }

    // A reader of the device store the facade writes to.
    services::deviceStorage::DeviceStorage device() const
    {
        return services::deviceStorage::DeviceStorage(std::make_shared<Storage>(std::nullopt, *context));
    }

    std::optional<std::string> stored(const std::string& key) const { return device().getValueByKey(key); }

    // The stored consent of one service, when the device keeps it.
    std::optional<services::deviceStorage::StorageService> storedService(const std::string& id) const
    {
        const auto settings = device().fetchSettings();
        const auto found = std::find_if(settings.services.begin(), settings.services.end(),
                                        [&](const auto& service) { return service.id == id; });
        if (found == settings.services.end()) return std::nullopt;
        return *found;
    }

    std::optional<bool> eventStatus(const modules::events::Event& event, const std::string& serviceName) const
    {
        for (const auto& service : event.services) {
            if (service.name == serviceName) return service.status;
        }
        return std::nullopt;
    }

    // The display name of a loaded service.
    std::string nameOf(const std::string& id) const
    {
        const auto services = facade->getServices();
        if (!services) return "";
        const auto found =
            std::find_if(services->begin(), services->end(), [&](const auto& service) { return service.id == id; });
        return found == services->end() ? "" : found->name;
    }

    // Requests the backend received for `method` and `path`.
    std::size_t requestsTo(const std::string& method, const std::string& path) const
    {
        const auto all = backend.server().requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& request) {
            return request.method == method && request.path == path;
        }));
    }

    // Bodies of the saves that carried `action` (a wire value).
    std::size_t savesWithAction(const std::string& action) const
    {
        const auto bodies = backend.saveBodies();
        return static_cast<std::size_t>(std::count_if(bodies.begin(), bodies.end(), [&](const std::string& body) {
            return body.find("\"" + action + "\"") != std::string::npos;
        }));
    }

    std::shared_ptr<::vardenix::testing::ManualClock> clock = std::make_shared<::vardenix::testing::ManualClock>();
    platform::MainQueue queue{clock};
    ::vardenix::testing::TempDir store;
    EditableFixtures fixtures;
    mutable ::vardenix::testing::SampleBackend backend{fixtures.root()};
    std::shared_ptr<platform::Context> context = backend.makeContext(store, &queue);
    std::vector<modules::events::Event> events;
    std::unique_ptr<Vardenix> facade;
};

}  // namespace vardenix::sdk::facadetest
