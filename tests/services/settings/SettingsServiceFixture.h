/*
 * Runs a settings load through real request and storage code, then lets a test count what reached
 * the backend and what was logged. load() starts the request, pumps the queue until a callback has
 * fired and hands back what the callbacks saw. The request and log helpers afterwards read the
 * backend's record and the collected debug lines. The members refer to one another, so the order
 * in which they are declared decides whether construction and teardown work.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "sdk/PublicRecords.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/location/Location.h"
#include "services/settings/SettingsService.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::settings::servicetest {

inline constexpr const char* GDPR_SETTINGS_ID = "Qm7vR2xLd";
inline constexpr const char* TCF_SETTINGS_ID = "Tc9pW4kHs";
// The consent-template files the two English settings documents name.
inline constexpr const char* GDPR_TEMPLATES = "4a7424f7c84bd76f1ac831e72bef7c7d8e0922da3b544c0a5318fb428331f33b";
inline constexpr const char* TCF_TEMPLATES = "a7b2d92d117d6892f105f74039c0ed872ff214aed7232dd6d1e4f769fd7f8487";

// What the two callbacks of one asynchronous call saw.
template <class T>
struct Outcome {
    int successes = 0;
    int errors = 0;
    std::optional<T> value;
    std::string message;

    // Sums both callbacks, so a single check for exactly 1 catches a missing answer, a doubled one
    // and a success followed by an error.
    int calls() const { return successes + errors; }
};

// A SettingsService wired to a real Api, Location and DeviceStorage against
// a SampleBackend, on a queue the test drives, with its store in a
// temporary folder.
class SettingsServiceFixture : public ::testing::Test {
protected:
    // Takes the objects down from user to used: the service is built on location and api, and
    // location on api. The queue is drained afterwards, while storage, backend and debugLines
    // still exist, so tasks a test left behind run before those members are gone.
    ~SettingsServiceFixture() override
    {
        service.reset();
        location.reset();
        api.reset();
        queue.runUntilIdle();
    }

    // Runs initSettings and drives the queue until it has answered and then
    // until idle, so that a second callback would show.
    Outcome<bool> load(const std::string& settingsId, std::optional<std::string> controllerId = std::nullopt,
                       std::function<void()> onLoaded = {})
    {
        api->setSettingsId(settingsId);
        api->setJsonFileLanguage("en");
        // Owned jointly by both callbacks, so one that fires after a timed-out wait still writes
        // to a live object.
        auto outcome = std::make_shared<Outcome<bool>>();
        service->initSettings(
            std::move(controllerId),
            [outcome, onLoaded] {
                // Counted before onLoaded runs, so an onLoaded that throws still registers as a
                // success and ends the wait below.
                ++outcome->successes;
                if (onLoaded) onLoaded();
            },
            [outcome](const sdk::VXError& error) {
                ++outcome->errors;
                outcome->message = error.message;
            });
        EXPECT_EQ(outcome->calls(), 0) << "answered inside the call";
        EXPECT_TRUE(queue.runUntil([&] { return outcome->calls() > 0; }, 15000));
        queue.runUntilIdle();
        EXPECT_EQ(outcome->calls(), 1);
        return *outcome;
    }

    // The requests the backend received for `method` and `path`.
    std::size_t requestsTo(const std::string& method, const std::string& path) const
    {
        const auto all = backend.server().requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& request) {
            return request.method == method && request.path == path;
        }));
    }

    std::size_t templateRequests() const
    {
        const auto all = backend.server().requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& request) {
            // rfind with start position 0 can match only at the beginning, which makes this a
            // prefix test.
            return request.path.rfind("/consent-templates/", 0) == 0;
        }));
    }

    std::vector<std::string> debugLinesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const auto& line : debugLines) {
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }

    std::shared_ptr<::vardenix::testing::ManualClock> clock = std::make_shared<::vardenix::testing::ManualClock>();
    platform::MainQueue queue{clock};
    ::vardenix::testing::TempDir store;
    // Mutable because the const counting helpers above go through server() to read the requests.
    mutable ::vardenix::testing::SampleBackend backend;
    // Takes the store and the queue, so both have to be declared above; storage, api and service
    // below need the context in turn.
    std::shared_ptr<platform::Context> context = backend.makeContext(store, &queue);
    deviceStorage::DeviceStorage storage{std::make_shared<sdk::Storage>(std::nullopt, *context)};
    platform::RepeatingTimer timer{queue, 300000, [] { return true; }};
    std::vector<std::string> debugLines;
    // Writes into debugLines through this, so the vector has to be constructed before anything can
    // log.
    modules::helpers::Debug debug = [this](const std::string& line) { debugLines.push_back(line); };
    std::unique_ptr<api::Api> api = std::make_unique<api::Api>(debug, nullptr, storage, timer, context);
    std::unique_ptr<location::Location> location = std::make_unique<location::Location>(*api, debug);
    std::unique_ptr<SettingsService> service =
        std::make_unique<SettingsService>(*api, *location, storage, debug, context);
};

}  // namespace vardenix::services::settings::servicetest
