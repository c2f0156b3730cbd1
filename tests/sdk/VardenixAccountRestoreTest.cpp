#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "services/api/UserConsentResponse.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "tests/sdk/VardenixFixture.h"

// A user signs in on a device (a restore after a reset, or a start with the
// host's controller id) whose anonymous session may hold nothing, only its
// first run, or a decision of the user's own. Here the backend keeps no
// rows of the anonymous session: its decision reached the backend after
// that session's history was read, after every row of the account, so it
// is brought into the account at sign-in and sent after the account's
// history, whatever the times the rows carry say. The first run's implicit
// record never weighs against a decision: neither the device's nor the
// account's (the account started once on another device without deciding).

namespace vardenix::sdk::facadetest {
namespace {

using services::api::UserConsentResponse;
using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;

constexpr int64_t MINUTE_S = 60;
constexpr int64_t HOUR_S = 60 * MINUTE_S;
constexpr int64_t DAY_S = 24 * HOUR_S;
constexpr const char* ACCOUNT = "account-user";

enum class Device { None, ImplicitOnly, DecidedBeforeAccount, DecidedAfterAccount };
enum class Account { Deny, Accept, None, FirstRunOnly };
enum class Entry { ResetThenRestore, InitializeWithHostId };

struct Case {
    Device device;
    Account account;
    Entry entry;
};

std::string nameOf(const Case& c)
{
    static const char* devices[] = {"NoDeviceState", "ImplicitOnly", "DecidedBeforeAccount", "DecidedAfterAccount"};
    static const char* accounts[] = {"AccountDenied", "AccountAccepted", "NoAccountHistory", "AccountFirstRunOnly"};
    return std::string(devices[static_cast<int>(c.device)]) + "_" + accounts[static_cast<int>(c.account)] + "_" +
           (c.entry == Entry::ResetThenRestore ? "ResetThenRestore" : "InitializeWithHostId");
}

class VardenixAccountRestoreTest : public VardenixFixture, public ::testing::WithParamInterface<Case> {
protected:
    // The device's wall time in whole seconds.
    int64_t nowS() const { return clock->wallMs() / 1000; }

    // The account's history as a backend answers it, newest first: the
    // account's own first run a month ago, then its decision at `decidedS`
    // on both services the test reads. FirstRunOnly: only the first run of
    // another device at `decidedS`, with the publisher's defaults (the
    // hidden services consented).
    void setAccountHistory(Account account, int64_t decidedS)
    {
        if (account == Account::None) return;
        if (account == Account::FirstRunOnly) {
            const std::string at = std::to_string(decidedS) + ".5";
            std::vector<UserConsentResponse> rows;
            for (const char* id : {MARKETING_SERVICE, FUNCTIONAL_SERVICE, HIDDEN_TECH_SERVICE, NONE_CATEGORY_SERVICE}) {
                rows.push_back(UserConsentResponse{std::string("f-") + id, firstRunStatus(id), id, at,
                                                   "onInitialPageLoad", "implicit", "3.2.1"});
            }
            backend.setConsentsHistory(ACCOUNT, rows);
            return;
        }
        const bool status = account == Account::Accept;
        const char* action = status ? "onAcceptAllServices" : "onDenyAllServices";
        const std::string decided = std::to_string(decidedS) + ".25";
        const std::string firstRun = std::to_string(decidedS - 30 * DAY_S);
        backend.setConsentsHistory(
            ACCOUNT, {
                         UserConsentResponse{"c-1", status, MARKETING_SERVICE, decided, action, "explicit", "3.2.1"},
                         UserConsentResponse{"c-2", status, FUNCTIONAL_SERVICE, decided, action, "explicit", "3.2.1"},
                         UserConsentResponse{"c-3", false, MARKETING_SERVICE, firstRun, "onInitialPageLoad", "implicit",
                                             "3.2.1"},
                         UserConsentResponse{"c-4", false, FUNCTIONAL_SERVICE, firstRun, "onInitialPageLoad",
                                             "implicit", "3.2.1"},
                     });
    }

    // The status a first run records: the hidden services are consented,
    // the others refused.
    static bool firstRunStatus(const std::string& id)
    {
        return id == HIDDEN_TECH_SERVICE || id == NONE_CATEGORY_SERVICE;
    }

