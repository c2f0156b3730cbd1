/*
 * Checks what one consent decision does to the settings in memory, the device storage, the event
 * listeners and the backend. Each test builds its own harness, loads settings where the case needs
 * them, and passes decided services to the facade's execute, or a finished record to
 * appendConsentsToHistory. A successful execute appends to the history, stores on the device,
 * announces the event and calls the completion before it returns, while the backend save waits in
 * a queue until the test waits for it. When the settings cannot carry a decision, execute throws
 * and leaves nothing behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "modules/helpers/MapDataTransferObject.h"
#include "services/settings/SettingsEnums.h"
#include "tests/services/dataFacade/DataFacadeHarness.h"

namespace vardenix::services::dataFacade {
namespace {

using namespace harness;
using modules::helpers::mapDataTransferObject;

// The decision M1 -> consented, as the facade hands it over after setting
// the status through the settings service.
std::vector<settings::Service> consentToM1(const settings::SettingsService& settingsService)
{
    // Works on a copy, so M1 in memory keeps its old status until execute applies the decision.
    // Settings holding M1 must be loaded first, as front() on an empty vector is undefined.
    auto decided = settingsService.getServicesByIds({"M1"});
    decided.front().consent.status = true;
    return decided;
}

TEST(DataFacadeDecision, RecordsStoresAndAnnouncesBeforeReturningAndBeforeAnyNetworkAnswer)
{
    Harness h;
    h.settingsService.setSettings(sampleSettings());
    // An entry already in the history shows that the decision is added behind it instead of
    // replacing it.
    const ConsentHistory earlier = entry(CONSENT_ACTION::INITIAL_PAGE_LOAD, false, 10.0, CONSENT_TYPE::IMPLICIT);
    {
        // The categories are changed as a copy and take effect only when handed back through
        // setCategories.
        auto categories = h.settingsService.getCategories();
        categories[0].services[0].consent.history = {earlier};
        h.settingsService.setCategories(categories);
    }

    std::vector<std::string> steps;
    std::optional<deviceStorage::StorageSettings> storedWhenAnnounced;
    // Reads the device from inside the listener. This is the only moment at which the order of
    // storing and announcing can be seen; after execute returns, both have happened.
    h.events.registerEvent(eventDispatcher::CONSENT_STATUS_EVENT, [&](const modules::events::Event&) {
        steps.push_back("event");
        storedWhenAnnounced = h.storage.fetchSettings();
    });
    int completions = 0;
    EXPECT_TRUE(
        h.facade->execute(consentToM1(h.settingsService), CONSENT_ACTION::UPDATE_SERVICES, CONSENT_TYPE::EXPLICIT, [&] {
            steps.push_back("completion");
            ++completions;
        }));

    // Everything happened inside the call, in order, and nothing has gone
    // over the network yet: the save is only queued.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(steps, (std::vector<std::string>{"event", "completion"}));
    // Holds only while the test has not waited for saves, so it has to come before waitForSaves.
    EXPECT_TRUE(h.backend.saveBodies().empty());
    EXPECT_TRUE(h.logged("Calling saveConsents"));

    const auto services = h.settingsService.getServices();
    const settings::Service* m1 = findService(services, "M1");
    ASSERT_NE(m1, nullptr);
    EXPECT_TRUE(m1->consent.status);
    // Stops here if the size is wrong, because the entries are then accessed by index.
    ASSERT_EQ(m1->consent.history.size(), 2u);
    EXPECT_EQ(m1->consent.history[0], earlier);
    const ConsentHistory& added = m1->consent.history[1];
    EXPECT_EQ(added.action, CONSENT_ACTION::UPDATE_SERVICES);
    EXPECT_EQ(added.type, CONSENT_TYPE::EXPLICIT);
    EXPECT_TRUE(added.status);
    EXPECT_EQ(added.language, "en");
    // The three versions have different sources: the SDK, the service itself and the settings.
    EXPECT_EQ(added.versions, (Versions{"SDK-1.0.0", "v-M1", SETTINGS_VERSION}));
    EXPECT_EQ(m1->serviceDescription, m1->description);

    // The device holds what memory holds, and did so before the event.
    const deviceStorage::StorageSettings device = h.storage.fetchSettings();
    // Compares the whole stored state with a fresh mapping of memory, so a difference in one field
    // of one service is enough to fail.
    EXPECT_EQ(device, deviceStorage::DeviceStorage::mapStorageSettings(h.settingsService.settings(),
                                                                       h.settingsService.getServices()));
    ASSERT_TRUE(storedWhenAnnounced);
    EXPECT_EQ(*storedWhenAnnounced, device);
    EXPECT_EQ(device.controllerId, LOADED_CONTROLLER_ID);
    // Covers all four services of the sample settings, although only M1 was decided.
    EXPECT_EQ(device.services.size(), 4u);

    ASSERT_EQ(h.received.size(), 1u);
    EXPECT_EQ(h.received[0].type, CONSENT_TYPE::EXPLICIT);
    // The event, by contrast, lists just the decided service, under its display name and not its
    // id.
    EXPECT_EQ(h.received[0].services, (std::vector<modules::events::ConsentStatusObject>{{"Name of M1", true}}));

    // The debug line carries the transfer record in its device form.
    const auto line = std::find_if(h.debugLines.begin(), h.debugLines.end(),
                                   [](const std::string& l) { return l.rfind("Consents: ", 0) == 0; });
    ASSERT_NE(line, h.debugLines.end());
    // Cuts off the prefix and parses the rest in Strict mode, so the line must end with the JSON
    // and nothing after it.
    const DataTransferObject logged =
        readDataTransferObject(line->substr(std::string("Consents: ").size()), modules::records::ReadMode::Strict);
    EXPECT_EQ(logged.consent.action, CONSENT_ACTION::UPDATE_SERVICES);
    // Exact equality of the doubles: the logged record and the history entry must carry one and
    // the same time, not two readings of the clock.
    EXPECT_EQ(logged.timestamp, added.timestamp);

    // Once the queue runs, the backend receives the decision.
    const auto rows = savedRows(h.waitForSaves(1).front());
    // One row for one decided service. The backend gets wire values, with the status as the text
    // "1", where the device form uses entry names.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].templateId, "M1");
    EXPECT_EQ(rows[0].status, "1");
    EXPECT_EQ(rows[0].action, "onUpdateServices");
    EXPECT_EQ(rows[0].updatedBy, "explicit");
}

// An empty list is a valid decision: the save is queued, all four services are written to the
// device and the event goes out with no services in it, but no history grows.
TEST(DataFacadeDecision, DecisionOverNoServicesStillSavesStoresAndAnnounces)
{
    Harness h;
    h.settingsService.setSettings(sampleSettings());
    int completions = 0;
    EXPECT_TRUE(
        h.facade->execute({}, CONSENT_ACTION::DENY_ALL_SERVICES, CONSENT_TYPE::EXPLICIT, [&] { ++completions; }));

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
    // Two ways to lack what a decision needs: no settings at all, and settings whose ui part has
    // been reset.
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
        // Built by hand, because in the first case there are no loaded services to take it from.
        std::vector<settings::Service> decided = {service("M1", "marketing", false, true)};
        int completions = 0;
        // Accepts an exception of whatever type; what counts is the absence of side effects
        // checked below.
        EXPECT_ANY_THROW(static_cast<void>(h.facade->execute(decided, CONSENT_ACTION::ACCEPT_ALL_SERVICES,
                                                             CONSENT_TYPE::EXPLICIT, [&] { ++completions; })));
        EXPECT_EQ(completions, 0);
        EXPECT_FALSE(h.logged("Calling saveConsents"));
        // An empty queue means that no save can follow later, and the missing storage key means
        // that the device was not written either.
        EXPECT_EQ(h.queue.pending(), 0u);
        EXPECT_FALSE(h.storage.getValueByKey("vx_settings"));
        EXPECT_TRUE(h.received.empty());
    }
}

// A decision made now is the user's latest, whatever times the kept history
// holds (a clock set back one day, a stored entry of 1e308): it is appended
// and takes effect, and memory, device, event and backend all carry it.
TEST(DataFacadeDecision, ADecisionMadeNowAlwaysTakesEffect)
{
    struct Decision {
        const char* name;
        CONSENT_ACTION action;
        // The decided services, from those in memory.
        std::function<std::vector<settings::Service>(const settings::SettingsService&)> decide;
        // The stored status of the optional services, the opposite of the
        // decision's.
        bool storedStatus;
    };
    // The stored status is the opposite of the decided one, so a decision that is dropped in
    // favour of the kept history shows up as a wrong status.
    const std::vector<Decision> decisions = {
        {"accept all", CONSENT_ACTION::ACCEPT_ALL_SERVICES,
         [](const settings::SettingsService& s) {
             return settings::SettingsService::updateServicesWithConsent(s.getServices(),
                                                                         settings::CONSENT_STATUS::TRUE);
         },
         false},
        {"deny all", CONSENT_ACTION::DENY_ALL_SERVICES,
         [](const settings::SettingsService& s) {
             return settings::SettingsService::updateServicesWithConsent(s.getServices(),
                                                                         settings::CONSENT_STATUS::FALSE);
         },
         true},
        {"update", CONSENT_ACTION::UPDATE_SERVICES, consentToM1, false},
    };
    // The time of the last entry the device keeps for every service.
    struct StoredLast {
        const char* name;
        double value;
        bool fromNow;  // `value` is an offset from now, else a time
    };
    // One time before now and two after it. The value 1e308 is close to the largest double and
    // would stay ahead of any real clock. With the three decisions this makes nine runs, each with
    // a fresh harness.
    const std::vector<StoredLast> storedLasts = {
        {"now - 1 s", -1.0, true},
        {"now + 1 day", 86400.0, true},
        {"1e308", 1e308, false},
    };

    for (const auto& last : storedLasts) {
        for (const auto& decision : decisions) {
            SCOPED_TRACE(std::string(last.name) + ", " + decision.name);
            Harness h;
            h.settingsService.setSettings(sampleSettings());
            // Times are in seconds, so 86400.0 puts the kept entry one day ahead of the harness
            // clock.
            const double storedAt = last.fromNow ? h.now() + last.value : last.value;
            const auto kept = [&](const std::string& id, bool status) {
                return stored(id, status, {entry(CONSENT_ACTION::UPDATE_SERVICES, status, storedAt)});
            };
            // E1 and E2 are kept as accepted in every run; only M1 and M2 take the varying status.
            EXPECT_TRUE(h.storage.saveSettings(
                deviceStorage::StorageSettings{LOADED_CONTROLLER_ID,
                                               SETTINGS_ID,
                                               "en",
                                               {kept("M1", decision.storedStatus), kept("M2", decision.storedStatus),
                                                kept("E1", true), kept("E2", true)},
                                               SETTINGS_VERSION}));
            // Brings the kept entries from the device into memory. It has to run before decide,
            // which starts from the services in memory, and it supplies the first of the two
            // history entries expected below.
            EXPECT_TRUE(h.facade->mergeAfterReload());

            const std::vector<settings::Service> decided = decision.decide(h.settingsService);
            ASSERT_FALSE(decided.empty());
            // Passes an empty completion, which execute has to accept.
            EXPECT_TRUE(h.facade->execute(decided, decision.action, CONSENT_TYPE::EXPLICIT, {}));

            const auto memory = h.settingsService.getServices();
            const deviceStorage::StorageSettings device = h.storage.fetchSettings();
            // Counts since the harness was built, so a merge that announced an event of its own
            // would fail here as well.
            ASSERT_EQ(h.received.size(), 1u);
            const auto rows = savedRows(h.waitForSaves(1).front());
            // Must match before the loop, which uses one index for the decided services, the
            // event's list and the backend's rows. All three therefore have to be in the same
            // order.
            ASSERT_EQ(rows.size(), decided.size());
            for (std::size_t i = 0; i < decided.size(); ++i) {
                const settings::Service& wanted = decided[i];
                SCOPED_TRACE(wanted.id);
                const settings::Service* inMemory = findService(memory, wanted.id);
                ASSERT_NE(inMemory, nullptr);
                // Compared with the decided service and not with a fixed value per action, so a
                // service whose status the decision did not flip is judged correctly too.
                EXPECT_EQ(inMemory->consent.status, wanted.consent.status);
                ASSERT_EQ(inMemory->consent.history.size(), 2u);
                // The new entry has to be last even when the kept one has a later time; sorting by
                // timestamp would put it first for "now + 1 day" and 1e308.
                const ConsentHistory& added = inMemory->consent.history.back();
                EXPECT_EQ(added.action, decision.action);
                EXPECT_EQ(added.status, wanted.consent.status);
                // The time is the clock's own, not raised above the kept entry's, so timestamps
                // within a history may go down. Exact equality also relies on the harness clock
                // standing still during the run.
                EXPECT_EQ(added.timestamp, h.now());

                const deviceStorage::StorageService* onDevice = findStored(device, wanted.id);
                ASSERT_NE(onDevice, nullptr);
                // Includes the whole history, so the kept entry must reach the device again
                // together with the new one.
                EXPECT_EQ(*onDevice, (deviceStorage::StorageService{inMemory->consent.history, wanted.id,
                                                                    inMemory->processorId, wanted.consent.status}));
                EXPECT_EQ(h.received[0].services.at(i),
                          (modules::events::ConsentStatusObject{"Name of " + wanted.id, wanted.consent.status}));
                EXPECT_EQ(rows[i].templateId, wanted.id);
                EXPECT_EQ(rows[i].status, wanted.consent.status ? "1" : "0");
            }
        }
    }
}

// The history a decision appends to is the service's own, not the device's:
// nothing is read from the device, and a service the record does not cover
// comes back as it is.
TEST(DataFacadeDecision, AppendingTakesTheRecordsEntryAndLeavesOtherServicesAlone)
{
    Harness h;
    h.settingsService.setSettings(sampleSettings());
    // The device holds a different M1 entry with a far later time, 4.0e12. If the method read the
    // device, that entry would appear in the result.
    EXPECT_TRUE(h.storage.saveSettings(
        deviceStorage::StorageSettings{LOADED_CONTROLLER_ID,
                                       SETTINGS_ID,
                                       "en",
                                       {stored("M1", false, {entry(CONSENT_ACTION::DENY_ALL_SERVICES, false, 4.0e12)})},
                                       "1.0.0"}));

    const ConsentHistory own = entry(CONSENT_ACTION::INITIAL_PAGE_LOAD, false, 5.0, CONSENT_TYPE::IMPLICIT);
    const settings::Service m1 = service("M1", "marketing", false, false, {own});
    const settings::Service m2 = service("M2", "marketing", false, true, {own});
    // Only the copy that goes into the record is accepted; m1 itself stays at false, which lets
    // the test tell the record's status from the service's.
    settings::Service decidedM1 = m1;
    decidedM1.consent.status = true;
    // The record covers M1 alone and has a fixed time of 1000.0, so the appended entry can be
    // written out in full.
    const DataTransferObject record = mapDataTransferObject(
        h.settingsService.settings(), {decidedM1}, CONSENT_ACTION::UPDATE_SERVICES, CONSENT_TYPE::EXPLICIT, 1000.0);

    // The record's entry is appended; the service keeps its own status.
    const auto result = h.facade->appendConsentsToHistory({m1, m2}, record);
    ASSERT_EQ(result.size(), 2u);
    const ConsentHistory appended{CONSENT_ACTION::UPDATE_SERVICES,
                                  true,
                                  CONSENT_TYPE::EXPLICIT,
                                  "en",
                                  1000.0,
                                  Versions{"SDK-1.0.0", "v-M1", SETTINGS_VERSION}};
    // The new entry says true while the status remains false: appending touches only the history,
    // and setting the status is a separate step.
    EXPECT_EQ(result[0].consent, (settings::Consent{{own, appended}, false}));
    EXPECT_EQ(result[1], m2);
    // Puts the old consent back into the result and compares the whole service, which finds a
    // change in any other field without naming them one by one.
    settings::Service expectedRest = result[0];
    expectedRest.consent = m1.consent;
    EXPECT_EQ(expectedRest, m1) << "only the consent may change";
}

}  // namespace
}  // namespace vardenix::services::dataFacade
