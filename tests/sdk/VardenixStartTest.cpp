#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/dataFacade/ConsentEnums.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/StorageSettings.h"
#include "services/deviceStorage/StorageTCF.h"
#include "tests/sdk/VardenixFixture.h"

namespace vardenix::sdk::facadetest {
namespace {

using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;
using ::vardenix::testing::CapturedConsole;

void allowImplicitOutsideEU(boost::json::object& document, bool allowed)
{
    document["displayOnlyForEU"] = allowed;
}

// ---- The layer to show, over first and later runs ----

struct ViewCase {
    const char* name;
    bool implicitOutsideEU;
    const char* country;
    // The first run ends with the user's own decision.
    bool userActed;
    // Null: the answer of the first run; else the settings version of a
    // second run on the same device (the first run loads "3.2.1"; the
    // publisher watches major and minor changes).
    const char* laterVersion;
    INITIAL_VIEW expected;
};

class VardenixInitialViewTest : public VardenixFixture, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(VardenixInitialViewTest, AnswersTheLayerOfTheRun)
{
    const ViewCase& row = GetParam();
    fixtures.editGdpr([&](auto& document) { allowImplicitOutsideEU(document, row.implicitOutsideEU); });
    backend.setCountry(row.country, "Somewhere");

    Vardenix& first = create();
    auto started = initialize(first);
    ASSERT_EQ(started.successes, 1) << started.message;
    if (row.userActed)
        first.denyAllServices(
            CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});

