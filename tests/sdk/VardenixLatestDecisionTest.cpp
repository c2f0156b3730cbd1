#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <boost/json.hpp>

#include "services/api/UserConsentResponse.h"
#include "services/dataFacade/ConsentEnums.h"
#include "tests/sdk/VardenixFixture.h"

// The user's latest decision wins, end to end: decisions after the device's
// clock went back, backend rows from the future, decisions still waiting in
// the consent buffer, repeated starts, and users signing in.

namespace vardenix::sdk::facadetest {
namespace {

using services::api::UserConsentResponse;
using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;

constexpr int64_t DAY_MS = 24 * 60 * 60 * 1000;

class VardenixLatestDecisionTest : public VardenixFixture {
protected:
    Outcome<InitialUIValues> restore(Vardenix& vardenix, const std::string& controllerId)
    {
        return await(
            [&](auto callback, auto onFailure) { vardenix.restoreUserSession(controllerId, callback, onFailure); });
    }

    // A start on the same device whose answer the test reads.
    Outcome<InitialUIValues> start(const std::optional<UserOptions>& options = englishOptions())
    {
        Vardenix& vardenix = create(GDPR_SETTINGS_ID, options);
        subscribe(vardenix);
        return initialize(vardenix);
    }

    // A backend history row for the marketing or functional service.
    static UserConsentResponse row(const std::string& templateId, bool status, const std::string& timestamp,
                                   const char* action, const char* updatedBy = "explicit")
    {
        return UserConsentResponse{
            "c-" + templateId + timestamp, status, templateId, timestamp, action, updatedBy, "3.2.1"};
    }

    // The device's now in seconds, `offsetS` later, as the backend writes it.
    std::string secondsFromNow(int64_t offsetS) const { return std::to_string(clock->wallMs() / 1000 + offsetS); }

    std::optional<bool> memoryStatus(const std::string& id) const
    {
        const auto services = facade->getServices();
        if (!services) return std::nullopt;
        for (const auto& service : *services) {
            if (service.id == id) return service.consent.status;
        }
        return std::nullopt;
    }

    // (controllerId, referrerControllerId) of every SESSION_RESTORED row saved.
    std::vector<std::pair<std::string, std::string>> sessionRestoredRows() const
    {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& body : backend.saveBodies()) {
            const auto document = boost::json::parse(body);
            for (const auto& consent : document.at("variables").at("consents").as_array()) {
                const auto& object = consent.as_object();
                if (object.at("action") != "onSessionRestored") continue;
                rows.emplace_back(std::string(object.at("controllerId").as_string()),
                                  std::string(object.at("referrerControllerId").as_string()));
            }
        }
        return rows;
    }
};

// ---- A decision made now ----

TEST_F(VardenixLatestDecisionTest, ADecisionAfterTheClockWentBackADayTakesEffect)
{
    Vardenix& first = startRun();
    first.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    settleSaves(2);
    const std::string controllerId = *first.getControllerId();
    // The backend also holds one row dated 1e308: it counts at its place,
    // and must not outweigh what the user decides from now on.
    backend.setConsentsHistory(controllerId, {row(MARKETING_SERVICE, true, "1e308", "onAcceptAllServices")});

    clock->setWallMs(clock->wallMs() - DAY_MS);
    Vardenix& later = startRun();
    const double now = static_cast<double>(clock->wallMs()) / 1000.0;
    const auto restored = storedService(MARKETING_SERVICE);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->history.back().timestamp, 1e308) << "a row's time decides nothing";
    events.clear();
    later.denyAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});

    EXPECT_EQ(memoryStatus(MARKETING_SERVICE), false);
    const auto onDevice = storedService(MARKETING_SERVICE);
    ASSERT_TRUE(onDevice.has_value());
    EXPECT_FALSE(onDevice->status);
    EXPECT_EQ(onDevice->history.back().action, CONSENT_ACTION::DENY_ALL_SERVICES);
    EXPECT_EQ(onDevice->history.back().timestamp, now);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(eventStatus(events[0], nameOf(MARKETING_SERVICE)), false);
    settleSaves(3);
    EXPECT_NE(backend.saveBodies().back().find("onDenyAllServices"), std::string::npos);
}

