/*
 * Builds, for one test case, a DataFacade with its collaborators, and gives the case ways to
 * prepare data and observe results. Free functions make loaded settings, stored services, history
 * entries and backend rows whose texts differ by origin, so an assertion can tell which side a
 * value came from. The Harness owns the queue, storage, api and facade, and collects debug lines
 * and consent events in its vectors. Backend answers come back through the queue, so a case has to
 * drive it, for instance with waitForSaves, before it looks at their effects.
 */
#pragma once

// A DataFacade wired to real neighbours: the loopback sample backend, a
// key-value store in a temporary folder, its own main queue, and an event
// manager whose consent events are collected. Settings are installed by the
// test (sampleSettings) rather than loaded, so each case controls the
// services exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "modules/events/EventManager.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "sdk/PublicRecords.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/api/UserConsentResponse.h"
#include "services/dataFacade/DataFacade.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/eventDispatcher/Constants.h"
#include "services/eventDispatcher/EventDispatcher.h"
#include "services/location/Location.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/SettingsService.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::dataFacade::harness {

inline constexpr const char* SETTINGS_ID = "Qm7vR2xLd";
// Differs from the default settings versions of entry ("1.0.0") and row ("2.0.0"), so the version
// in a history entry shows whether it came from the device, from the backend or from a record
// built out of sampleSettings.
inline constexpr const char* SETTINGS_VERSION = "3.2.1";
inline constexpr const char* LOADED_CONTROLLER_ID = "ctrl-loaded";

// Derives the texts from the id: "M1" gives "Name of M1", "v-M1" and "proc-loaded-M1". The
// processor id is the telling one, because stored() writes "proc-stored-M1" for the same service.
inline settings::Service service(const std::string& id, const std::string& slug, bool essential, bool status,
                                 std::vector<ConsentHistory> history = {})
{
    settings::Service s;
    s.description = "About " + id;
    s.serviceDescription = s.description;
    s.id = id;
    s.language = settings::Language{{"en"}, std::nullopt, "en"};
    s.name = "Name of " + id;
    s.version = "v-" + id;
    s.categorySlug = slug;
    s.consent = settings::Consent{std::move(history), status};
    s.isEssential = essential;
    s.processorId = "proc-loaded-" + id;
    return s;
}

// Two categories, the non-essential one first so that the merge's
// essential-first order shows: marketing (M1 refused, M2 consented by
// default) and essential (E1, E2).
inline settings::ExtendedSettings sampleSettings()
{
    settings::ExtendedSettings s;
    s.controllerId = LOADED_CONTROLLER_ID;
    s.id = SETTINGS_ID;
    // The optional has to be filled before the next line reaches through it; a merge test empties
    // it again to provoke a refusal.
    s.ui = settings::UISettings{};
    s.ui->language = settings::Language{{"en", "de"}, true, "en"};
    s.version = SETTINGS_VERSION;
    s.categories = {
        settings::Category::make("Ads", false, false, "Marketing",
                                 {service("M1", "marketing", false, false), service("M2", "marketing", false, true)},
                                 "marketing"),
        settings::Category::make("Needed", true, false, "Essential",
                                 {service("E1", "essential", true, true), service("E2", "essential", true, true)},
                                 "essential"),
    };
    s.tcf = settings::TCFOptions{};
    return s;
}

// Timestamps are seconds, the unit of Harness::now(). No range is enforced, so a case may pass
// 1e308 for a date far beyond the clock.
inline ConsentHistory entry(CONSENT_ACTION action, bool status, double timestamp,
                            CONSENT_TYPE type = CONSENT_TYPE::EXPLICIT, std::string settingsVersion = "1.0.0")
{
    return ConsentHistory{action, status,    type,
                          "en",   timestamp, Versions{"SDK-1.0.0", "v-x", std::move(settingsVersion)}};
}

inline deviceStorage::StorageService stored(const std::string& id, bool status, std::vector<ConsentHistory> history)
{
    return deviceStorage::StorageService{std::move(history), id, "proc-stored-" + id, status};
}

// The timestamp stays text, as the backend sends it, which lets a case pass "1.005E2" or
// "not-a-time". The consent id is built from template and timestamp, so two rows for M2 at "100"
// share "consent-M2-100"; a case that needs distinct ids must overwrite it.
inline api::UserConsentResponse row(const std::string& templateId, bool status, const std::string& timestamp,
                                    CONSENT_ACTION action, CONSENT_TYPE type = CONSENT_TYPE::EXPLICIT,
                                    const std::string& settingsVersion = "2.0.0")
{
    return api::UserConsentResponse{"consent-" + templateId + "-" + timestamp,
                                    status,
                                    templateId,
                                    timestamp,
                                    std::string(wireValue(action)),
                                    std::string(wireValue(type)),
                                    settingsVersion};
}

// One consent row of a saveConsents request body.
struct SavedRow {
    std::string templateId;
    std::string status;
    std::string action;
    std::string updatedBy;
    std::string controllerId;
    std::string referrerControllerId;
};

