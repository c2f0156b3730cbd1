/*
 * Checks how consent kept on the device is merged into freshly loaded settings, at a start and
 * after a reload. Both paths run over one table of cases, each with its own Harness: settings are
 * installed first, then the stored record, then the facade is called. The first test goes from the
 * bare computation through memory, device, event and backend save to a second merge, while the
 * reload test expects the same consent without event or save. The last two check that a merge
 * which cannot be done leaves storage untouched.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/services/dataFacade/DataFacadeHarness.h"

namespace vardenix::services::dataFacade {
namespace {

using namespace harness;

// What one service must look like after the merge, in memory and on the device alike. The
// processor id shows its source: "proc-stored-" when the device knew the service, "proc-loaded-"
// when it did not.
struct ExpectedService {
    std::string id;
    bool status;
    std::string processorId;
    std::vector<ConsentHistory> history;
    // Gains one ESSENTIAL_CHANGE / IMPLICIT entry after `history`.
    bool essentialChange = false;
};

// One stored record and its outcome. The controller id is the stored one when a record exists,
// otherwise the loaded one.
struct MergeCase {
    const char* name;
    std::optional<deviceStorage::StorageSettings> stored;
    std::string controllerId;
    // Essential services first, then the others, each in category order.
    std::vector<ExpectedService> services;
};

std::vector<MergeCase> mergeCases()
{
    const auto h1 = entry(CONSENT_ACTION::INITIAL_PAGE_LOAD, true, 100.0, CONSENT_TYPE::IMPLICIT);
    const auto h2 = entry(CONSENT_ACTION::UPDATE_SERVICES, false, 200.5);
    const auto h3 = entry(CONSENT_ACTION::ACCEPT_ALL_SERVICES, true, 300.25);
    const double now = static_cast<double>(testing::ManualClock::INITIAL_WALL_MS) / 1000.0;
    // Both are dated after the manual clock's time. They prove that an essential service is
    // consented again even when its refusal claims to be newer than the change being recorded.
    const auto tomorrow = entry(CONSENT_ACTION::DENY_ALL_SERVICES, false, now + 86400.0);
    const auto farFuture = entry(CONSENT_ACTION::DENY_ALL_SERVICES, false, 1e308);
    // Stored under language "en" and version "3.0.0", neither of which the outcome of a case
    // depends on.
    const auto record = [](std::string controllerId, std::vector<deviceStorage::StorageService> services) {
        return deviceStorage::StorageSettings{std::move(controllerId), SETTINGS_ID, "en", std::move(services), "3.0.0"};
    };
    // In the second case the device lists E1, M2, M1, yet the result runs E1, E2, M1, M2: the
    // order comes from the loaded categories. E2 is not stored, so it keeps its loaded consent. In
    // the third, E1 goes from refused to consented and its two entries become three, while M1, not
    // essential, stays refused. In the last, "gone" matches no loaded service and vanishes, and M1
    // takes the refusal of its first record, not the consent of its second.
    return {
        {"nothing stored: as loaded, the loaded controller id kept",
         std::nullopt,
         LOADED_CONTROLLER_ID,
         {{"E1", true, "proc-loaded-E1", {}},
          {"E2", true, "proc-loaded-E2", {}},
          {"M1", false, "proc-loaded-M1", {}},
          {"M2", true, "proc-loaded-M2", {}}}},
        {"same essential state: stored consent wins, a refusal stays refused",
         record("ctrl-stored", {stored("E1", true, {h1}), stored("M2", false, {h1, h2}), stored("M1", true, {h3})}),
         "ctrl-stored",
         {{"E1", true, "proc-stored-E1", {h1}},
          {"E2", true, "proc-loaded-E2", {}},
          {"M1", true, "proc-stored-M1", {h3}},
          {"M2", false, "proc-stored-M2", {h1, h2}}}},
        {"essential services stored as refused: consented and recorded",
         record(LOADED_CONTROLLER_ID,
                {stored("E1", false, {h1, h2}), stored("E2", false, {}), stored("M1", false, {})}),
         LOADED_CONTROLLER_ID,
         {{"E1", true, "proc-stored-E1", {h1, h2}, true},
          {"E2", true, "proc-stored-E2", {}, true},
          {"M1", false, "proc-stored-M1", {}},
          {"M2", true, "proc-loaded-M2", {}}}},
        {"essential services refused with entries dated after now (clock set back, 1e308): consented and recorded",
         record(LOADED_CONTROLLER_ID, {stored("E1", false, {tomorrow}), stored("E2", false, {h1, farFuture})}),
         LOADED_CONTROLLER_ID,
         {{"E1", true, "proc-stored-E1", {tomorrow}, true},
          {"E2", true, "proc-stored-E2", {h1, farFuture}, true},
          {"M1", false, "proc-loaded-M1", {}},
          {"M2", true, "proc-loaded-M2", {}}}},
        {"stored leftovers ignored, the first of two twins wins",
         record("ctrl-stored", {stored("gone", true, {h3}), stored("M1", false, {h1}), stored("M1", true, {h3})}),
         "ctrl-stored",
         {{"E1", true, "proc-loaded-E1", {}},
          {"E2", true, "proc-loaded-E2", {}},
          {"M1", false, "proc-stored-M1", {h1}},
          {"M2", true, "proc-loaded-M2", {}}}},
    };
}

std::vector<std::string> idsOf(const std::vector<settings::Service>& services)
{
    std::vector<std::string> ids;
    for (const auto& service : services) ids.push_back(service.id);
    return ids;
}

TEST(DataFacadeMerge, MergesStoredConsentIntoLoadedSettings)
{
    // A fresh Harness for every case keeps events, saves and storage of one case out of the next.
    for (const auto& c : mergeCases()) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.settingsService.setSettings(sampleSettings());
        if (c.stored) {
            EXPECT_TRUE(h.storage.saveSettings(*c.stored));
        }
        // The raw text is kept, so that the later comparison notices a rewrite of any part of the
        // record, not just a change in the services.
        const std::string storedBefore = h.storage.getValueByKey("vx_settings").value_or("");

        std::vector<std::string> expectedIds;
        std::vector<std::string> essentialChangeIds;
        for (const auto& e : c.services) {
            expectedIds.push_back(e.id);
            if (e.essentialChange) essentialChangeIds.push_back(e.id);
        }

        // The computation alone changes nothing.
        const MergedServicesSettings merged = h.facade->getMergedServicesAndSettingsFromStorage();
        EXPECT_EQ(idsOf(merged.mergedServices), expectedIds);
        EXPECT_EQ(idsOf(merged.updatedEssentialServices), essentialChangeIds);
        EXPECT_EQ(merged.mergedSettings.controllerId, c.controllerId);
        // The computed settings carry the new controller id but still the loaded categories; the
        // merged services travel separately.
        EXPECT_EQ(merged.mergedSettings.categories, sampleSettings().categories);
        EXPECT_EQ(h.settingsService.settings(), sampleSettings());
        EXPECT_EQ(h.storage.getValueByKey("vx_settings").value_or(""), storedBefore);

        int callbacks = 0;
        // The callback has to have run by the time the call returns, since the queue is not driven
        // before it is counted.
        EXPECT_TRUE(h.facade->mergeSettingsFromStorage([&] { ++callbacks; }));
        EXPECT_EQ(callbacks, 1);

        // Memory and device agree, service by service, the essential-change
        // entries included.
        const deviceStorage::StorageSettings device = h.storage.fetchSettings();
        EXPECT_EQ(device.controllerId, c.controllerId);
        EXPECT_EQ(h.settingsService.settings().controllerId, c.controllerId);
        std::vector<std::string> deviceIds;
        for (const auto& s : device.services) deviceIds.push_back(s.id);
        // Stored leftovers must be gone from the device too, and services it never knew must now
        // be there: with nothing stored, all four loaded services are written.
        EXPECT_EQ(deviceIds, expectedIds);

        const auto memory = h.settingsService.getServices();
        std::vector<modules::events::ConsentStatusObject> expectedEvent;
        for (const auto& e : c.services) {
            SCOPED_TRACE(e.id);
            const settings::Service* inMemory = findService(memory, e.id);
            const deviceStorage::StorageService* onDevice = findStored(device, e.id);
            ASSERT_NE(inMemory, nullptr);
            ASSERT_NE(onDevice, nullptr);
            EXPECT_EQ(inMemory->consent.status, e.status);
            EXPECT_EQ(inMemory->processorId, e.processorId);
            const auto& history = inMemory->consent.history;
            // Must stay an ASSERT: the std::equal below reads as many entries from the actual
            // history as are expected. For E2 stored as refused with no entries, the sum is 0 + 1.
            ASSERT_EQ(history.size(), e.history.size() + (e.essentialChange ? 1 : 0));
            // Compares the older entries only. The added essential-change entry carries the time
            // of the merge, so it is checked field by field instead.
            EXPECT_TRUE(std::equal(e.history.begin(), e.history.end(), history.begin()));
            if (e.essentialChange) {
                EXPECT_EQ(history.back().action, CONSENT_ACTION::ESSENTIAL_CHANGE);
                EXPECT_EQ(history.back().type, CONSENT_TYPE::IMPLICIT);
                EXPECT_TRUE(history.back().status);
            }
            // Built from the history in memory, so it demands that the added entry, timestamp
            // included, is the same on the device.
            EXPECT_EQ(*onDevice, (deviceStorage::StorageService{history, e.id, e.processorId, e.status}));
            expectedEvent.push_back({"Name of " + e.id, e.status});
        }

        // One event for the whole merge, listing all services in merged order, not one event per
        // changed service.
        ASSERT_EQ(h.received.size(), 1u);
        EXPECT_EQ(h.received[0].type, CONSENT_TYPE::IMPLICIT);
        EXPECT_EQ(h.received[0].services, expectedEvent);

        if (essentialChangeIds.empty()) {
            EXPECT_FALSE(h.logged("Calling saveConsents"));
        } else {
            // Two changed essential services still share a single save, whose rows are then E1 and
            // E2.
            EXPECT_EQ(h.loggedCount("Calling saveConsents"), 1u);
            const auto rows = savedRows(h.waitForSaves(1).front());
            std::vector<std::string> sent;
            for (const auto& r : rows) {
                sent.push_back(r.templateId);
                EXPECT_EQ(r.action, "onEssentialChange");
                EXPECT_EQ(r.updatedBy, "implicit");
                EXPECT_EQ(r.status, "1");
            }
            EXPECT_EQ(sent, essentialChangeIds);
        }

        // The next start loads the publisher's defaults again and merges the
        // device state: nothing recorded above is lost.
        h.settingsService.setSettings(sampleSettings());
        const MergedServicesSettings again = h.facade->getMergedServicesAndSettingsFromStorage();
        // E1 and E2 are now stored as consented, so no further change is found; otherwise each
        // start would record and send the same change again.
        EXPECT_TRUE(again.updatedEssentialServices.empty());
        for (const auto& service : again.mergedServices) {
            EXPECT_EQ(service.consent, findService(memory, service.id)->consent) << service.id;
        }
    }
}

// After a reload in another language: the stored consent goes into memory
// and onto the device as it is, nothing recorded, announced or sent.
TEST(DataFacadeMerge, AfterAReloadTheStoredConsentIsTakenOverAsItIs)
{
    for (const auto& c : mergeCases()) {
        SCOPED_TRACE(c.name);
        Harness h;
        settings::ExtendedSettings reloaded = sampleSettings();
        // The stored records say "en", so finding "de" on the device afterwards proves that the
        // record was rewritten with the reloaded language.
        reloaded.ui->language.selected = "de";
        h.settingsService.setSettings(reloaded);
        if (c.stored) {
            EXPECT_TRUE(h.storage.saveSettings(*c.stored));
        }

        EXPECT_TRUE(h.facade->mergeAfterReload());

        const auto memory = h.settingsService.getServices();
        const deviceStorage::StorageSettings device = h.storage.fetchSettings();
        EXPECT_EQ(h.settingsService.settings().controllerId, c.controllerId);
        EXPECT_EQ(device.controllerId, c.controllerId);
        EXPECT_EQ(device.language, "de");
        // Has to stop the test on a mismatch, because the loop indexes the device's services by
        // the expected position. That indexing also checks the order.
        ASSERT_EQ(device.services.size(), c.services.size());
        for (std::size_t i = 0; i < c.services.size(); ++i) {
            const ExpectedService& e = c.services[i];
            SCOPED_TRACE(e.id);
            const settings::Service* inMemory = findService(memory, e.id);
            ASSERT_NE(inMemory, nullptr);
            // An essential service kept as refused is consented, but no
            // decision is recorded for it here.
            EXPECT_EQ(inMemory->consent, (settings::Consent{e.history, e.status}));
            EXPECT_EQ(inMemory->processorId, e.processorId);
            EXPECT_EQ(device.services[i], (deviceStorage::StorageService{e.history, e.id, e.processorId, e.status}));
        }
        EXPECT_EQ(h.settingsService.getCategories().size(), sampleSettings().categories.size());
        EXPECT_TRUE(h.received.empty());
        EXPECT_FALSE(h.logged("Calling saveConsents"));
    }
}

TEST(DataFacadeMerge, AReloadThatCannotBeMergedChangesNothing)
{
    Harness h;
    settings::ExtendedSettings withoutUi = sampleSettings();
    // Without the ui part there is no selected language to write into the device record.
    withoutUi.ui.reset();
    h.settingsService.setSettings(withoutUi);
    // M1 is stored as consented but loaded as refused, so a half-done merge would show in memory.
    EXPECT_TRUE(h.storage.saveSettings(
        deviceStorage::StorageSettings{"ctrl-stored", SETTINGS_ID, "en", {stored("M1", true, {})}, "1.0.0"}));
    const auto before = h.storage.getValueByKey("vx_settings");

    EXPECT_THROW(static_cast<void>(h.facade->mergeAfterReload()), std::invalid_argument);
    EXPECT_EQ(h.settingsService.settings(), withoutUi);
    EXPECT_EQ(h.storage.getValueByKey("vx_settings"), before);
}

TEST(DataFacadeMerge, RefusedBeforeAnyChangeWithoutLoadedSettings)
{
    Harness h;
    // An essential service stored as refused would, with settings loaded, lead to a recorded
    // change and a save; here neither may happen.
    EXPECT_TRUE(h.storage.saveSettings(
        deviceStorage::StorageSettings{"ctrl-stored", SETTINGS_ID, "en", {stored("E1", false, {})}, "1.0.0"}));
    const auto before = h.storage.getValueByKey("vx_settings");
    int callbacks = 0;
    // Only the refusal is demanded, not the type of the exception.
    EXPECT_ANY_THROW(h.facade->getMergedServicesAndSettingsFromStorage());
    EXPECT_ANY_THROW(static_cast<void>(h.facade->mergeSettingsFromStorage([&] { ++callbacks; })));
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(h.storage.getValueByKey("vx_settings"), before);
    EXPECT_FALSE(h.logged("Calling saveConsents"));
    EXPECT_TRUE(h.received.empty());
}

}  // namespace
}  // namespace vardenix::services::dataFacade
