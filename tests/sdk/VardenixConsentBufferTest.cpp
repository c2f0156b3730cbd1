#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/KeyValueStore.h"
#include "platform/net/HttpTransport.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "tests/sdk/VardenixFixture.h"
#include "tests/services/api/SaveScript.h"
#include "tests/support/ScriptedTransport.h"

namespace vardenix::sdk::facadetest {
namespace {

using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;
using ::vardenix::testing::RecordedRequest;
using ::vardenix::testing::ScriptedTransport;
using namespace services::api::savescript;

// The facade's part of the consent buffer: it sends what an earlier run left
// at construction and on every tick of its retry timer. How a send chain
// goes is the sender's own test (tests/services/api).
class VardenixConsentBufferTest : public VardenixFixture {
protected:
    VardenixConsentBufferTest()
    {
        // The server's threads hold the script for as long as they need it.
        backend.server().route("POST", "/graphql",
                               [script = script_](const RecordedRequest& request) { return script->answer(request); });
    }

    bool runUntil(const std::function<bool()>& done) { return queue.runUntil(done, ANSWER_TIMEOUT_MS); }

private:
    std::shared_ptr<SaveScript> script_ = std::make_shared<SaveScript>();

protected:
    SaveScript& saves = *script_;
};

TEST_F(VardenixConsentBufferTest, RecordsLeftByAnEarlierRunAreSentAtConstructionInOrderUpToAFailure)
{
    auto device = this->device();
    ASSERT_TRUE(storeBuffer(device, {{decision("rec-A", 1700000001.25), std::nullopt},
                                     {decision("rec-B", 1700000002.5), "TC-STRING-OF-B"},
                                     {decision("rec-C", 1700000003.75), std::nullopt}}));
    saves.fail("rec-B", true);

    create();
    // B's failure ends the chain: C must not reach the backend before B.
    ASSERT_TRUE(runUntil([&] {
        return saves.received().size() == 2 && bufferedMarkers(device) == Markers{"rec-B", "rec-C"};
    })) << ::testing::PrintToString(saves.received());
    queue.runFor(100);
    EXPECT_EQ(saves.received(), (Markers{"rec-A", "rec-B"}));

    saves.fail("rec-B", false);
    clock->advance(TICK_MS);
    ASSERT_TRUE(runUntil([&] { return device.getConsentBuffer() == "{}"; }));
    EXPECT_EQ(saves.received(), (Markers{"rec-A", "rec-B", "rec-B", "rec-C"}));
    EXPECT_NE(saves.lastBody("rec-B").find(R"("consentString":"TC-STRING-OF-B")"), std::string::npos);

    // The emptied buffer stopped the timer.
    clock->advance(TICK_MS);
    queue.runFor(100);
    EXPECT_EQ(saves.received().size(), 4u);
}

TEST_F(VardenixConsentBufferTest, NothingBufferedSendsNothing)
{
    for (const std::optional<std::string>& text :
         {std::optional<std::string>(), std::optional<std::string>("{}"), std::optional<std::string>("not json")}) {
        SCOPED_TRACE(text.value_or("(absent)"));
        facade.reset();
        EXPECT_TRUE(device().clearStorageByKey("vx_consents_buffer"));
        if (text) {
            EXPECT_TRUE(device().setValue("vx_consents_buffer", *text));
        }
        create();
        queue.runFor(100);
        clock->advance(TICK_MS);
        queue.runFor(100);
        EXPECT_TRUE(saves.received().empty());
    }
}

// ---- Decisions and their saves ----

// A facade on the sample backend as it is, with its saves listed by action.
class VardenixDeliveryTest : public VardenixFixture {
protected:
    // The bodies of the saves received since `from` that carry `action`.
    std::vector<std::string> savesSince(std::size_t from, const std::string& action) const
    {
        const auto bodies = backend.saveBodies();
        std::vector<std::string> found;
        for (std::size_t i = from; i < bodies.size(); ++i) {
            if (bodies[i].find("\"" + action + "\"") != std::string::npos) found.push_back(bodies[i]);
        }
        return found;
    }

