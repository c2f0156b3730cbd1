#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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
        settleSaves(backend.saveRequests().size() + 1);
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

}  // namespace
}  // namespace vardenix::sdk::facadetest
