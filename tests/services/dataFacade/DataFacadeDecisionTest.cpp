#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "modules/helpers/MapDataTransferObject.h"
#include "tests/services/dataFacade/DataFacadeHarness.h"

namespace vardenix::services::dataFacade {
namespace {

using namespace harness;
using modules::helpers::mapDataTransferObject;

// The decision M1 -> consented, as the facade hands it over after setting
// the status through the settings service.
std::vector<settings::Service> consentToM1(const settings::SettingsService& settingsService)
{
    auto decided = settingsService.getServicesByIds({"M1"});
    decided.front().consent.status = true;
    return decided;
}

TEST(DataFacadeDecision, RecordsStoresAndAnnouncesBeforeReturningAndBeforeAnyNetworkAnswer)
{
    Harness h;
    h.settingsService.setSettings(sampleSettings());
    const ConsentHistory earlier = entry(CONSENT_ACTION::INITIAL_PAGE_LOAD, false, 10.0, CONSENT_TYPE::IMPLICIT);
    {
        auto categories = h.settingsService.getCategories();
        categories[0].services[0].consent.history = {earlier};
        h.settingsService.setCategories(categories);
    }

    std::vector<std::string> steps;
    std::optional<deviceStorage::StorageSettings> storedWhenAnnounced;
    h.events.registerEvent(eventDispatcher::CONSENT_STATUS_EVENT, [&](const modules::events::Event&) {
        steps.push_back("event");
        storedWhenAnnounced = h.storage.fetchSettings();
    });
    int completions = 0;
    h.facade->execute(consentToM1(h.settingsService), CONSENT_ACTION::UPDATE_SERVICES, CONSENT_TYPE::EXPLICIT, [&] {
        steps.push_back("completion");
        ++completions;
    });

    // Everything happened inside the call, in order, and nothing has gone
    // over the network yet: the save is only queued.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(steps, (std::vector<std::string>{"event", "completion"}));
    EXPECT_TRUE(h.backend.saveBodies().empty());
    EXPECT_TRUE(h.logged("Calling saveConsents"));

    const auto services = h.settingsService.getServices();
    const settings::Service* m1 = findService(services, "M1");
    ASSERT_NE(m1, nullptr);
    EXPECT_TRUE(m1->consent.status);
    ASSERT_EQ(m1->consent.history.size(), 2u);
    EXPECT_EQ(m1->consent.history[0], earlier);
    const ConsentHistory& added = m1->consent.history[1];
    EXPECT_EQ(added.action, CONSENT_ACTION::UPDATE_SERVICES);
    EXPECT_EQ(added.type, CONSENT_TYPE::EXPLICIT);
    EXPECT_TRUE(added.status);
    EXPECT_EQ(added.language, "en");
    EXPECT_EQ(added.versions, (Versions{"SDK-1.0.0", "v-M1", SETTINGS_VERSION}));
    EXPECT_EQ(m1->serviceDescription, m1->description);

    // The device holds what memory holds, and did so before the event.
    const deviceStorage::StorageSettings device = h.storage.fetchSettings();
    EXPECT_EQ(device, deviceStorage::DeviceStorage::mapStorageSettings(h.settingsService.settings(),
                                                                       h.settingsService.getServices()));
    ASSERT_TRUE(storedWhenAnnounced);
    EXPECT_EQ(*storedWhenAnnounced, device);
    EXPECT_EQ(device.controllerId, LOADED_CONTROLLER_ID);
    EXPECT_EQ(device.services.size(), 4u);

    ASSERT_EQ(h.received.size(), 1u);
    EXPECT_EQ(h.received[0].type, CONSENT_TYPE::EXPLICIT);
    EXPECT_EQ(h.received[0].services,
              (std::vector<modules::events::ConsentStatusObject>{{"Name of M1", true}}));

    // The debug line carries the transfer record in its device form.
    const auto line = std::find_if(h.debugLines.begin(), h.debugLines.end(),
                                   [](const std::string& l) { return l.rfind("Consents: ", 0) == 0; });
    ASSERT_NE(line, h.debugLines.end());
    const DataTransferObject logged =
        readDataTransferObject(line->substr(std::string("Consents: ").size()), modules::records::ReadMode::Strict);
    EXPECT_EQ(logged.consent.action, CONSENT_ACTION::UPDATE_SERVICES);
    EXPECT_EQ(logged.timestamp, added.timestamp);

    // Once the queue runs, the backend receives the decision.
    const auto rows = savedRows(h.waitForSaves(1).front());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].templateId, "M1");
    EXPECT_EQ(rows[0].status, "1");
    EXPECT_EQ(rows[0].action, "onUpdateServices");
    EXPECT_EQ(rows[0].updatedBy, "explicit");
}

TEST(DataFacadeDecision, DecisionOverNoServicesStillSavesStoresAndAnnounces)
{
    Harness h;
    h.settingsService.setSettings(sampleSettings());
    int completions = 0;
    h.facade->execute({}, CONSENT_ACTION::DENY_ALL_SERVICES, CONSENT_TYPE::EXPLICIT, [&] { ++completions; });

    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(h.logged("Calling saveConsents"));
    EXPECT_EQ(h.storage.fetchSettings().services.size(), 4u);
    ASSERT_EQ(h.received.size(), 1u);
    EXPECT_TRUE(h.received[0].services.empty());
    for (const auto& service : h.settingsService.getServices()) {
        EXPECT_TRUE(service.consent.history.empty()) << service.id;
    }
}