    // The decision records the device keeps in its consent buffer.
    std::vector<CONSENT_ACTION> bufferedActions() const
    {
        std::vector<CONSENT_ACTION> actions;
        for (const auto& [key, entry] : services::deviceStorage::readConsentBuffer(device().getConsentBuffer())) {
            actions.push_back(entry.record.consent.action);
        }
        return actions;
    }
};

TEST_F(VardenixDeliveryTest, ADecisionInFlightWhenTheSDKGoesIsSentOnceByTheNextRun)
{
    // The first run's requests go to the backend until the decision, whose
    // save then never ends.
    // The stalled callbacks hold their request's state, which holds the
    // transport: they are dropped when the test ends.
    auto stalling = std::make_shared<ScriptedTransport>(queue, context->transport);
    struct DropStalled {
        std::shared_ptr<ScriptedTransport> transport;
        ~DropStalled() { transport->dropWaiting(); }
    } dropStalled{stalling};
    context->transport = stalling;
    startRun();
    settleSaves(1);
    stalling->always(ScriptedTransport::stall());
    const std::size_t sentBefore = stalling->requests().size();

    Outcome<bool> decided;
    facade->acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [&] { ++decided.successes; }, [&](const VXError&) { ++decided.failures; });
    EXPECT_EQ(decided.successes, 1);

    // Already on the disk, in the write of the decision's state, before any
    // request went out.
    platform::KeyValueStore disk(store.path() / platform::KeyValueStore::FILE_NAME);
    const auto onDisk = services::deviceStorage::readConsentBuffer(disk.get("vx_consents_buffer").value_or(""));
    ASSERT_EQ(onDisk.size(), 1u);
    EXPECT_EQ(onDisk[0].second.record.consent.action, CONSENT_ACTION::ACCEPT_ALL_SERVICES);
    EXPECT_EQ(disk.get("vx_settings"), device().getValueByKey("vx_settings"));

    // The host quits before the queue runs again.
    facade.reset();
    const std::size_t before = backend.saveBodies().size();

