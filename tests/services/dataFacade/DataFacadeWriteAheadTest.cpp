/*
 * Checks that a consent decision, the state it changes and its record in the consent buffer reach
 * the device in a single write. Rig wires a DataFacade to a store whose commits are counted, and
 * the tests compare the count before and after an operation. onDisk opens a second store on the
 * same file, so what it finds is durable and not just held in memory. The order matters: the write
 * is checked first, and only then does the queue run until the backend has the record and the
 * buffer is empty.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/KeyValueStore.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "tests/services/dataFacade/DataFacadeHarness.h"
#include "tests/support/CountingSqlite.h"

namespace vardenix::services::dataFacade {
namespace {

using namespace harness;

using testing::CountingSqlite;

// The harness's neighbours over a device store whose writes are counted.
struct Rig {
    // Members are built in this order and destroyed in reverse. The services further down are
    // constructed from the ones above them, so moving a line up would hand out a member that does
    // not exist yet.
    testing::TempDir store;
    testing::SampleBackend backend;
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    platform::MainQueue queue{clock};
    std::shared_ptr<platform::Context> context = countingContext(backend, store, queue);
    // Only the store under test goes through this counter. The stores opened later to read the
    // file are built without it, so checking never changes the count.
    std::shared_ptr<CountingSqlite> fs = std::make_shared<CountingSqlite>();
    deviceStorage::DeviceStorage storage{std::make_shared<sdk::Storage>(
        std::make_shared<platform::KeyValueStore>(store.path() / platform::KeyValueStore::FILE_NAME, fs))};
    platform::RepeatingTimer retryTimer{queue, 300000, [] { return false; }};
    api::Api api{nullptr, nullptr, storage, retryTimer, context};
    location::Location location{api, nullptr};
    settings::SettingsService settingsService{api, location, storage, nullptr, context};
    modules::events::EventManager events;
    eventDispatcher::EventDispatcher dispatcher{events};
    DataFacade facade{api, settingsService, storage, dispatcher, nullptr, context};

    Rig()
    {
        api.setSettingsId(SETTINGS_ID);
        api.setControllerId(LOADED_CONTROLLER_ID);
    }

    // This body runs before any member is destroyed, so callbacks of requests still under way find
    // the services alive.
    ~Rig()
    {
        // The cast is not checked at run time; it holds only while countingContext puts a
        // ScriptedTransport into the context.
        const auto& transport = static_cast<const testing::ScriptedTransport&>(*context->transport);
        // Tasks waiting in the queue may still start requests, so they run before the requests in
        // flight are counted.
        queue.runUntilIdle();
        EXPECT_TRUE(queue.runUntil([&] { return transport.inFlight() == 0; }, 10000));
    }

    // Seconds with a fraction: 1700000000500 ms gives 1700000000.5. The cases subtract 60 from it
    // to date something one minute back.
    double now() const { return static_cast<double>(clock->wallMs()) / 1000.0; }
};

// What another process would read from the store's file now.
struct OnDisk {
    std::vector<CONSENT_ACTION> buffered;
    std::string settings;
};

// Opens the file anew on each call, so it can be polled. A key that is absent reads as empty text,
// which gives an empty `buffered` list.
OnDisk onDisk(const Rig& h)
{
    platform::KeyValueStore disk(h.store.path() / platform::KeyValueStore::FILE_NAME);
    OnDisk found;
    for (const auto& [key, entry] : deviceStorage::readConsentBuffer(disk.get("vx_consents_buffer").value_or(""))) {
        found.buffered.push_back(entry.record.consent.action);
    }
    found.settings = disk.get("vx_settings").value_or("");
    return found;
}

// Every save DataFacade starts is on the device, in the consent buffer and
// in the same write as the state it belongs to, before its request goes
// out; it leaves the buffer once the backend accepted it.
TEST(DataFacadeWriteAhead, EverySaveIsOnTheDeviceWithItsStateBeforeItIsSent)
{
    struct Case {
        const char* name;
        CONSENT_ACTION action;
        // Prepares the device, calls `start`, runs the operation and calls
        // `written` once its state has been written, before the queue runs.
        std::function<void(Rig&, const std::function<void()>& start, const std::function<void()>& written)> run;
    };
    const std::vector<Case> cases = {
        {"a decision", CONSENT_ACTION::ACCEPT_ALL_SERVICES,
         [](Rig& h, const std::function<void()>& start, const std::function<void()>& written) {
             h.settingsService.setSettings(sampleSettings());
             auto services = h.settingsService.getServices();
             // The loop changes a copy; the new status reaches the services only through execute.
             for (auto& service : services) service.consent.status = true;
             start();
             EXPECT_TRUE(h.facade.execute(services, CONSENT_ACTION::ACCEPT_ALL_SERVICES, CONSENT_TYPE::EXPLICIT, {}));
             written();
         }},
        {"an essential service found refused", CONSENT_ACTION::ESSENTIAL_CHANGE,
         [](Rig& h, const std::function<void()>& start, const std::function<void()>& written) {
             // E1 is stored as refused, with a denial one minute old, under the same ids that Rig
             // gave the api. This write comes before start(), so it is not part of the count.
             EXPECT_TRUE(h.storage.saveSettings(deviceStorage::StorageSettings{
                 LOADED_CONTROLLER_ID,
                 SETTINGS_ID,
                 "en",
                 {stored("E1", false, {entry(CONSENT_ACTION::DENY_ALL_SERVICES, false, h.now() - 60)})},
                 SETTINGS_VERSION}));
             h.settingsService.setSettings(sampleSettings());
             start();
             EXPECT_TRUE(h.facade.mergeSettingsFromStorage({}));
             written();
         }},
        {"a restored session of another user", CONSENT_ACTION::SESSION_RESTORED,
         [](Rig& h, const std::function<void()>& start, const std::function<void()>& written) {
             h.settingsService.setSettings(sampleSettings());
             // Replaces the id set by Rig, so the history to restore belongs to a different user
             // than the one the api started with.
             h.api.setControllerId("other-user");
             h.backend.setConsentsHistory(
                 "other-user", {row("M1", true, std::to_string(h.now() - 60), CONSENT_ACTION::UPDATE_SERVICES)});
             bool answered = false;
             start();
             // The answer arrives only while the queue runs, so the checks are made inside the
             // success callback, at the moment the state is stored and before the save goes out.
             h.facade.restoreUserSession(
                 [&](bool stored) {
                     EXPECT_TRUE(stored);
                     answered = true;
                     written();
                 },
                 [&](const sdk::VXError& error) { ADD_FAILURE() << error.message; });
             EXPECT_TRUE(h.queue.runUntil([&] { return answered; }, 10000));
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new store and backend for each row, so a record left by one row cannot satisfy the
        // checks of the next.
        Rig h;
        const std::size_t savesBefore = h.backend.saveBodies().size();
        bool checked = false;
        int writesBefore = 0;
        const auto start = [&] { writesBefore = h.fs->commits; };

        row.run(h, start, [&] {
            checked = true;
            EXPECT_EQ(h.fs->commits - writesBefore, 1) << "one write for the state and its record";
            const OnDisk disk = onDisk(h);
            // Compares the whole list: a second record, or one with another action, fails as well.
            EXPECT_EQ(disk.buffered, std::vector<CONSENT_ACTION>{row.action});
            EXPECT_EQ(disk.settings, h.storage.getValueByKey("vx_settings"));
            EXPECT_EQ(h.backend.saveBodies().size(), savesBefore) << "nothing was sent yet";
        });
        // Without this, a row that never called `written` would pass with none of its checks made.
        ASSERT_TRUE(checked);

        EXPECT_TRUE(h.queue.runUntil([&] { return h.backend.saveBodies().size() > savesBefore; }, 10000));
        // Reads the file on each poll, so the removal from the buffer is seen to be durable too.
        EXPECT_TRUE(h.queue.runUntil([&] { return onDisk(h).buffered.empty(); }, 10000));
        const auto rows = savedRows(h.backend.saveBodies().back());
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].action, wireValue(row.action));
    }
}

// A decision is one durable write: its state, its record in the consent
// buffer and, for the user's own decisions, the user-interaction flag, the
// first decision of a device as every later one.
TEST(DataFacadeWriteAhead, EveryDecisionIsOneDurableWrite)
{
    struct Kind {
        const char* name;
        CONSENT_ACTION action;
        CONSENT_TYPE type;
        // Which services the decision names, and their new status.
        bool onlyM1;
        bool status;
        // With no value, the flag on the device has to stay as it was.
        std::optional<bool> userAction;
    };
    const std::vector<Kind> kinds = {
        {"accept all", CONSENT_ACTION::ACCEPT_ALL_SERVICES, CONSENT_TYPE::EXPLICIT, false, true, true},
        {"deny all", CONSENT_ACTION::DENY_ALL_SERVICES, CONSENT_TYPE::EXPLICIT, false, false, true},
        {"one service", CONSENT_ACTION::UPDATE_SERVICES, CONSENT_TYPE::EXPLICIT, true, true, true},
        {"the first run's implicit record", CONSENT_ACTION::INITIAL_PAGE_LOAD, CONSENT_TYPE::IMPLICIT, false, false,
         std::nullopt},
        {"outside the EU", CONSENT_ACTION::NON_EU_REGION, CONSENT_TYPE::IMPLICIT, false, true, std::nullopt},
    };
    for (const auto& kind : kinds) {
        for (const bool later : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (later ? ", a later decision" : ", the first decision"));
            Rig h;
            h.settingsService.setSettings(sampleSettings());
            if (later) {
                // A device that decided before: its state and flag are kept.
                ASSERT_TRUE(h.facade.execute(h.settingsService.getServices(), CONSENT_ACTION::DENY_ALL_SERVICES,
                                             CONSENT_TYPE::EXPLICIT, {}, true));
                // Moves time on, so the two decisions are not made at the same moment.
                h.clock->advance(1000);
            }
            std::vector<settings::Service> decided;
            for (auto service : h.settingsService.getServices()) {
                if (kind.onlyM1 && service.id != "M1") continue;
                service.consent.status = kind.status;
                decided.push_back(service);
            }
            // Read after the earlier decision: in the `later` round that decision has set the
            // flag, and a kind without userAction must leave it alone.
            const auto flagBefore = h.storage.getValueByKey("vx_user_interaction");

            const int writesBefore = h.fs->commits;
            bool called = false;
            // The test does not run the queue before looking at `called`, so the callback has to
            // come from within execute.
            EXPECT_TRUE(h.facade.execute(
                decided, kind.action, kind.type, [&] { called = true; }, kind.userAction));
            EXPECT_TRUE(called);
            EXPECT_EQ(h.fs->commits - writesBefore, 1);

            // What another process reads now: all of it, from that one write.
            platform::KeyValueStore disk(h.store.path() / platform::KeyValueStore::FILE_NAME);
            EXPECT_EQ(disk.get("vx_user_interaction"),
                      kind.userAction ? std::optional<std::string>(*kind.userAction ? "true" : "false") : flagBefore);
            const auto onDevice = h.storage.fetchSettings();
            const auto* m1 = findStored(onDevice, "M1");
            ASSERT_NE(m1, nullptr);
            EXPECT_EQ(m1->status, kind.status);
            EXPECT_EQ(m1->history.back().action, kind.action);
            // Only the last entry is compared, because in the `later` round the earlier decision
            // may still be waiting in the buffer.
            EXPECT_EQ(onDisk(h).buffered.back(), kind.action);
        }
    }
}

}  // namespace
}  // namespace vardenix::services::dataFacade
