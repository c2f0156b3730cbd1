#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "services/dataFacade/ConsentEnums.h"
#include "tests/sdk/VardenixFixture.h"

// A sign-in whose restore fails leaves the device exactly as it was: the
// controller id in effect, the stored record, the consent buffer, the
// user-interaction flag and the id the host named. A retry then behaves as
// a first try.

namespace vardenix::sdk::facadetest {
namespace {

using services::dataFacade::CONSENT_TYPE;

constexpr const char* ACCOUNT = "account-user";

class VardenixRestoreFailureTest : public VardenixFixture {
protected:
    struct Snapshot {
        std::optional<std::string> controllerId;
        std::optional<std::string> settings;
        std::optional<std::string> interaction;
        std::string buffer;
        std::optional<std::string> hostId;
        bool operator==(const Snapshot&) const = default;
    };

    Snapshot snapshot() const
    {
        return Snapshot{facade->getControllerId(), stored("vx_settings"), stored("vx_user_interaction"),
                        device().getConsentBuffer(), stored("vx_host_controller_id")};
    }

    // Until the consent buffer is empty: every save delivered and answered.
    void deliverAll()
    {
        ASSERT_TRUE(queue.runUntil([&] { return device().getConsentBuffer() == "{}"; }, ANSWER_TIMEOUT_MS));
    }