    Outcome<bool> decide(Vardenix& vardenix, bool acceptAll)
    {
        auto outcome = std::make_shared<Outcome<bool>>();
        auto done = [outcome] { ++outcome->successes; };
        auto failed = [outcome](const VXError& error) {
            ++outcome->failures;
            outcome->message = error.message;
        };
        if (acceptAll) {
            vardenix.acceptAllServices(CONSENT_TYPE::EXPLICIT, done, failed);
        } else {
            vardenix.denyAllServices(CONSENT_TYPE::EXPLICIT, done, failed);
        }
        EXPECT_TRUE(queue.runUntil([&] { return outcome->calls() > 0; }, ANSWER_TIMEOUT_MS));
        return *outcome;
    }

    // Runs the queue until every buffered save has reached the backend.
    bool deliverAll()
    {
        return queue.runUntil(
            [&] { return services::deviceStorage::readConsentBuffer(device().getConsentBuffer()).empty(); },
            ANSWER_TIMEOUT_MS);
    }

    // The place among the saves of the last one that sent a row of
    // `action` under `controllerId`.
    std::optional<std::size_t> lastSave(const std::string& controllerId, const std::string& action) const
    {
        std::optional<std::size_t> found;
        const auto bodies = backend.saveBodies();
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const auto document = boost::json::parse(bodies[i]);
            for (const auto& consent : document.at("variables").at("consents").as_array()) {
                const auto& object = consent.as_object();
                if (object.at("controllerId") == controllerId.c_str() && object.at("action") == action.c_str())
                    found = i;
            }
        }
        return found;
    }

