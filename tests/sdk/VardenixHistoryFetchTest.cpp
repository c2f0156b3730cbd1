// Start-up when the backend's consents history cannot be had.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/api/Errors.h"
#include "services/dataFacade/ConsentEnums.h"
#include "tests/sdk/VardenixFixture.h"

namespace vardenix::sdk::facadetest {
namespace {

using services::dataFacade::CONSENT_TYPE;
using ::vardenix::testing::CapturedConsole;
using ::vardenix::testing::ScriptedAnswer;

constexpr const char* FETCH_FAILED = services::api::Errors::FETCH_USER_CONSENTS;
constexpr const char* GOES_ON = "The start goes on with the consents kept on this device.";

class VardenixHistoryFetchTest : public VardenixFixture {
protected:
    static UserOptions signedIn(const std::string& controllerId)
    {
        UserOptions options = englishOptions();
        options.controllerId = controllerId;
        return options;
    }

    // A run on this device that ends with the user refusing every optional
    // service.
    void denyingRun(const std::optional<UserOptions>& options)
    {
        const std::size_t sent = backend.saveRequests().size();
        Vardenix& vardenix = startRun(options);
        Outcome<bool> decided;
        vardenix.denyAllServices(
            CONSENT_TYPE::EXPLICIT, [&] { ++decided.successes; }, [&](const VXError&) { ++decided.failures; });
        ASSERT_EQ(decided.successes, 1);
        settleSaves(sent + 2);
    }
};

// The history fails (an error, an answer that cannot be read, a dropped
// connection). A later start of a device that keeps this controller id's
// state goes on with it, printing one line; a first start, or a device that
// keeps no state of this id (another user's, wiped; an anonymous session's,
// which the history would merge into), fails as before.
TEST_F(VardenixHistoryFetchTest, AFailedHistoryStopsOnlyAStartThatHasNoStateOfItsOwn)
{
    struct Case {
        const char* name;
        // The device's earlier run: none, or its options.
        std::optional<std::optional<UserOptions>> earlierRun;
        // The options of the start whose history fails.
        std::optional<UserOptions> options;
        ScriptedAnswer history;
        bool goesOn;
    };
    const ScriptedAnswer serverError{.status = 500};
    const ScriptedAnswer unreadable{.status = 200, .body = "[{\"not\": \"a history row\""};
    const ScriptedAnswer dropped{.status = 200, .body = std::string(64, ' '), .stallAfterBytes = 8};
    const std::vector<Case> cases = {
        {"LaterStartServerError", englishOptions(), englishOptions(), serverError, true},
        {"LaterStartUnreadableAnswer", englishOptions(), englishOptions(), unreadable, true},
        {"LaterStartDroppedConnection", englishOptions(), englishOptions(), dropped, true},
        {"LaterStartOfANamedUser", signedIn("user-a"), signedIn("user-a"), serverError, true},
        {"FirstStartOfANamedUser", std::nullopt, signedIn("user-a"), serverError, false},
        {"DeviceKeepsAnotherNamedUser", signedIn("user-a"), signedIn("user-b"), serverError, false},
        {"DeviceKeepsAnAnonymousSession", englishOptions(), signedIn("user-b"), serverError, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        facade.reset();
        ASSERT_TRUE(device().clear());
        ASSERT_TRUE(device().clearStorageByKey("vx_host_controller_id"));
        backend.server().route("GET", "/consentsHistory", [](const ::vardenix::testing::RecordedRequest&) {
            return ScriptedAnswer{.body = "[]"};
        });
        if (row.earlierRun) denyingRun(*row.earlierRun);
        const std::string kept = device().getControllerId();
        backend.server().answer("GET", "/consentsHistory", row.history);

        CapturedConsole console;
        Vardenix& vardenix = create(GDPR_SETTINGS_ID, row.options);
        const auto started = initialize(vardenix);

        if (row.goesOn) {
            ASSERT_EQ(started.successes, 1) << started.message;
            EXPECT_EQ(console.lines(),
                      std::vector<std::string>{std::string("Vardenix: ") + FETCH_FAILED + " " + GOES_ON});
            // The user's refusal stands, and the user is not asked again.
            EXPECT_EQ(started.value->initialLayer, INITIAL_VIEW::NONE);
            EXPECT_FALSE(storedService(MARKETING_SERVICE)->status);
            EXPECT_EQ(vardenix.getControllerId(), kept);
            EXPECT_EQ(device().getControllerId(), kept);
        } else {
            EXPECT_EQ(started.failures, 1);
            EXPECT_EQ(started.message, FETCH_FAILED);
            EXPECT_FALSE(console.contains(GOES_ON));
            EXPECT_FALSE(vardenix.getServices().has_value());
        }
    }
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