// Throws when the body is no JSON or lacks variables.consents, which fails the calling test at
// once. Rows keep the order of the request, so tests can compare id lists directly.
inline std::vector<SavedRow> savedRows(const std::string& body)
{
    std::vector<SavedRow> rows;
    const boost::json::value document = boost::json::parse(body);
    for (const auto& consent : document.at("variables").at("consents").as_array()) {
        const auto& object = consent.as_object();
        // A key that is absent or not a string reads as empty text, so an empty
        // referrerControllerId in a SavedRow may mean either "not sent" or "sent empty".
        const auto text = [&](const char* key) {
            const auto* value = object.if_contains(key);
            return value && value->is_string() ? std::string(value->as_string()) : std::string();
        };
        rows.push_back(SavedRow{text("consentTemplateId"), text("consentStatus"), text("action"), text("updatedBy"),
                                text("controllerId"), text("referrerControllerId")});
    }
    return rows;
}

// Returns the first match, or nullptr. The pointer reaches into the given record, so the record
// must be a named object that outlives it, not a temporary.
inline const deviceStorage::StorageService* findStored(const deviceStorage::StorageSettings& record,
                                                       const std::string& id)
{
    const auto found = std::find_if(record.services.begin(), record.services.end(),
                                    [&](const auto& service) { return service.id == id; });
    return found == record.services.end() ? nullptr : &*found;
}

inline const settings::Service* findService(const std::vector<settings::Service>& services, const std::string& id)
{
    const auto found =
        std::find_if(services.begin(), services.end(), [&](const auto& service) { return service.id == id; });
    return found == services.end() ? nullptr : &*found;
}

// The backend's context, its transfers counted, so that a test can wait for
// every answer before its queue goes: an answer still travelling would
// otherwise be posted to a queue that no longer exists.
inline std::shared_ptr<platform::Context> countingContext(const testing::SampleBackend& backend,
                                                          const testing::TempDir& store, platform::MainQueue& queue)
{
    // The backend's own transport is wrapped, not replaced, so requests still reach the sample
    // backend. The Harness destructor relies on this wrapper when it casts the transport.
    auto context = backend.makeContext(store, &queue);
    context->transport = std::make_shared<testing::ScriptedTransport>(queue, context->transport);
    return context;
}

// Members are built in the order written and destroyed in reverse, and each initializer uses
// members above it: the clock feeds the queue, the queue the context, the context the storage.
// Reordering them would hand out objects not yet built. Several callbacks capture this, so a
// Harness has to stay where it was constructed.
struct Harness {
    testing::TempDir store;
    testing::SampleBackend backend;
    // Decisions are dated by its wall time, which a case may set.
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    platform::MainQueue queue{clock};
    std::shared_ptr<platform::Context> context = countingContext(backend, store, queue);
    deviceStorage::DeviceStorage storage{std::make_shared<sdk::Storage>(std::nullopt, *context)};
    // The callback does no work, so the timer adds no retries of its own to a case.
    platform::RepeatingTimer retryTimer{queue, 300000, [] { return false; }};
    // Stands before the api because logger(), passed to the constructors below, appends to it.
    std::vector<std::string> debugLines;
    api::Api api{logger(), nullptr, storage, retryTimer, context};
    location::Location location{api, logger()};
    settings::SettingsService settingsService{api, location, storage, logger(), context};
    modules::events::EventManager events;
    eventDispatcher::EventDispatcher dispatcher{events};
    std::vector<modules::events::Event> received;
    // Held by pointer so that a case can drop the facade while a request is still under way.
    std::unique_ptr<DataFacade> facade =
        std::make_unique<DataFacade>(api, settingsService, storage, dispatcher, logger(), context);

    // Restore tests replace this controller id with their own after construction. The callback
    // runs inside the event manager and only copies the event, so tests inspect received
    // afterwards.
    Harness()
    {
        api.setSettingsId(SETTINGS_ID);
        api.setControllerId(LOADED_CONTROLLER_ID);
        events.registerEvent(eventDispatcher::CONSENT_STATUS_EVENT,
                             [this](const modules::events::Event& event) { received.push_back(event); });
    }

    // The body runs before members are destroyed, so the queue still exists while the transport
    // settles. The facade goes first, so a late answer finds it gone.
    ~Harness()
    {
        facade.reset();
        auto& transport = static_cast<testing::ScriptedTransport&>(*context->transport);
        EXPECT_TRUE(transport.settle()) << "requests still under way at the end of the test";
    }

    // The device's now, in the seconds of a decision's timestamp.
    double now() const { return static_cast<double>(clock->wallMs()) / 1000.0; }

    modules::helpers::Debug logger()
    {
        return [this](const std::string& line) { debugLines.push_back(line); };
    }

    bool logged(const std::string& text) const
    {
        return std::any_of(debugLines.begin(), debugLines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // Counts lines, not occurrences: a line that holds the text twice adds one.
    std::size_t loggedCount(const std::string& text) const
    {
        return static_cast<std::size_t>(
            std::count_if(debugLines.begin(), debugLines.end(),
                          [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    // Waits, driving the queue, until the backend has received `count` saves.
    std::vector<std::string> waitForSaves(std::size_t count)
    {
        // The expectation does not end the test, so the bodies received so far are returned even
        // after a timeout. More than `count` may come back.
        EXPECT_TRUE(queue.runUntil([&] { return backend.saveBodies().size() >= count; }, 10000))
            << "the backend received " << backend.saveBodies().size() << " saves";
        return backend.saveBodies();
    }
};

}  // namespace vardenix::services::dataFacade::harness