TEST(DataFacadeDecision, RefusedBeforeAnyChangeWhenSettingsCannotCarryADecision)
{
    struct Case {
        const char* name;
        std::function<void(settings::SettingsService&)> prepare;
    };
    const std::vector<Case> cases = {
        {"settings never loaded", [](settings::SettingsService&) {}},
        {"active UI settings missing",
         [](settings::SettingsService& s) {
             auto broken = sampleSettings();
             broken.ui.reset();
             s.setSettings(broken);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        c.prepare(h.settingsService);
        std::vector<settings::Service> decided = {service("M1", "marketing", false, true)};
        int completions = 0;
        EXPECT_ANY_THROW(h.facade->execute(decided, CONSENT_ACTION::ACCEPT_ALL_SERVICES, CONSENT_TYPE::EXPLICIT,
                                           [&] { ++completions; }));
        EXPECT_EQ(completions, 0);
        EXPECT_FALSE(h.logged("Calling saveConsents"));
        EXPECT_EQ(h.queue.pending(), 0u);
        EXPECT_FALSE(h.storage.getValueByKey("vx_settings"));
        EXPECT_TRUE(h.received.empty());
    }
}

// The history rule, on one decided service M1 (consented at t = 1000) that
// already holds one entry, beside M2 which the decision does not cover.
TEST(DataFacadeDecision, HistoryRuleAppendsUnlessTheDeviceKeepsALaterEntryForThisController)
{
    const ConsentHistory keptEntry = entry(CONSENT_ACTION::DENY_ALL_SERVICES, false, 0.0);
    struct Case {
        const char* name;
        std::optional<double> storedLast;  // nullopt: no record stored
        bool storedHistoryEmpty;
        std::string storedController;
        bool keepsStored;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, false, "", false},
        {"stored entry later, same controller", 2000.0, false, LOADED_CONTROLLER_ID, true},
        {"stored entry at the same time", 1000.0, false, LOADED_CONTROLLER_ID, false},
        {"stored entry earlier", 999.999, false, LOADED_CONTROLLER_ID, false},
        {"stored twin without history", 0.0, true, LOADED_CONTROLLER_ID, false},
        {"stored entry later, other controller", 2000.0, false, "ctrl-other", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.settingsService.setSettings(sampleSettings());
        deviceStorage::StorageService twin = stored("M1", false, {});
        if (c.storedLast) {
            if (!c.storedHistoryEmpty) {
                ConsentHistory last = keptEntry;
                last.timestamp = *c.storedLast;
                twin.history = {entry(CONSENT_ACTION::INITIAL_PAGE_LOAD, true, 1.0), last};
            }
            h.storage.saveSettings(deviceStorage::StorageSettings{c.storedController, SETTINGS_ID, "en",
                                                                  {twin, stored("M2", false, {})}, "1.0.0"});
        }

        const ConsentHistory own = entry(CONSENT_ACTION::INITIAL_PAGE_LOAD, false, 5.0, CONSENT_TYPE::IMPLICIT);
        settings::Service m1 = service("M1", "marketing", false, true, {own});
        const settings::Service m2 = service("M2", "marketing", false, true, {own});
        const DataTransferObject record = mapDataTransferObject(
            h.settingsService.settings(), {m1}, CONSENT_ACTION::UPDATE_SERVICES, CONSENT_TYPE::EXPLICIT, std::nullopt,
            1000.0);

        const auto result = h.facade->appendConsentsToHistory({m1, m2}, record);
        ASSERT_EQ(result.size(), 2u);
        EXPECT_EQ(result[1], m2);
        if (c.keepsStored) {
            EXPECT_EQ(result[0].consent, (settings::Consent{twin.history, twin.status}));
        } else {
            const ConsentHistory appended{CONSENT_ACTION::UPDATE_SERVICES, true, CONSENT_TYPE::EXPLICIT, "en", 1000.0,
                                          Versions{"SDK-1.0.0", "v-M1", SETTINGS_VERSION}};
            EXPECT_EQ(result[0].consent, (settings::Consent{{own, appended}, true}));
        }
        settings::Service expectedRest = result[0];
        expectedRest.consent = m1.consent;
        EXPECT_EQ(expectedRest, m1) << "only the consent may change";
    }
}

// Through execute, a later stored entry wins in memory and on the device,
// while the backend and the event still carry the decision.
TEST(DataFacadeDecision, LaterStoredEntryWinsLocallyButTheDecisionIsStillSentAndAnnounced)
{
    Harness h;
    h.settingsService.setSettings(sampleSettings());
    const std::vector<ConsentHistory> kept = {entry(CONSENT_ACTION::DENY_ALL_SERVICES, false, 4.0e12)};
    h.storage.saveSettings(
        deviceStorage::StorageSettings{LOADED_CONTROLLER_ID, SETTINGS_ID, "en", {stored("M1", false, kept)}, "1"});

    h.facade->execute(consentToM1(h.settingsService), CONSENT_ACTION::UPDATE_SERVICES, CONSENT_TYPE::EXPLICIT, {});

    const auto services = h.settingsService.getServices();
    const settings::Service* m1 = findService(services, "M1");
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(m1->consent, (settings::Consent{kept, false}));
    const auto device = h.storage.fetchSettings();
    ASSERT_NE(findStored(device, "M1"), nullptr);
    EXPECT_EQ(findStored(device, "M1")->history, kept);
    ASSERT_EQ(h.received.size(), 1u);
    EXPECT_EQ(h.received[0].services.at(0).status, true);
    const auto rows = savedRows(h.waitForSaves(1).front());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "1");
}

}  // namespace
}  // namespace vardenix::services::dataFacade
