#pragma once

// A TCF service wired to real neighbours: the loopback sample backend (the
// real vendor list under /tcf2/), the TCF publisher's settings loaded from
// it, a key-value store in a temporary folder and a queue the test drives.
// A case changes the publisher's TCF options with `options` before set-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "platform/foundation/Context.h"
#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "sdk/PublicRecords.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/TCString.h"
#include "services/location/Location.h"
#include "services/settings/SettingsService.h"
#include "services/tcf/TCF.h"
#include "tests/support/CountingSqlite.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::tcf::harness {

inline constexpr const char* TCF_SETTINGS_ID = "Tc9pW4kHs";

// What the two callbacks of one call saw.
struct Outcome {
    int successes = 0;
    int errors = 0;
    std::string message;
    // Answered before the call returned.
    bool answeredInside = false;

    int calls() const { return successes + errors; }
};

struct Harness {
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    platform::MainQueue queue{clock};
    testing::TempDir store;
    testing::SampleBackend backend;
    std::shared_ptr<platform::Context> context = countingContext();
    // The device store on a file system that counts its durable writes.
    std::shared_ptr<testing::CountingSqlite> fs = std::make_shared<testing::CountingSqlite>();
    deviceStorage::DeviceStorage storage{std::make_shared<sdk::Storage>(
        std::make_shared<platform::KeyValueStore>(context->storeFolder() / platform::KeyValueStore::FILE_NAME, fs))};
    platform::RepeatingTimer timer{queue, 300000, [] { return false; }};
    std::unique_ptr<api::Api> api = std::make_unique<api::Api>(nullptr, nullptr, storage, timer, context);
    std::unique_ptr<location::Location> location = std::make_unique<location::Location>(*api, nullptr);
    std::unique_ptr<settings::SettingsService> settingsService =
        std::make_unique<settings::SettingsService>(*api, *location, storage, nullptr, context);
    std::unique_ptr<TCF> tcf = std::make_unique<TCF>(*settingsService, storage, *api, context);

    ~Harness()
    {
        tcf.reset();
        auto& transport = static_cast<testing::ScriptedTransport&>(*context->transport);
        EXPECT_TRUE(transport.settle()) << "requests still under way at the end of the test";
        settingsService.reset();
        location.reset();
        api.reset();
        queue.runUntilIdle();
    }

    // Transfers counted, so that the end of a case can wait for every answer.
    std::shared_ptr<platform::Context> countingContext()
    {
        auto made = backend.makeContext(store, &queue);
        made->transport = std::make_shared<testing::ScriptedTransport>(queue, made->transport);
        return made;
    }

    // Loads the TCF publisher's settings from the backend.
    void loadSettings()
    {
        api->setSettingsId(TCF_SETTINGS_ID);
        api->setJsonFileLanguage("en");
        bool done = false;
        settingsService->initSettings(
            std::nullopt, [&] { done = true; },
            [&](const sdk::VXError& error) { ADD_FAILURE() << "settings not loaded: " << error.message; });
        ASSERT_TRUE(queue.runUntil([&] { return done; }, 15000));
        ASSERT_TRUE(settingsService->settings().tcf.has_value());
    }

    // Changes the loaded settings' TCF options.
    void options(const std::function<void(settings::TCFOptions&)>& change)
    {
        settings::ExtendedSettings changed = settingsService->settings();
        change(*changed.tcf);
        settingsService->setSettings(std::move(changed));
    }

    void uiLanguage(const std::string& language)
    {
        settings::ExtendedSettings changed = settingsService->settings();
        changed.tcfui->language.selected = language;
        settingsService->setSettings(std::move(changed));
    }

    // Starts `call` with callbacks that record into the outcome, then drives
    // the queue until it has answered and then until idle, so that a second
    // answer would show.
    Outcome run(const std::function<void(modules::helpers::Done, modules::helpers::OnError)>& call)
    {
        auto outcome = std::make_shared<Outcome>();
        call([outcome] { ++outcome->successes; },
             [outcome](const sdk::VXError& error) {
                 ++outcome->errors;
                 outcome->message = error.message;
             });
        outcome->answeredInside = outcome->calls() > 0;
        EXPECT_TRUE(queue.runUntil([&] { return outcome->calls() > 0; }, 15000)) << "no answer";
        queue.runUntilIdle();
        EXPECT_EQ(outcome->calls(), 1);
        return *outcome;
    }

    Outcome initialize()
    {
        return run([&](auto done, auto failed) { tcf->initialize(std::move(done), std::move(failed)); });
    }

    // A second start on the same device and vendor-list cache.
    Outcome restart()
    {
        tcf = std::make_unique<TCF>(*settingsService, storage, *api, context);
        return initialize();
    }

    Outcome acceptAll(TCF_DECISION_UI_LAYER layer = TCF_DECISION_UI_LAYER::SECOND_LAYER)
    {
        return run([&](auto done, auto failed) { tcf->acceptAllDisclosed(layer, std::move(done), std::move(failed)); });
    }

    Outcome denyAll(TCF_DECISION_UI_LAYER layer = TCF_DECISION_UI_LAYER::SECOND_LAYER)
    {
        return run([&](auto done, auto failed) { tcf->denyAllDisclosed(layer, std::move(done), std::move(failed)); });
    }

    Outcome updateChoices(const interfaces::TCFUserDecisions& decisions,
                          TCF_DECISION_UI_LAYER layer = TCF_DECISION_UI_LAYER::SECOND_LAYER)
    {
        return run(
            [&](auto done, auto failed) { tcf->updateChoices(decisions, layer, std::move(done), std::move(failed)); });
    }

    iabtcf::core::TCModel& model() { return *tcf->tcModel(); }
    iabtcf::core::GVL& gvl() { return *tcf->tcModel()->getGvl(); }

    std::optional<std::string> key(const std::string& name) const { return storage.getValueByKey(name); }

    // The TC string of "vx_tcf", decoded.
    iabtcf::core::TCModel storedModel() const
    {
        return iabtcf::core::TCString::decode(storage.fetchTCString(), *context);
    }

    std::size_t requestsTo(const std::string& path) const
    {
        const auto all = backend.server().requests();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const auto& request) { return request.path == path; }));
    }

    // The (action, consent string) of every save the backend received, once
    // `count` have arrived.
    std::vector<std::pair<std::string, std::string>> waitForSaves(std::size_t count)
    {
        EXPECT_TRUE(queue.runUntil([&] { return backend.saveBodies().size() >= count; }, 10000))
            << "the backend received " << backend.saveBodies().size() << " saves";
        std::vector<std::pair<std::string, std::string>> saves;
        for (const std::string& body : backend.saveBodies()) {
            const boost::json::value document = boost::json::parse(body);
            const auto& variables = document.at("variables").as_object();
            const auto& rows = variables.at("consents").as_array();
            const auto* consentString = variables.if_contains("consentString");
            saves.emplace_back(
                rows.empty() ? "" : std::string(rows[0].at("action").as_string()),
                consentString && consentString->is_string() ? std::string(consentString->as_string()) : std::string());
        }
        return saves;
    }
};

}  // namespace vardenix::services::tcf::harness