    // The next run, on the same folder with a working network.
    context = backend.makeContext(store, &queue);
    create();
    EXPECT_TRUE(queue.runUntil([&] { return device().getConsentBuffer() == "{}"; }, ANSWER_TIMEOUT_MS));
    for (int tick = 0; tick < 2; ++tick) {
        clock->advance(Vardenix::RETRY_INTERVAL_MS);
        queue.runFor(100);
    }
    EXPECT_EQ(savesSince(before, "onAcceptAllServices").size(), 1u);
    EXPECT_EQ(stalling->requests().size(), sentBefore + 1) << "the first run's save never went further";
}

TEST_F(VardenixDeliveryTest, AWipeKeepsTheConsentBufferAndItsRecordsGoOutUnderTheirOwnIds)
{
    struct Case {
        const char* name;
        // The controller id of the options; null: none.
        const char* optionId;
        std::function<void()> wipe;
    };
    const std::vector<Case> cases = {
        {"reset", nullptr,
         [this] {
             const auto reset =
                 await([&](auto callback, auto onFailure) { facade->resetUserSession(callback, onFailure); });
             EXPECT_EQ(reset.successes, 1) << reset.message;
         }},
        {"restore of another user", "option-user",
         [this] {
             const auto restored = await(
                 [&](auto callback, auto onFailure) { facade->restoreUserSession("other-user", callback, onFailure); });
             EXPECT_EQ(restored.successes, 1) << restored.message;
         }},
        {"another settings id", nullptr,
         [this] {
             const auto started = initialize(create("Wq3nT8vLe"));
             EXPECT_EQ(started.successes, 1) << started.message;
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        facade.reset();
        ASSERT_TRUE(device().clear());
        ASSERT_TRUE(device().clearStorageByKey("vx_consents_buffer"));
        backend.stopFailingSaves();
        UserOptions options = englishOptions();
        if (row.optionId) options.controllerId = row.optionId;
        startRun(options);
        settleSaves(backend.saveBodies().size());
        const std::string user = *facade->getControllerId();

        // The backend is down while the user decides.
        backend.failAllSaves();
        facade->acceptAllServices(
            CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
        const std::size_t failedAt = backend.saveBodies().size() + 1;
        settleSaves(failedAt);
        ASSERT_EQ(bufferedActions(), std::vector<CONSENT_ACTION>{CONSENT_ACTION::ACCEPT_ALL_SERVICES});

        backend.stopFailingSaves();
        row.wipe();
        clock->advance(Vardenix::RETRY_INTERVAL_MS);
        EXPECT_TRUE(queue.runUntil([&] { return bufferedActions().empty(); }, ANSWER_TIMEOUT_MS));

        const auto resent = savesSince(failedAt, "onAcceptAllServices");
        ASSERT_EQ(resent.size(), 1u);
        EXPECT_NE(resent[0].find("\"controllerId\":\"" + user + "\""), std::string::npos) << resent[0];
        EXPECT_NE(resent[0].find(std::string("\"settingsId\":\"") + GDPR_SETTINGS_ID + "\""), std::string::npos);
        // Nothing of the next session went out before it.
        const auto bodies = backend.saveBodies();
        EXPECT_NE(bodies.at(failedAt).find("onAcceptAllServices"), std::string::npos);
    }
}

// A store that stops taking writes while the SDK runs: its file gives way to
// a folder of the same name, which the store refuses to read or replace
// (unlike a read-only mode, this holds for root too).
void breakStore(const std::filesystem::path& folder)
{
    const auto file = folder / platform::KeyValueStore::FILE_NAME;
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
}

TEST_F(VardenixDeliveryTest, ADecisionTheDeviceCannotStoreReachesTheHostAndStaysInEffect)
{
    struct Case {
        const char* name;
        std::function<void(Vardenix&, Vardenix::Callback, Vardenix::OnFailure)> decide;
        const char* action;
        bool marketing;
    };
    const std::vector<Case> cases = {
        {"accept all",
         [](Vardenix& v, auto callback, auto onFailure) {
             v.acceptAllServices(CONSENT_TYPE::EXPLICIT, callback, onFailure);
         },
         "onAcceptAllServices", true},
        {"deny all",
         [](Vardenix& v, auto callback, auto onFailure) {
             v.denyAllServices(CONSENT_TYPE::EXPLICIT, callback, onFailure);
         },
         "onDenyAllServices", false},
        {"update",
         [](Vardenix& v, auto callback, auto onFailure) {
             v.updateServices({UserDecision{MARKETING_SERVICE, true}}, CONSENT_TYPE::EXPLICIT, callback, onFailure);
         },
         "onUpdateServices", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        facade.reset();
        std::filesystem::remove_all(store.path() / platform::KeyValueStore::FILE_NAME);
        ::vardenix::testing::CapturedConsole console;
        Vardenix& vardenix = startRun();
        settleSaves(backend.saveBodies().size());
        const std::size_t before = backend.saveBodies().size();
        events.clear();
        breakStore(store.path());

        Outcome<bool> outcome;
        row.decide(
            vardenix, [&] { ++outcome.successes; },
            [&](const VXError& error) {
                ++outcome.failures;
                outcome.message = error.message;
            });

        EXPECT_EQ(outcome.successes, 0);
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.message, DECISION_NOT_STORED_ERROR);
        // In effect for the session: the services, the event and the save.
        const auto services = vardenix.getServices();
        ASSERT_TRUE(services.has_value());
        const auto marketing = std::find_if(services->begin(), services->end(),
                                            [](const auto& service) { return service.id == MARKETING_SERVICE; });
        ASSERT_NE(marketing, services->end());
        EXPECT_EQ(marketing->consent.status, row.marketing);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(eventStatus(events[0], marketing->name), row.marketing);
        settleSaves(before + 1);
        EXPECT_EQ(savesSince(before, row.action).size(), 1u);
    }
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