    // The marketing service's status in the last SESSION_RESTORED save.
    std::optional<bool> sessionRestoredStatus() const
    {
        std::optional<bool> status;
        for (const auto& body : backend.saveBodies()) {
            const auto document = boost::json::parse(body);
            for (const auto& consent : document.at("variables").at("consents").as_array()) {
                const auto& object = consent.as_object();
                if (object.at("action") != "onSessionRestored") continue;
                if (object.at("consentTemplateId") != MARKETING_SERVICE) continue;
                status = object.at("consentStatus") == "1";
            }
        }
        return status;
    }
};

TEST_P(VardenixAccountRestoreTest, TheAccountsDecisionsAreNeverOverturnedByTheFirstRun)
{
    const Case& c = GetParam();
    const int64_t firstRunS = nowS();
    // The device's own decision: the opposite of the account's, so that the
    // winner shows; a refusal when the account has none.
    const bool deviceAccepts = c.account == Account::Deny;
    const int64_t deviceDecisionS = firstRunS + MINUTE_S;

    // The account decided a day before the device's first run, unless the
    // device's decision is to be the older one.
    const int64_t accountDecidedS =
        c.device == Device::DecidedBeforeAccount ? deviceDecisionS + HOUR_S : firstRunS - DAY_S;
    setAccountHistory(c.account, accountDecidedS);

    if (c.device != Device::None) {
        Vardenix& anonymous = startRun();
        if (c.entry == Entry::ResetThenRestore) {
            const auto reset =
                await([&](auto callback, auto onFailure) { anonymous.resetUserSession(callback, onFailure); });
            ASSERT_EQ(reset.successes, 1) << reset.message;
        }
        if (c.device == Device::DecidedBeforeAccount || c.device == Device::DecidedAfterAccount) {
            clock->advance(MINUTE_S * 1000);
            const auto decided = decide(anonymous, deviceAccepts);
            ASSERT_EQ(decided.successes, 1) << decided.message;
        }
        ASSERT_TRUE(deliverAll());
    }
    // The sign-in, a day after everything above: every row is in the past.
    clock->advance(DAY_S * 1000);
    const int64_t signInS = nowS();

    Outcome<InitialUIValues> signedIn;
    bool marketingStatus = false;
    if (c.entry == Entry::ResetThenRestore) {
        signedIn =
            await([&](auto callback, auto onFailure) { facade->restoreUserSession(ACCOUNT, callback, onFailure); });
    } else {
        UserOptions options = englishOptions();
        options.controllerId = ACCOUNT;
        Vardenix& vardenix = create(GDPR_SETTINGS_ID, options);
        signedIn = initialize(vardenix);
    }
    ASSERT_EQ(signedIn.successes, 1) << signedIn.message;

    // Who decided last, and when.
    const bool deviceDecided = c.device == Device::DecidedBeforeAccount || c.device == Device::DecidedAfterAccount;
    const bool accountDecided = c.account == Account::Deny || c.account == Account::Accept;
    const bool accountWins = accountDecided && !deviceDecided;
    std::vector<const char*> ids = {MARKETING_SERVICE, FUNCTIONAL_SERVICE};
    // The account's first run names the hidden services too.
    if (c.account == Account::FirstRunOnly) ids.insert(ids.end(), {HIDDEN_TECH_SERVICE, NONE_CATEGORY_SERVICE});
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        bool expectedStatus = false;
        CONSENT_ACTION expectedAction = CONSENT_ACTION::INITIAL_PAGE_LOAD;
        double expectedTime = 0;
        if (accountWins) {
            expectedStatus = c.account == Account::Accept;
            expectedAction = expectedStatus ? CONSENT_ACTION::ACCEPT_ALL_SERVICES : CONSENT_ACTION::DENY_ALL_SERVICES;
            expectedTime = static_cast<double>(accountDecidedS) + 0.25;
        } else if (deviceDecided) {
            // The user's word, whatever implicit rows came after it.
            expectedStatus = deviceAccepts;
            expectedAction = deviceAccepts ? CONSENT_ACTION::ACCEPT_ALL_SERVICES : CONSENT_ACTION::DENY_ALL_SERVICES;
            expectedTime = static_cast<double>(deviceDecisionS);
        } else if (c.account == Account::FirstRunOnly) {
            // Nobody decided: the account's first run.
            expectedStatus = firstRunStatus(id);
            expectedTime = static_cast<double>(accountDecidedS) + 0.5;
        } else {
            // Nobody decided: the first run's implicit record, the device's own
            // when it had one, else the one this start made.
            expectedTime = static_cast<double>(c.device == Device::None ? signInS : firstRunS);
        }

        const auto kept = storedService(id);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->status, expectedStatus);
        ASSERT_FALSE(kept->history.empty());
        EXPECT_EQ(kept->history.back().action, expectedAction);
        EXPECT_DOUBLE_EQ(kept->history.back().timestamp, expectedTime);
        if (c.account != Account::None) {
            // The device's first run is no part of the account's history
            // (the account's own first run is, at its half second).
            for (const auto& entry : kept->history) {
                EXPECT_FALSE(entry.action == CONSENT_ACTION::INITIAL_PAGE_LOAD &&
                             entry.timestamp >= static_cast<double>(firstRunS) &&
                             entry.timestamp != static_cast<double>(accountDecidedS) + 0.5)
                    << "the device's first-run record at " << entry.timestamp;
            }
        }
        const auto loaded = facade->getServices();
        ASSERT_TRUE(loaded.has_value());
        for (const auto& service : *loaded) {
            if (service.id == id) {
                EXPECT_EQ(service.consent.status, expectedStatus);
            }
        }
        if (id == std::string(MARKETING_SERVICE)) marketingStatus = expectedStatus;
    }
    const bool acted = accountDecided || deviceDecided;
    EXPECT_EQ(stored("vx_user_interaction") == "true", acted);
    EXPECT_EQ(signedIn.value->initialLayer, acted ? INITIAL_VIEW::NONE : INITIAL_VIEW::FIRST_LAYER);
    EXPECT_EQ(device().getControllerId(), ACCOUNT);

    // The restored session reported to the backend carries the same state.
    if (c.account != Account::None) {
        // The save goes out on its own time: wait for it rather than a fixed while.
        EXPECT_TRUE(queue.runUntil([&] { return sessionRestoredStatus().has_value(); }, ANSWER_TIMEOUT_MS));
        EXPECT_EQ(sessionRestoredStatus(), marketingStatus);
    }
    // The device's decision is the account's now: sent under its id, after
    // the record of the restored session, so that every device of the
    // account places it after the account's own decisions.
    if (deviceDecided) {
        const std::string action = deviceAccepts ? "onAcceptAllServices" : "onDenyAllServices";
        EXPECT_TRUE(queue.runUntil([&] { return lastSave(ACCOUNT, action).has_value(); }, ANSWER_TIMEOUT_MS));
        if (c.account != Account::None) {
            EXPECT_GT(lastSave(ACCOUNT, action), lastSave(ACCOUNT, "onSessionRestored"));
        }
    }
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const Device device :
         {Device::None, Device::ImplicitOnly, Device::DecidedBeforeAccount, Device::DecidedAfterAccount}) {
        for (const Account account : {Account::Deny, Account::Accept, Account::None, Account::FirstRunOnly}) {
            cases.push_back(Case{device, account, Entry::InitializeWithHostId});
            // A restore needs a session to restore into.
            if (device != Device::None) cases.push_back(Case{device, account, Entry::ResetThenRestore});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SignIn, VardenixAccountRestoreTest, ::testing::ValuesIn(allCases()),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
}  // namespace vardenix::sdk::facadetest
