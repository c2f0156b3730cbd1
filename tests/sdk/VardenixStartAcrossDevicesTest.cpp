#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/KeyValueStore.h"
#include "services/deviceStorage/DeliveryLog.h"
#include "tests/sdk/VardenixFixture.h"

// Two devices of one account against one backend that stores every save and
// dates each row by its arrival. Whatever the devices' clocks say and
// however often a save was sent, every device that starts after the last
// delivery shows the account's latest decision: the one that reached the
// backend last, or one still waiting in a device's consent buffer.

namespace vardenix::sdk::facadetest {
namespace {

using services::dataFacade::CONSENT_TYPE;
using Unconfirmed = ::vardenix::testing::SampleBackend::Unconfirmed;

constexpr int64_t RETRY_MS = 300'000;

int64_t realNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// One device: its own store, clock and queue, and the facade of its latest
// run.
struct Device {
    explicit Device(::vardenix::testing::SampleBackend& backend, int64_t clockOffsetMs) : offsetMs(clockOffsetMs)
    {
        clock->setWallMs(realNowMs() + clockOffsetMs);
        context = backend.makeContext(store, &queue);
    }
    ~Device()
    {
        facade.reset();
        queue.runUntilIdle();
    }

    // How far its clock is off the backend's.
    int64_t offsetMs;
    std::shared_ptr<::vardenix::testing::ManualClock> clock = std::make_shared<::vardenix::testing::ManualClock>();
    platform::MainQueue queue{clock};
    ::vardenix::testing::TempDir store;
    std::shared_ptr<platform::Context> context;
    std::unique_ptr<Vardenix> facade;
    // The statuses of the consent event of its latest start.
    std::string lastStartEvent;
};

// The steps of the table's rows are its public members.
class VardenixStartAcrossDevicesTest : public ::testing::Test {
public:
    VardenixStartAcrossDevicesTest() { backend.rememberSaves(); }

    // A new run of `device`: a new facade, initialised, its sends settled.
    void start(Device& device)
    {
        keepTime(device);
        device.facade.reset();
        device.queue.runUntilIdle();
        UserOptions options;
        options.defaultLanguage = "en";
        device.facade = std::make_unique<Vardenix>(GDPR_SETTINGS_ID, options, device.context);
        watchEvents(device);
        answered(device, [&](auto done, auto failed) { device.facade->initialize(done, failed); });
        settle(device);
    }

    // A new run of `device` whose host names the account `controllerId` at
    // start: a sign-in through the start.
    void startAs(Device& device, const std::string& controllerId)
    {
        keepTime(device);
        device.facade.reset();
        device.queue.runUntilIdle();
        UserOptions options;
        options.defaultLanguage = "en";
        options.controllerId = controllerId;
        device.facade = std::make_unique<Vardenix>(GDPR_SETTINGS_ID, options, device.context);
        watchEvents(device);
        answered(device, [&](auto done, auto failed) { device.facade->initialize(done, failed); });
        settle(device);
    }

    // `device` signs in to the account `controllerId` after a first run of
    // its own.
    void signIn(Device& device, const std::string& controllerId)
    {
        start(device);
        restore(device, controllerId);
    }

    // `device`, as it runs, signs in to the account `controllerId`.
    void restore(Device& device, const std::string& controllerId)
    {
        keepTime(device);
        answered(device,
                 [&](auto done, auto failed) { device.facade->restoreUserSession(controllerId, done, failed); });
        settle(device);
    }

    // `device`, as it runs, signs out: a new anonymous session.
    void reset(Device& device)
    {
        keepTime(device);
        answered(device, [&](auto done, auto failed) { device.facade->resetUserSession(done, failed); });
        settle(device);
    }

    // An account no device has used yet.
    std::string newAccount() { return "account-" + std::to_string(++accounts_); }