TEST_F(VardenixLatestDecisionTest, EssentialServicesStayConsentedAfterTheClockWentBack)
{
    Vardenix& first = startRun();
    first.denyAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    settleSaves(2);
    ASSERT_FALSE(storedService(FUNCTIONAL_SERVICE)->status);

    fixtures.editGdpr([](auto& document) {
        for (auto& category : document["categories"].as_array()) {
            if (category.at("categorySlug") == "functional") category.as_object()["isEssential"] = true;
        }
    });
    clock->setWallMs(clock->wallMs() - DAY_MS);
    startRun();

    EXPECT_EQ(memoryStatus(FUNCTIONAL_SERVICE), true);
    EXPECT_TRUE(storedService(FUNCTIONAL_SERVICE)->status);
    EXPECT_EQ(storedService(FUNCTIONAL_SERVICE)->history.back().action, CONSENT_ACTION::ESSENTIAL_CHANGE);
    EXPECT_FALSE(storedService(MARKETING_SERVICE)->status);
}

// ---- Restores of the same user ----

// The deny is still buffered (the backend is down), while the backend holds
// an accept stamped later: an older decision that arrived late.
TEST_F(VardenixLatestDecisionTest, ABufferedDecisionOutweighsEveryBackendRow)
{
    Vardenix& first = startRun();
    settleSaves(1);
    const std::string controllerId = *first.getControllerId();
    backend.failAllSaves(503);
    clock->setWallMs(clock->wallMs() + 10'000);
    first.denyAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    settleSaves(2);
    ASSERT_TRUE(queue.runUntil([&] { return !device().getConsentBuffer().empty(); }, ANSWER_TIMEOUT_MS));
    backend.setConsentsHistory(controllerId, {row(MARKETING_SERVICE, true, secondsFromNow(30), "onAcceptAllServices")});

    const auto started = start();
    ASSERT_EQ(started.successes, 1) << started.message;
    EXPECT_EQ(memoryStatus(MARKETING_SERVICE), false);
    EXPECT_FALSE(storedService(MARKETING_SERVICE)->status);
    EXPECT_EQ(storedService(MARKETING_SERVICE)->history.back().action, CONSENT_ACTION::DENY_ALL_SERVICES);
    EXPECT_EQ(stored("vx_user_interaction"), "true");
    EXPECT_EQ(started.value->initialLayer, INITIAL_VIEW::NONE) << "the user decided; not asked again";
    backend.stopFailingSaves();
}

TEST_F(VardenixLatestDecisionTest, AUserWhoActedIsNotAskedAgainWhenTheBackendKnowsOnlyImplicitRows)
{
    Vardenix& first = startRun();
    first.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    settleSaves(2);
    backend.setConsentsHistory(*first.getControllerId(),
                               {row(MARKETING_SERVICE, false, secondsFromNow(-100), "onInitialPageLoad", "implicit")});

    const auto started = start();
    ASSERT_EQ(started.successes, 1) << started.message;
    EXPECT_EQ(stored("vx_user_interaction"), "true");
    EXPECT_EQ(started.value->initialLayer, INITIAL_VIEW::NONE);
    EXPECT_EQ(memoryStatus(MARKETING_SERVICE), true);
}

// The backend stamps rows with their arrival time, here a minute after the
// device's clock; with that history every start restores. The rows are the
// backend's copies of the device's own decisions: each decision stays one
// entry, and nothing grows.
TEST_F(VardenixLatestDecisionTest, RepeatedStartsLeaveTheStoredStateAsItIs)
{
    const auto realNow =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    clock->setWallMs(realNow - 60'000);
    backend.rememberSaves();
    Vardenix& first = startRun();
    settleSaves(1);
    clock->setWallMs(clock->wallMs() + 1);
    first.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    settleSaves(2);

    startRun();
    const auto afterSecond = stored("vx_settings");
    EXPECT_EQ(storedService(MARKETING_SERVICE)->history.size(), 2u) << "the first run and the acceptance, once each";
    startRun();
    startRun();
    EXPECT_EQ(stored("vx_settings"), afterSecond);

    for (const auto& service : device().fetchSettings().services) {
        std::set<std::tuple<double, CONSENT_ACTION, bool>> seen;
        for (const auto& entry : service.history) {
            EXPECT_TRUE(seen.emplace(entry.timestamp, entry.action, entry.status).second)
                << service.id << " holds one decision twice";
        }
    }
    EXPECT_EQ(memoryStatus(MARKETING_SERVICE), true);
}

// ---- Restores of another user ----

TEST_F(VardenixLatestDecisionTest, RestoringAnotherUserNamesTheDevicesPreviousUserAsReferrer)
{
    UserOptions options = englishOptions();
    options.controllerId = "option-user";
    Vardenix& vardenix = startRun(options);
    vardenix.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    backend.setConsentsHistory("other-user", {row(FUNCTIONAL_SERVICE, false, secondsFromNow(60), "onUpdateServices")});

    ASSERT_EQ(restore(vardenix, "other-user").successes, 1);
    settleSaves(3);
    EXPECT_EQ(sessionRestoredRows(), (std::vector<std::pair<std::string, std::string>>{{"other-user", "option-user"}}));
    EXPECT_FALSE(storedService(MARKETING_SERVICE)->status) << "another user's state is not taken over";
}

// A user signs in after deciding anonymously, in a later run: the device's
// decisions become the account's, later than every row it had. Once signed in, the id is the host's, and a
// restore of yet another user starts clean.
TEST_F(VardenixLatestDecisionTest, SigningInKeepsTheAnonymousDecisionsAcrossRuns)
{
    Vardenix& first = startRun();
    first.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    settleSaves(2);
    const std::string anonymous = *first.getControllerId();

    Vardenix& second = startRun();
    backend.setConsentsHistory("signed-in", {row(FUNCTIONAL_SERVICE, false, secondsFromNow(60), "onUpdateServices")});
    ASSERT_EQ(restore(second, "signed-in").successes, 1);
    EXPECT_EQ(device().getControllerId(), "signed-in");
    EXPECT_EQ(second.getControllerId(), "signed-in");
    EXPECT_EQ(memoryStatus(MARKETING_SERVICE), true) << "the anonymous decision is kept";
    EXPECT_TRUE(storedService(MARKETING_SERVICE)->status);
    EXPECT_TRUE(storedService(FUNCTIONAL_SERVICE)->status)
        << "the decision brought into the account is sent after the restore, so it is the account's latest";
    EXPECT_EQ(stored("vx_user_interaction"), "true");
    settleSaves(3);
    EXPECT_EQ(sessionRestoredRows(), (std::vector<std::pair<std::string, std::string>>{{"signed-in", anonymous}}));

    Vardenix& third = startRun();
    EXPECT_EQ(third.getControllerId(), "signed-in");
    EXPECT_TRUE(storedService(MARKETING_SERVICE)->status);
    ASSERT_EQ(restore(third, "third-user").successes, 1);
    EXPECT_EQ(device().getControllerId(), "third-user");
    EXPECT_FALSE(storedService(MARKETING_SERVICE)->status) << "the signed-in user's state is not handed on";
}

// The host names a user at start-up on a device whose earlier session was
// anonymous (kept and merged) or another named user's (wiped).
TEST_F(VardenixLatestDecisionTest, AUserNamedAtStartUpTakesOverOnlyAnAnonymousSession)
{
    struct Case {
        const char* name;
        // The controller id of the first run's options; null: anonymous.
        const char* firstUser;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"anonymous before", nullptr, true},
        {"another named user before", "user-a", false},
        {"the same user before", "user-b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::vardenix::testing::TempDir folder;
        context = backend.makeContext(folder, &queue);

        UserOptions firstOptions = englishOptions();
        if (c.firstUser) firstOptions.controllerId = c.firstUser;
        Vardenix& first = startRun(firstOptions);
        first.acceptAllServices(
            CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
        ASSERT_TRUE(storedService(MARKETING_SERVICE)->status);

        UserOptions secondOptions = englishOptions();
        secondOptions.controllerId = "user-b";
        const auto started = start(secondOptions);
        ASSERT_EQ(started.successes, 1) << started.message;
        EXPECT_EQ(device().getControllerId(), "user-b");
        EXPECT_EQ(memoryStatus(MARKETING_SERVICE), c.kept);
        EXPECT_EQ(storedService(MARKETING_SERVICE)->status, c.kept);
        EXPECT_EQ(stored("vx_user_interaction").has_value(), c.kept);
        facade.reset();
        queue.runFor(100);
    }
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