    if (row.laterVersion != nullptr) {
        fixtures.editGdpr([&](auto& document) { document["version"] = row.laterVersion; });
        Vardenix& later = create();
        started = initialize(later);
        ASSERT_EQ(started.successes, 1) << started.message;
    }
    EXPECT_EQ(started.value->initialLayer, row.expected);
    EXPECT_EQ(started.value->variant, UI_VARIANT::DEFAULT);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, VardenixInitialViewTest,
    ::testing::Values(ViewCase{"FirstRunOutsideEU", true, "US", false, nullptr, INITIAL_VIEW::NONE},
                      ViewCase{"FirstRunInEU", true, "DE", false, nullptr, INITIAL_VIEW::FIRST_LAYER},
                      ViewCase{"FirstRunImplicitNotAllowed", false, "US", false, nullptr, INITIAL_VIEW::FIRST_LAYER},
                      ViewCase{"LaterRunOutsideEUWhateverChanged", true, "US", false, "4.0.0", INITIAL_VIEW::NONE},
                      ViewCase{"LaterRunActedNoChange", false, "DE", true, "3.2.1", INITIAL_VIEW::NONE},
                      ViewCase{"LaterRunActedWatchedChange", false, "DE", true, "3.3.0", INITIAL_VIEW::FIRST_LAYER},
                      ViewCase{"LaterRunActedUnwatchedChange", false, "DE", true, "3.2.2", INITIAL_VIEW::NONE},
                      ViewCase{"LaterRunNeverActed", false, "DE", false, "3.2.1", INITIAL_VIEW::FIRST_LAYER},
                      ViewCase{"LaterRunInEUNeverActedImplicitAllowed", true, "DE", false, "3.2.1",
                               INITIAL_VIEW::FIRST_LAYER}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The first run's implicit decision ----

struct FirstRunCase {
    const char* name;
    bool implicitOutsideEU;
    const char* country;
    CONSENT_ACTION action;
    const char* wireAction;
    // Statuses recorded for the functional and the marketing service (both
    // refused by default); essential and hidden technical services are
    // consented either way.
    bool optionalServicesConsented;
    // Whether the user's country is asked for at all.
    bool asksLocation;
};

class VardenixFirstRunTest : public VardenixFixture, public ::testing::WithParamInterface<FirstRunCase> {};

TEST_P(VardenixFirstRunTest, RecordsTheImplicitDecisionAndTellsEarlySubscribers)
{
    const FirstRunCase& row = GetParam();
    fixtures.editGdpr([&](auto& document) { allowImplicitOutsideEU(document, row.implicitOutsideEU); });
    backend.setCountry(row.country, "Somewhere");

    Vardenix& vardenix = create();
    subscribe(vardenix);
    const auto started = initialize(vardenix);
    ASSERT_EQ(started.successes, 1) << started.message;

    // Stored: every service with the decision as the last history entry.
    const auto settings = device().fetchSettings();
    EXPECT_EQ(settings.id, GDPR_SETTINGS_ID);
    EXPECT_EQ(settings.language, "en");
    EXPECT_EQ(std::optional<std::string>(settings.controllerId), vardenix.getControllerId());
    ASSERT_FALSE(settings.services.empty());
    for (const auto& service : settings.services) {
        ASSERT_FALSE(service.history.empty()) << service.id;
        EXPECT_EQ(service.history.back().action, row.action) << service.id;
        EXPECT_EQ(service.history.back().type, CONSENT_TYPE::IMPLICIT) << service.id;
    }
    EXPECT_TRUE(storedService(ESSENTIAL_SERVICE)->status);
    EXPECT_TRUE(storedService(HIDDEN_TECH_SERVICE)->status);
    EXPECT_EQ(storedService(FUNCTIONAL_SERVICE)->status, row.optionalServicesConsented);
    EXPECT_EQ(storedService(MARKETING_SERVICE)->status, row.optionalServicesConsented);

    // The implicit decision is not the user's own.
    EXPECT_FALSE(stored("vx_user_interaction").has_value());

    // The subscriber registered before initialize received the decision.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "vx_consent_status");
    EXPECT_EQ(events[0].type, CONSENT_TYPE::IMPLICIT);
    EXPECT_EQ(events[0].services.size(), settings.services.size());
    EXPECT_EQ(eventStatus(events[0], nameOf(MARKETING_SERVICE)), row.optionalServicesConsented);
    EXPECT_EQ(eventStatus(events[0], nameOf(ESSENTIAL_SERVICE)), true);

    settleSaves(1);
    EXPECT_EQ(savesWithAction(row.wireAction), 1u);
    EXPECT_EQ(savesWithAction("implicit"), 1u);
    EXPECT_EQ(requestsTo("POST", "/graphql") - backend.saveRequests().size(), row.asksLocation ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Regions, VardenixFirstRunTest,
    ::testing::Values(FirstRunCase{"OutsideEU", true, "US", CONSENT_ACTION::NON_EU_REGION, "onNonEURegion", true, true},
                      FirstRunCase{"InEU", true, "de", CONSENT_ACTION::INITIAL_PAGE_LOAD, "onInitialPageLoad", false,
                                   true},
                      FirstRunCase{"ImplicitNotAllowed", false, "US", CONSENT_ACTION::INITIAL_PAGE_LOAD,
                                   "onInitialPageLoad", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Later runs ----

using VardenixLaterRunTest = VardenixFixture;

TEST_F(VardenixLaterRunTest, AServiceMadeEssentialIsConsentedAgainAndSent)
{
    Vardenix& first = startRun();
    first.denyAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    ASSERT_FALSE(storedService(FUNCTIONAL_SERVICE)->status);
    settleSaves(2);

    // The publisher makes the functional category essential.
    fixtures.editGdpr([](auto& document) {
        for (auto& category : document["categories"].as_array()) {
            if (category.at("categorySlug") == "functional") category.as_object()["isEssential"] = true;
        }
    });
    events.clear();
    Vardenix& later = startRun();

    const auto functional = storedService(FUNCTIONAL_SERVICE);
    ASSERT_TRUE(functional.has_value());
    EXPECT_TRUE(functional->status);
    EXPECT_EQ(functional->history.back().action, CONSENT_ACTION::ESSENTIAL_CHANGE);
    EXPECT_EQ(functional->history.back().type, CONSENT_TYPE::IMPLICIT);
    // Services that stayed optional keep the user's refusal.
    EXPECT_FALSE(storedService(MARKETING_SERVICE)->status);
    EXPECT_EQ(storedService(MARKETING_SERVICE)->history.back().action, CONSENT_ACTION::DENY_ALL_SERVICES);

    // The merge is announced as a page load, not as a new decision.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, CONSENT_TYPE::IMPLICIT);
    EXPECT_EQ(eventStatus(events[0], nameOf(FUNCTIONAL_SERVICE)), true);
    EXPECT_EQ(eventStatus(events[0], nameOf(MARKETING_SERVICE)), false);

    settleSaves(3);
    EXPECT_EQ(savesWithAction("onEssentialChange"), 1u);
    EXPECT_EQ(savesWithAction("onInitialPageLoad"), 1u) << "only the first run's";
    EXPECT_TRUE(later.getServices().has_value());
}

TEST_F(VardenixLaterRunTest, AnotherSettingsIdWipesExactlyTheConsentStateAndKeepsTheControllerId)
{
    {
        auto probe = device();
        services::deviceStorage::StorageService old;
        old.id = "OldTemplate1";
        old.processorId = "p-1";
        old.status = true;
        EXPECT_TRUE(probe.saveSettings(
            services::deviceStorage::StorageSettings{"kept-controller", "OtherId42", "en", {old}, "1.0"}));
        EXPECT_TRUE(probe.setUserActionPerformed(true));
        EXPECT_TRUE(probe.setConsentBuffer({}));
        EXPECT_TRUE(probe.saveTCFData(services::deviceStorage::StorageTCF{{8, 10}, "CPstored"}));
        EXPECT_TRUE(probe.setCMPID("5"));
        EXPECT_TRUE(probe.setValue("IABTCF_gdprApplies", "1"));
        EXPECT_TRUE(probe.setValue("host.key", "host value"));
    }

    Vardenix& vardenix = create();
    const auto started = initialize(vardenix);
    ASSERT_EQ(started.successes, 1) << started.message;

    // The stored controller id was in use from construction on.
    EXPECT_EQ(backend.requestedControllerIds(), std::vector<std::string>{"kept-controller"});
    EXPECT_EQ(vardenix.getControllerId(), "kept-controller");

    // The consent state was wiped: a first run follows. The consent buffer
    // stays (its records go out under their own ids).
    EXPECT_FALSE(stored("vx_user_interaction").has_value());
    EXPECT_TRUE(stored("vx_consents_buffer").has_value());
    const auto settings = device().fetchSettings();
    EXPECT_EQ(settings.id, GDPR_SETTINGS_ID);
    EXPECT_EQ(settings.controllerId, "kept-controller");
    EXPECT_FALSE(storedService("OldTemplate1").has_value());
    EXPECT_EQ(storedService(MARKETING_SERVICE)->history.back().action, CONSENT_ACTION::INITIAL_PAGE_LOAD);
    EXPECT_EQ(started.value->initialLayer, INITIAL_VIEW::FIRST_LAYER);

    // Everything else stays.
    EXPECT_EQ(device().fetchTCFData(), (services::deviceStorage::StorageTCF{{8, 10}, "CPstored"}));
    EXPECT_EQ(stored("CMP-ID"), "5");
    EXPECT_EQ(stored("IABTCF_gdprApplies"), "1");
    EXPECT_EQ(stored("host.key"), "host value");
}

// ---- Saves the backend stored but never confirmed ----

// The backend keeps every save it receives, dated by its arrival on its own
// clock, and the device never learns it: a failure status, a connection that
// drops before the answer, an answer after the transport's limit. The
// device sends the record again, and every copy stands in the history. At
// every later start the copies are the decision they repeat, never a later
// one: the user's last decision stands, one history entry per decision.
struct UnconfirmedCase {
    const char* name;
    ::vardenix::testing::SampleBackend::Unconfirmed how;
};

class VardenixUnconfirmedSaveTest : public VardenixFixture, public ::testing::WithParamInterface<UnconfirmedCase> {
protected:
    static int64_t realNowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // The device's date a minute behind the backend's, however far the test
    // moved the clock for the retry timer.
    void behindTheBackend() { clock->setWallMs(realNowMs() - 60'000); }

    // Whether no send is in flight: every send holds a claim until its
    // answer is in.
    bool sendsSettled() const { return !stored(services::deviceStorage::CONSENT_CLAIM_KEY).has_value(); }

    void awaitSaves(std::size_t count)
    {
        ASSERT_TRUE(queue.runUntil([&] { return backend.saveRequests().size() >= count && sendsSettled(); },
                                   ANSWER_TIMEOUT_MS));
    }

    // The retry timer's next tick.
    void tick()
    {
        clock->advance(Vardenix::RETRY_INTERVAL_MS);
        behindTheBackend();
    }
};

TEST_P(VardenixUnconfirmedSaveTest, TheResentCopiesNeverOutweighTheLaterDecision)
{
    behindTheBackend();
    Vardenix& first = startRun();
    awaitSaves(1);
    backend.storeWithoutConfirming(GetParam().how, /*lateMs=*/5000);

    clock->advance(1000);
    first.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    awaitSaves(2);
    tick();
    awaitSaves(3);
    clock->advance(1000);
    first.denyAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    awaitSaves(4);
    EXPECT_EQ(savesWithAction("onAcceptAllServices"), 3u) << "stored, never confirmed, sent again";

    backend.stopFailingSaves();
    tick();
    ASSERT_TRUE(
        queue.runUntil([&] { return device().fetchConsentBuffer().empty() && sendsSettled(); }, ANSWER_TIMEOUT_MS));
    EXPECT_EQ(savesWithAction("onAcceptAllServices"), 4u);
    EXPECT_EQ(savesWithAction("onDenyAllServices"), 1u);

    std::optional<std::string> afterFirstRestart;
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        const auto started = initialize(create());
        ASSERT_EQ(started.successes, 1) << started.message;
        EXPECT_EQ(started.value->initialLayer, INITIAL_VIEW::NONE);
        for (const char* id : {MARKETING_SERVICE, FUNCTIONAL_SERVICE, HIDDEN_TECH_SERVICE}) {
            SCOPED_TRACE(id);
            const auto kept = storedService(id);
            ASSERT_TRUE(kept.has_value());
            EXPECT_FALSE(kept->status);
            std::vector<CONSENT_ACTION> actions;
            for (const auto& entry : kept->history) actions.push_back(entry.action);
            EXPECT_EQ(actions, (std::vector<CONSENT_ACTION>{CONSENT_ACTION::INITIAL_PAGE_LOAD,
                                                            CONSENT_ACTION::ACCEPT_ALL_SERVICES,
                                                            CONSENT_ACTION::DENY_ALL_SERVICES}));
            const auto loaded = facade->getServices();
            ASSERT_TRUE(loaded.has_value());
            for (const auto& service : *loaded) {
                if (service.id == id) {
                    EXPECT_FALSE(service.consent.status);
                }
            }
        }
        if (afterFirstRestart) {
            EXPECT_EQ(stored("vx_settings"), afterFirstRestart);
        }
        afterFirstRestart = stored("vx_settings");
    }
}

INSTANTIATE_TEST_SUITE_P(
    StoredThen, VardenixUnconfirmedSaveTest,
    ::testing::Values(UnconfirmedCase{"Status500", ::vardenix::testing::SampleBackend::Unconfirmed::Status500},
                      UnconfirmedCase{"ConnectionDropped", ::vardenix::testing::SampleBackend::Unconfirmed::Dropped},
                      UnconfirmedCase{"AnsweredAfterTheLimit", ::vardenix::testing::SampleBackend::Unconfirmed::Late}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Start-up failures ----

class VardenixStartFailureTest : public VardenixFixture {
protected:
    // TCF settings whose CMP id the TC model refuses (below 2): the TCF
    // set-up fails.
    void refuseTCFCmpId()
    {
        fixtures.edit(TCF_SETTINGS_ID, "en",
                      [](boost::json::object& document) { document.at("tcf2").as_object()["cmpId"] = 1; });
    }
};

TEST_F(VardenixStartFailureTest, AFailingStepEndsThroughTheFailureCallbackAndLeavesTheGuardOn)
{
    struct Case {
        const char* name;
        const char* settingsId;
        std::function<void()> arrange;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"UnknownSettingsId", "Unknown000", [] {},
         "Unable to find available languages using given settingsId and version."},
        {"LocationUnknown", GDPR_SETTINGS_ID,
         [this] {
             fixtures.editGdpr([](auto& document) { allowImplicitOutsideEU(document, true); });
             backend.setLocationAnswer(::vardenix::testing::ScriptedAnswer{.status = 500});
         },
         "Something went wrong while fetching the user's country."},
        // A CMP id the TC model refuses.
        {"TCFSettings", TCF_SETTINGS_ID, [this] { refuseTCFCmpId(); },
         "Vardenix: Unable to init TCF: invalid value 1 passed for cmpId "},
        // Last: it removes the file for good.
        {"SettingsFileMissing", GDPR_SETTINGS_ID,
         [this] { std::filesystem::remove(fixtures.settingsFile(GDPR_SETTINGS_ID, "en")); },
         "Unable to find settings using given settingsId and version."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        row.arrange();
        CapturedConsole console;
        Vardenix& vardenix = create(row.settingsId);
        const auto started = initialize(vardenix);
        EXPECT_EQ(started.failures, 1);
        EXPECT_EQ(started.message, row.message);

        console.clear();
        EXPECT_FALSE(vardenix.getServices().has_value());
        EXPECT_EQ(console.lines(), std::vector<std::string>{NOT_INITIALIZED_ERROR});
        backend.setLocationAnswer(std::nullopt);
    }
}

TEST_F(VardenixStartFailureTest, NoCallbackReachesTheHostOnceTheFacadeIsGone)
{
    // Every start-up request fails late, after the host has dropped the facade.
    backend.server().answer("GET", std::string("/settings/") + GDPR_SETTINGS_ID + "/latest/languages.json",
                            ::vardenix::testing::ScriptedAnswer{.status = 500, .delayMs = 200});
    int calls = 0;
    create(GDPR_SETTINGS_ID).initialize([&](const InitialUIValues&) { ++calls; }, [&](const VXError&) { ++calls; });
    facade.reset();
    queue.runFor(600);
    EXPECT_EQ(calls, 0);
}

TEST_F(VardenixStartFailureTest, TCFSettingsPrintTheTCFWarningWhateverTheDebugMode)
{
    // A stored TC string that cannot be read is reported, and the start
    // goes on without it.
    ASSERT_TRUE(device().setValue("vx_tcf", R"({"vendorsDisclosed":[],"tcString":"!!not-base64!!"})"));
    CapturedConsole console;
    Vardenix& vardenix = create(TCF_SETTINGS_ID);
    const auto started = initialize(vardenix);
    EXPECT_EQ(started.successes, 1) << started.message;
    EXPECT_TRUE(console.contains("Vardenix: Unable to init TCF: "));
    EXPECT_FALSE(console.contains("[DEBUG]"));
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