    void acceptAll(Device& device)
    {
        keepTime(device);
        device.facade->acceptAllServices(
            CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
        settle(device);
    }

    void denyAll(Device& device)
    {
        keepTime(device);
        device.facade->denyAllServices(
            CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
        settle(device);
    }

    // `serviceId` alone turned on or off.
    void decideOne(Device& device, const std::string& serviceId, bool on)
    {
        keepTime(device);
        device.facade->updateServices(
            {UserDecision{serviceId, on}}, CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
        settle(device);
    }

    // `device` turns a service on, then off, in two saves the backend dates
    // alike.
    void onThenOffInOneStamp(Device& device)
    {
        backend.stampSavesAlike();
        decideOne(device, MARKETING_SERVICE, true);
        decideOne(device, MARKETING_SERVICE, false);
        backend.stampSavesAlike(false);
    }

    // `device`'s store as the earlier version left it: a send log (of the
    // records it sent, the last one kept) instead of the delivery log.
    static void toEarlierLayout(Device& device)
    {
        device.facade.reset();
        device.queue.runUntilIdle();
        platform::KeyValueStore disk(device.store.path() / platform::KeyValueStore::FILE_NAME);
        const auto log = services::deviceStorage::readDeliveryLog(
            disk.get(services::deviceStorage::CONSENT_DELIVERIES_KEY).value_or(""));
        std::string sent = "[";
        for (const auto& delivery : log) {
            if (!delivery.record) continue;
            sent += R"({"sends":1,"record":)" + services::dataFacade::toJson(*delivery.record) + "}";
        }
        sent += "]";
        ASSERT_TRUE(disk.remove(services::deviceStorage::CONSENT_DELIVERIES_KEY).ok());
        ASSERT_TRUE(disk.put(services::deviceStorage::CONSENT_SENDS_KEY, sent).ok());
    }

    // `device`'s delivery log gone (`garbled`: its text no longer JSON).
    static void loseDeliveryLog(Device& device, bool garbled)
    {
        device.facade.reset();
        device.queue.runUntilIdle();
        platform::KeyValueStore disk(device.store.path() / platform::KeyValueStore::FILE_NAME);
        if (garbled) {
            const auto log = disk.get(services::deviceStorage::CONSENT_DELIVERIES_KEY).value_or("");
            ASSERT_TRUE(disk.put(services::deviceStorage::CONSENT_DELIVERIES_KEY, log.substr(0, log.size() / 2)).ok());
        } else {
            ASSERT_TRUE(disk.remove(services::deviceStorage::CONSENT_DELIVERIES_KEY).ok());
        }
    }

    // The retry timer's next tick, and its sends. The time passes for the
    // backend and every device alike.
    void retry(Device& device)
    {
        passedMs_ += RETRY_MS;
        backend.passTime(RETRY_MS);
        device.clock->advance(RETRY_MS);
        keepTime(device);
        settle(device);
    }

    // Until every save in flight has been answered.
    void settle(Device& device)
    {
        // Quiet for a while: the sender's chain has nothing left to send.
        std::size_t seen = backend.saveRequests().size();
        for (int quiet = 0; quiet < 5;) {
            device.queue.runFor(20);
            const std::size_t now = backend.saveRequests().size();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
        device.queue.runUntilIdle();
    }

    // The status of every loaded service in memory, in order: "1" on, "0" off.
    static std::string statuses(Device& device)
    {
        std::string bits;
        const auto services = device.facade->getServices();
        if (!services) return "not started";
        for (const auto& service : *services) bits += service.consent.status ? '1' : '0';
        return bits;
    }

    // The statuses a device shows after `decide` on a fresh device alone.
    std::string statusesAfter(const std::function<void(Device&)>& decide)
    {
        Device alone(backend, 0);
        start(alone);
        decide(alone);
        return statuses(alone);
    }

    EditableFixtures fixtures;
    ::vardenix::testing::SampleBackend backend{fixtures.root()};

private:
    // `device`'s clock: the backend's, off by the device's offset.
    void keepTime(Device& device) { device.clock->setWallMs(realNowMs() + passedMs_ + device.offsetMs); }

    int64_t passedMs_ = 0;
    int accounts_ = 0;

    void watchEvents(Device& device)
    {
        device.facade->subscribeEvent(services::eventDispatcher::CONSENT_STATUS_EVENT,
                                      [&device](const modules::events::Event& event) {
                                          device.lastStartEvent.clear();
                                          for (const auto& service : event.services) {
                                              device.lastStartEvent += service.status.value_or(false) ? '1' : '0';
                                          }
                                      });
    }

    template <class Call>
    void answered(Device& device, Call call)
    {
        int answers = 0;
        std::string failure;
        call([&](const InitialUIValues&) { ++answers; },
             [&](const VXError& error) {
                 ++answers;
                 failure = error.message;
             });
        ASSERT_TRUE(device.queue.runUntil([&] { return answers > 0; }, ANSWER_TIMEOUT_MS));
        EXPECT_EQ(failure, "");
    }
};

// Each row: what two devices of one account do, in order; then both start
// again and must show the decision the backend received last (or the one a
// device still holds for it).
TEST_F(VardenixStartAcrossDevicesTest, EveryDeviceEndsOnTheDecisionTheBackendReceivedLast)
{
    struct Case {
        const char* name;
        // A's and B's clocks against the real one.
        int64_t aClockMs = 0;
        int64_t bClockMs = 0;
        std::function<void(VardenixStartAcrossDevicesTest&, Device& a, Device& b, Device& c)> steps;
        // The decision every device ends on.
        bool accepted;
        // When set: the entries in the history of each of A's services,
        // one per decision however often it was sent (the consent ids of
        // its deliveries tell its copies apart).
        std::optional<std::size_t> entriesOnA = std::nullopt;
        // C's clock against the real one.
        int64_t cClockMs = 0;
        // When set: the same for every device of the account.
        std::optional<std::size_t> entriesEverywhere = std::nullopt;
        // Whether C, whose sign-in ends the steps, shows the outcome at
        // once, before any restart.
        bool cAtOnce = false;
        // When set: the entries of every device, as entriesEverywhere, when
        // the backend answers saves with their consent ids. The ids tell a
        // device's own copies from another device's identical decisions.
        std::optional<std::size_t> entriesEverywhereWithIds = std::nullopt;
        // When set: the entries counted are this service's alone.
        const char* countedService = nullptr;
    };
    using T = VardenixStartAcrossDevicesTest;
    const std::vector<Case> cases = {
        {"a send that never reached the backend is no copy of anything", 0, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.backend.failAllSaves(500);
             t.start(a);
             t.denyAll(a);
             t.start(a);
             t.start(a);
             t.backend.stopFailingSaves();
             t.start(a);
             t.acceptAll(a);
             t.signIn(b, *a.facade->getControllerId());
             t.denyAll(b);
         },
         false},
        {"another device's identical decision does not take this device's copy", 0, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             const std::string account = *a.facade->getControllerId();
             t.backend.storeWithoutConfirming(Unconfirmed::Status500);
             t.acceptAll(a);
             t.backend.stopFailingSaves();
             t.signIn(b, account);
             t.acceptAll(b);
             t.backend.storeWithoutConfirming(Unconfirmed::Status500);
             t.denyAll(a);
             t.retry(a);
             t.backend.stopFailingSaves();
             t.start(a);
         },
         false},
        {"one device accepts then refuses, another refused in between", 0, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             t.denyAll(a);
             t.signIn(b, *a.facade->getControllerId());
             t.acceptAll(a);
             t.denyAll(b);
             t.denyAll(a);
         },
         false, std::nullopt, 0, std::nullopt, false, 5},
        {"many resent decisions are all told apart from decisions elsewhere", 0, 0,
         [](T& t, Device& a, Device&, Device&) {
             t.start(a);
             for (int pair = 0; pair < 34; ++pair) {
                 t.backend.storeWithoutConfirming(Unconfirmed::Status500);
                 t.acceptAll(a);
                 t.backend.stopFailingSaves();
                 t.retry(a);
                 t.backend.storeWithoutConfirming(Unconfirmed::Status500);
                 t.denyAll(a);
                 t.backend.stopFailingSaves();
                 t.retry(a);
             }
         },
         false, 1 + 68},
        {"a slow clock does not make a later refusal older", -120'000, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             t.signIn(b, *a.facade->getControllerId());
             t.acceptAll(b);
             t.denyAll(a);
         },
         false},
        {"a fast clock does not make an earlier acceptance newer", 200'000, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             t.acceptAll(a);
             t.signIn(b, *a.facade->getControllerId());
             t.denyAll(b);
         },
         false},
        {"a fast clock does not make an earlier refusal newer", 200'000, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             t.denyAll(a);
             t.signIn(b, *a.facade->getControllerId());
             t.acceptAll(b);
         },
         true},
        {"two saves of one stamp and action from this device: the later one stands", 0, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             t.signIn(b, *a.facade->getControllerId());
             t.denyAll(a);
             t.onThenOffInOneStamp(a);
         },
         false},
        {"two saves of one stamp and action from another device: the later one stands", 0, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             t.signIn(b, *a.facade->getControllerId());
             t.denyAll(a);
             t.onThenOffInOneStamp(b);
         },
         false},
        {"a clock a day and more slow still sees every row, its own and another device's", -25 * 3600 * 1000LL, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             t.denyAll(a);
             t.signIn(b, *a.facade->getControllerId());
             t.acceptAll(b);
         },
         true},
        {"a store of the earlier layout starts on the state it had, a refusal the backend refused included", 0, 0,
         [](T& t, Device& a, Device&, Device&) {
             t.start(a);
             t.acceptAll(a);
             t.backend.failNextSaves(1, 400);
             t.denyAll(a);
             // Offline: sent on the first start, maybe before the history
             // has answered.
             t.backend.failAllSaves(503);
             t.denyAll(a);
             toEarlierLayout(a);
             t.backend.stopFailingSaves();
         },
         false, 4},
        {"a delivery log gone adds no second entry for what it named", 0, 0,
         [](T& t, Device& a, Device&, Device&) {
             t.start(a);
             t.acceptAll(a);
             t.denyAll(a);
             loseDeliveryLog(a, false);
         },
         false, 3},
        {"a garbled delivery log adds no second entry for what it named", 0, 0,
         [](T& t, Device& a, Device&, Device&) {
             t.start(a);
             t.acceptAll(a);
             t.denyAll(a);
             loseDeliveryLog(a, true);
         },
         false, 3},
        // What stands in is kept: the next delivery writes a new log, and
        // the records the lost one named still count once.
        {"a delivery log gone, then a new decision: what it named still counts once", 0, 0,
         [](T& t, Device& a, Device&, Device&) {
             t.start(a);
             t.acceptAll(a);
             t.denyAll(a);
             loseDeliveryLog(a, false);
             t.start(a);
             t.acceptAll(a);
         },
         true, 4},
        {"offline A decides, B decides later online, A comes online: A's arrives last", 0, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             t.signIn(b, *a.facade->getControllerId());
             t.backend.failAllSaves(503);
             t.denyAll(a);
             t.backend.stopFailingSaves();
             t.acceptAll(b);
             t.start(a);
         },
         false},
        // A device signing in brings its anonymous decisions into the
        // account: they arrive after the account's rows, so every device
        // of the account ends on them, whatever the clocks say.
        {"an anonymous refusal after the account's acceptance becomes the account's", 0, 0,
         [](T& t, Device& a, Device& b, Device& c) {
             t.start(a);
             t.acceptAll(a);
             const std::string account = *a.facade->getControllerId();
             t.signIn(b, account);
             t.start(c);
             t.denyAll(c);
             t.restore(c, account);
         },
         false, std::nullopt, 0, 3, true},
        {"an anonymous refusal after the account's acceptance, C's clock 200 s slow", 0, 0,
         [](T& t, Device& a, Device&, Device& c) {
             t.start(a);
             t.acceptAll(a);
             t.start(c);
             t.denyAll(c);
             t.restore(c, *a.facade->getControllerId());
         },
         false, std::nullopt, -200'000, 3, true},
        {"an anonymous refusal after the account's acceptance, C's clock 200 s fast", 0, 0,
         [](T& t, Device& a, Device&, Device& c) {
             t.start(a);
             t.acceptAll(a);
             t.start(c);
             t.denyAll(c);
             t.restore(c, *a.facade->getControllerId());
         },
         false, std::nullopt, 200'000, 3, true},
        // The other way round: the account's decision made after the
        // anonymous one is the user's latest, and stands at the sign-in on
        // every device, the one signing in included.
        {"an anonymous refusal before the account's acceptance gives way to it at sign-in", 0, 0,
         [](T& t, Device& a, Device& b, Device& c) {
             t.start(c);
             t.denyAll(c);
             t.start(a);
             t.acceptAll(a);
             const std::string account = *a.facade->getControllerId();
             t.signIn(b, account);
             t.restore(c, account);
         },
         true, std::nullopt, 0, std::nullopt, true},
        {"an anonymous acceptance before the account's refusal gives way to it at sign-in", 0, 0,
         [](T& t, Device& a, Device& b, Device& c) {
             t.start(a);
             const std::string account = *a.facade->getControllerId();
             t.signIn(b, account);
             t.start(c);
             t.acceptAll(c);
             t.denyAll(a);
             t.restore(c, account);
         },
         false, std::nullopt, 0, std::nullopt, true},
        {"an anonymous acceptance before the account's refusal, C's clock 200 s fast", 0, 0,
         [](T& t, Device& a, Device&, Device& c) {
             t.start(a);
             t.start(c);
             t.acceptAll(c);
             t.denyAll(a);
             t.restore(c, *a.facade->getControllerId());
         },
         false, std::nullopt, 200'000, std::nullopt, true},
        {"an anonymous acceptance before the account's refusal, C's clock 200 s slow", 0, 0,
         [](T& t, Device& a, Device&, Device& c) {
             t.start(a);
             t.start(c);
             t.acceptAll(c);
             t.denyAll(a);
             t.restore(c, *a.facade->getControllerId());
         },
         false, std::nullopt, -200'000, std::nullopt, true},
        {"an anonymous refusal before the account's acceptance, C's clock 200 s fast", 0, 0,
         [](T& t, Device& a, Device&, Device& c) {
             t.start(c);
             t.denyAll(c);
             t.start(a);
             t.acceptAll(a);
             t.restore(c, *a.facade->getControllerId());
         },
         true, std::nullopt, 200'000, std::nullopt, true},
        {"an anonymous refusal before the account's acceptance, C's clock 200 s slow", 0, 0,
         [](T& t, Device& a, Device&, Device& c) {
             t.start(c);
             t.denyAll(c);
             t.start(a);
             t.acceptAll(a);
             t.restore(c, *a.facade->getControllerId());
         },
         true, std::nullopt, -200'000, std::nullopt, true},
        {"one service turned on signed out, then off on the account: off everywhere", 0, 0,
         [](T& t, Device& a, Device&, Device& c) {
             t.start(a);
             t.denyAll(a);
             t.start(c);
             t.decideOne(c, FUNCTIONAL_SERVICE, true);
             t.decideOne(a, FUNCTIONAL_SERVICE, false);
             t.restore(c, *a.facade->getControllerId());
         },
         false, std::nullopt, 0, std::nullopt, true},
        {"one service turned off signed out, then on on the account: on everywhere", 0, 0,
         [](T& t, Device& a, Device&, Device& c) {
             t.start(a);
             t.acceptAll(a);
             t.start(c);
             t.decideOne(c, FUNCTIONAL_SERVICE, false);
             t.decideOne(a, FUNCTIONAL_SERVICE, true);
             t.restore(c, *a.facade->getControllerId());
         },
         true, std::nullopt, 0, std::nullopt, true},
        {"one service turned off signed out after the account turned it on: off everywhere", 0, 0,
         [](T& t, Device& a, Device&, Device& c) {
             t.start(a);
             t.denyAll(a);
             t.decideOne(a, FUNCTIONAL_SERVICE, true);
             t.start(c);
             t.decideOne(c, FUNCTIONAL_SERVICE, false);
             t.restore(c, *a.facade->getControllerId());
         },
         false, std::nullopt, 0, std::nullopt, true},
        // The host naming the account at start signs in as a restore does.
        {"an anonymous acceptance before the account's refusal gives way to it when the host names the account", 0, 0,
         [](T& t, Device& a, Device&, Device& c) {
             t.start(a);
             t.start(c);
             t.acceptAll(c);
             t.denyAll(a);
             t.startAs(c, *a.facade->getControllerId());
         },
         false, std::nullopt, 0, std::nullopt, true},
        {"an anonymous refusal after the account's acceptance stands when the host names the account", 0, 0,
         [](T& t, Device& a, Device&, Device& c) {
             t.start(a);
             t.acceptAll(a);
             t.start(c);
             t.denyAll(c);
             t.startAs(c, *a.facade->getControllerId());
         },
         false, std::nullopt, 0, std::nullopt, true},
        // Offline until it signs in: the backend receives it only then, after
        // the account's refusal.
        {"an anonymous acceptance still buffered at sign-in stands over an earlier-arrived refusal", 0, 0,
         [](T& t, Device& a, Device&, Device& c) {
             t.start(a);
             t.start(c);
             t.backend.failAllSaves(503);
             t.acceptAll(c);
             t.backend.stopFailingSaves();
             t.denyAll(a);
             t.restore(c, *a.facade->getControllerId());
         },
         true, std::nullopt, 0, std::nullopt, true},
        {"an account without rows takes the refusal of the device signing in", 0, 0,
         [](T& t, Device& a, Device& b, Device&) {
             const std::string account = t.newAccount();
             t.start(a);
             t.denyAll(a);
             t.restore(a, account);
             t.signIn(b, account);
         },
         false},
        {"a signed-out session's refusal signing back in becomes the account's", 0, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             t.acceptAll(a);
             const std::string account = *a.facade->getControllerId();
             t.signIn(b, account);
             t.reset(a);
             t.denyAll(a);
             t.restore(a, account);
         },
         false},
        {"a signed-out session's acceptance gives way to the account's later refusal when it signs back in", 0, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             t.denyAll(a);
             const std::string account = *a.facade->getControllerId();
             t.signIn(b, account);
             t.reset(a);
             t.acceptAll(a);
             t.denyAll(b);
             t.restore(a, account);
         },
         false},
        {"a signed-out session's refusal gives way to the account's later acceptance when it signs back in", 0, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             t.acceptAll(a);
             const std::string account = *a.facade->getControllerId();
             t.signIn(b, account);
             t.reset(a);
             t.denyAll(a);
             t.acceptAll(b);
             t.restore(a, account);
         },
         true},
        {"a signed-out session signing back in without deciding keeps the account's acceptance", 0, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             t.acceptAll(a);
             const std::string account = *a.facade->getControllerId();
             t.reset(a);
             t.restore(a, account);
             t.signIn(b, account);
         },
         true},
        {"three devices: a refusal brought in at sign-in, then a later acceptance on another device", 0, 0,
         [](T& t, Device& a, Device& b, Device& c) {
             t.start(a);
             t.acceptAll(a);
             const std::string account = *a.facade->getControllerId();
             t.signIn(b, account);
             t.start(c);
             t.denyAll(c);
             t.restore(c, account);
             t.acceptAll(b);
         },
         true, std::nullopt, 0, std::nullopt, false, 4},
        {"one device turns a service on then off, another turned it off in between", 0, 0,
         [](T& t, Device& a, Device& b, Device&) {
             t.start(a);
             t.denyAll(a);
             t.signIn(b, *a.facade->getControllerId());
             t.decideOne(a, FUNCTIONAL_SERVICE, true);
             t.decideOne(b, FUNCTIONAL_SERVICE, false);
             t.decideOne(a, FUNCTIONAL_SERVICE, false);
         },
         false, std::nullopt, 0, std::nullopt, false, 5, FUNCTIONAL_SERVICE},
    };
    const std::string acceptedBits = statusesAfter([this](Device& d) { acceptAll(d); });
    const std::string deniedBits = statusesAfter([this](Device& d) { denyAll(d); });
    ASSERT_NE(acceptedBits, deniedBits);
    // Once with a backend that answers every save with its consent ids, once
    // with one that names none: the rows are placed all the same.
    for (const bool withIds : {true, false}) {
        SCOPED_TRACE(withIds ? "saves answered with consent ids" : "saves answered without consent ids");
        backend.answerSavesWithoutIds(!withIds);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Device a(backend, c.aClockMs);
            Device b(backend, c.bClockMs);
            Device third(backend, c.cClockMs);
            c.steps(*this, a, b, third);
            if (HasFatalFailure()) return;
            const std::string expected = c.accepted ? acceptedBits : deniedBits;
            const auto entries = [&](Device& device, std::optional<std::size_t> count, const char* name) {
                if (!count) return;
                const auto services = device.facade->getServices();
                for (const auto& service : *services) {
                    if (c.countedService && service.id != c.countedService) continue;
                    EXPECT_EQ(service.consent.history.size(), *count) << name << ": " << service.id;
                }
            };
            if (c.cAtOnce) {
                EXPECT_EQ(statuses(third), expected) << "C at once";
                EXPECT_EQ(third.lastStartEvent, expected) << "the host of C at once";
            }
            // Twice each, in turn: nothing left to deliver changes the outcome.
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round);
                char name = 'A';
                for (Device* device : {&a, &b, &third}) {
                    const std::string label(1, name++);
                    // A always; a device the row left unused stays so.
                    if (device != &a && !device->facade) continue;
                    start(*device);
                    EXPECT_EQ(statuses(*device), expected) << label;
                    EXPECT_EQ(device->lastStartEvent, expected) << "the host of " << label;
                    entries(*device, device == &a ? c.entriesOnA : std::nullopt, "A");
                    entries(*device, c.entriesEverywhere, label.c_str());
                    if (withIds) entries(*device, c.entriesEverywhereWithIds, label.c_str());
                }
            }
            // And a device that signs in to the account only now.
            Device late(backend, 0);
            signIn(late, *a.facade->getControllerId());
            start(late);
            EXPECT_EQ(statuses(late), expected) << "a device signing in last";
            entries(late, c.entriesEverywhere, "a device signing in last");
            if (withIds) entries(late, c.entriesEverywhereWithIds, "a device signing in last");
            backend.stopFailingSaves();
        }
    }
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