    Outcome<InitialUIValues> restore(const std::string& controllerId)
    {
        return await(
            [&](auto callback, auto onFailure) { facade->restoreUserSession(controllerId, callback, onFailure); });
    }
};

TEST_F(VardenixRestoreFailureTest, AFailedSignInChangesNothingAndARetryIsAFirstTry)
{
    struct Case {
        const char* name;
        // The user the host named at start-up; null: an anonymous session.
        const char* namedBefore;
        // The account the retry signs in to: the failed one, or another.
        const char* retryAccount;
        // Whether the device's decision is the signed-in user's after the retry.
        bool kept;
    };
    const std::vector<Case> cases = {
        {"an anonymous session's refusal", nullptr, ACCOUNT, true},
        {"an anonymous session's refusal, then another account", nullptr, "account-other", true},
        {"another named user's refusal", "user-before", ACCOUNT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::vardenix::testing::TempDir folder;
        context = backend.makeContext(folder, &queue);
        UserOptions options = englishOptions();
        if (c.namedBefore) options.controllerId = c.namedBefore;
        Vardenix& vardenix = startRun(options);
        vardenix.denyAllServices(
            CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
        deliverAll();
        ASSERT_EQ(storedService(MARKETING_SERVICE)->status, false);
        const Snapshot before = snapshot();

        backend.setConsentsHistoryBody(ACCOUNT, "not a history");
        const auto failed = restore(ACCOUNT);
        EXPECT_EQ(failed.failures, 1);
        EXPECT_EQ(failed.message, "Something went wrong while fetching the user's consents.");
        EXPECT_EQ(snapshot(), before);

        backend.setConsentsHistory(c.retryAccount, {});
        const auto retried = restore(c.retryAccount);
        ASSERT_EQ(retried.successes, 1) << retried.message;
        EXPECT_EQ(facade->getControllerId(), c.retryAccount);
        EXPECT_EQ(device().getControllerId(), c.retryAccount);
        EXPECT_EQ(stored("vx_host_controller_id"), c.retryAccount);
        const auto marketing = storedService(MARKETING_SERVICE);
        ASSERT_TRUE(marketing.has_value());
        if (c.kept) {
            EXPECT_FALSE(marketing->status);
        }
        const bool holdsTheRefusal = std::any_of(
            marketing->history.begin(), marketing->history.end(),
            [](const auto& entry) { return entry.action == services::dataFacade::CONSENT_ACTION::DENY_ALL_SERVICES; });
        EXPECT_EQ(holdsTheRefusal, c.kept);
        facade.reset();
        queue.runFor(100);
    }
}

// A sign-in switches whole or not at all. Each step after the account's
// history has arrived failing (the history of the signed-out session this
// device brings, the user's region the account's settings ask for) leaves
// memory, the store (as the next start reads it) and the backend on the
// session in effect; a retry once the step answers switches.
TEST_F(VardenixRestoreFailureTest, ASignInWhoseLaterStepFailsSwitchesNothing)
{
    backend.rememberSaves();
    struct Case {
        const char* name;
        // Makes the step fail for the next try only.
        std::function<void(const std::string& signedOut)> breakStep;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"the signed-out session's history",
         [this](const std::string& signedOut) {
             backend.answerHistoryOnce(signedOut, ::vardenix::testing::ScriptedAnswer{.status = 500});
         },
         "Something went wrong while fetching the user's consents."},
        {"the region",
         [this](const std::string&) {
             fixtures.editGdpr([](auto& document) { document["displayOnlyForEU"] = true; });
             backend.setLocationAnswer(::vardenix::testing::ScriptedAnswer{.status = 500});
         },
         "Something went wrong while fetching the user's country."},
    };
    // The rows saved under `controllerId`.
    const auto rowsOf = [this](const std::string& controllerId) {
        std::size_t count = 0;
        for (const auto& body : backend.saveBodies()) {
            const auto document = boost::json::parse(body);
            for (const auto& row : document.at("variables").at("consents").as_array()) {
                if (row.as_object().at("controllerId") == controllerId.c_str()) ++count;
            }
        }
        return count;
    };
    for (const bool withIds : {true, false}) {
        backend.answerSavesWithoutIds(!withIds);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withIds ? "" : ", saves answered without ids"));
            ::vardenix::testing::TempDir folder;
            context = backend.makeContext(folder, &queue);
            const std::string account = std::string(ACCOUNT) + "-later-" + c.name + (withIds ? "" : "-no-ids");
            Vardenix& vardenix = startRun();
            const std::string signedOut = *vardenix.getControllerId();
            vardenix.denyAllServices(
                CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
            deliverAll();
            const Snapshot before = snapshot();

            c.breakStep(signedOut);
            const auto failed = restore(account);
            EXPECT_EQ(failed.failures, 1);
            EXPECT_EQ(failed.message, c.message);
            deliverAll();
            EXPECT_EQ(snapshot(), before) << "in memory and in the store";
            EXPECT_EQ(rowsOf(account), 0u) << "at the backend";
            backend.setLocationAnswer(std::nullopt);
            {
                Vardenix& later = startRun();
                EXPECT_EQ(later.getControllerId(), signedOut) << "after a restart";
                EXPECT_EQ(device().getControllerId(), signedOut);
            }

            const auto retried = restore(account);
            ASSERT_EQ(retried.successes, 1) << retried.message;
            deliverAll();
            EXPECT_EQ(facade->getControllerId(), account);
            EXPECT_EQ(device().getControllerId(), account);
            EXPECT_GT(rowsOf(account), 0u);
            EXPECT_EQ(storedService(MARKETING_SERVICE)->status, false);
            fixtures.editGdpr([](auto& document) { document["displayOnlyForEU"] = false; });
            facade.reset();
            queue.runFor(100);
        }
    }
    backend.answerSavesWithoutIds(false);
}

// A decision made while a sign-in is pending belongs to the session in
// effect. When the sign-in then fails, memory, the store (read by the next
// start) and the backend agree on it, and the device has not joined the
// account.
TEST_F(VardenixRestoreFailureTest, ADecisionWhileTheSignInIsInFlightStaysWithItsSessionWhenTheSignInFails)
{
    backend.rememberSaves();
    struct Case {
        const char* name;
        // Made once the history was asked for, else as soon as the sign-in
        // began (while the settings load).
        bool onceTheHistoryIsAsked;
        bool withIds;
    };
    const std::vector<Case> cases = {
        {"a refusal while the settings load", false, true},
        {"a refusal while the history is asked for", true, true},
        {"a refusal while the settings load, saves answered without ids", false, false},
        {"a refusal while the history is asked for, saves answered without ids", true, false},
    };
    // The saves of `controllerId`'s rows with `action`.
    const auto rowsOf = [this](const std::string& controllerId, const std::string& action) {
        std::size_t count = 0;
        for (const auto& body : backend.saveBodies()) {
            const auto document = boost::json::parse(body);
            for (const auto& row : document.at("variables").at("consents").as_array()) {
                const auto& object = row.as_object();
                if (object.at("controllerId") == controllerId.c_str() &&
                    (action.empty() || object.at("action") == action.c_str())) {
                    ++count;
                }
            }
        }
        return count;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::vardenix::testing::TempDir folder;
        context = backend.makeContext(folder, &queue);
        backend.answerSavesWithoutIds(!c.withIds);
        const std::string account = std::string(ACCOUNT) + "-" + std::to_string(&c - cases.data());
        Vardenix& vardenix = startRun();
        const std::string anonymous = *vardenix.getControllerId();
        deliverAll();

        backend.setConsentsHistoryBody(account, "not a history");
        int answers = 0;
        std::string failure;
        vardenix.restoreUserSession(
            account, [&](const InitialUIValues&) { ++answers; },
            [&](const VXError& error) {
                ++answers;
                failure = error.message;
            });
        if (c.onceTheHistoryIsAsked) {
            // The answer waits on the queue behind this check.
            ASSERT_TRUE(queue.runUntil(
                [&] {
                    const auto asked = backend.requestedControllerIds();
                    return std::find(asked.begin(), asked.end(), account) != asked.end();
                },
                ANSWER_TIMEOUT_MS));
            ASSERT_EQ(answers, 0);
        }
        vardenix.denyAllServices(
            CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
        ASSERT_TRUE(queue.runUntil([&] { return answers > 0; }, ANSWER_TIMEOUT_MS));
        EXPECT_EQ(failure, "Something went wrong while fetching the user's consents.");
        deliverAll();

        // In memory: the session the decision was made in, with it.
        EXPECT_EQ(vardenix.getControllerId(), anonymous);
        const auto loaded = vardenix.getServices();
        ASSERT_TRUE(loaded.has_value());
        for (const auto& service : *loaded) {
            if (service.id == MARKETING_SERVICE) {
                EXPECT_FALSE(service.consent.status) << "in memory";
            }
        }
        // At the backend: under that session, none of it under the account.
        EXPECT_EQ(rowsOf(account, ""), 0u);
        EXPECT_GT(rowsOf(anonymous, "onDenyAllServices"), 0u);
        // In the store, as the next start reads it.
        Vardenix& later = startRun();
        EXPECT_EQ(later.getControllerId(), anonymous);
        EXPECT_EQ(device().getControllerId(), anonymous);
        EXPECT_FALSE(stored("vx_host_controller_id").has_value());
        const auto marketing = storedService(MARKETING_SERVICE);
        ASSERT_TRUE(marketing.has_value());
        EXPECT_FALSE(marketing->status) << "in the store";
        ASSERT_FALSE(marketing->history.empty());
        EXPECT_EQ(marketing->history.back().action, services::dataFacade::CONSENT_ACTION::DENY_ALL_SERVICES);
        const auto restarted = later.getServices();
        ASSERT_TRUE(restarted.has_value());
        for (const auto& service : *restarted) {
            if (service.id == MARKETING_SERVICE) {
                EXPECT_FALSE(service.consent.status) << "after a restart";
            }
        }
        facade.reset();
        queue.runFor(100);
    }
    backend.answerSavesWithoutIds(false);
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
