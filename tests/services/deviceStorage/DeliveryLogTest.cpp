#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/deviceStorage/DeliveryLog.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::services::deviceStorage {
namespace {

using dataFacade::CONSENT_ACTION;
using dataFacade::CONSENT_TYPE;
using dataFacade::DataTransferObject;

BufferedConsent sent(double timestamp, CONSENT_ACTION action = CONSENT_ACTION::ACCEPT_ALL_SERVICES,
                     const std::string& controllerId = "controller-1")
{
    return BufferedConsent{DataTransferObject{
                               "SDK-1.0.0",
                               {action, CONSENT_TYPE::EXPLICIT},
                               {"settings-1", controllerId, "", "de", "7.0.3"},
                               {{"svc1", "Processor svc1", true, "3.1", "processor-svc1"}},
                               timestamp,
                           },
                           std::nullopt};
}

// The log places records; it keeps a record itself only where a sender may
// have to send it again: the last delivery of each user.
TEST(DeliveryLog, KeepsEveryDeliverysIdsAndTheLastRecordOfEachUser)
{
    DeliveryLog log;
    recordDelivery(log, sent(1.7E9), {"c-1", "c-2"});
    recordDelivery(log, sent(1.6E9, CONSENT_ACTION::DENY_ALL_SERVICES, "controller-2"), {"c-3"});
    BufferedConsent withString = sent(1.7E9 + 1, CONSENT_ACTION::DENY_ALL_SERVICES);
    withString.consentString = "CP-string";
    recordDelivery(log, withString, {"c-4"});

    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].consentIds, (std::vector<std::string>{"c-1"})) << "one id names the save";
    recordDelivery(log, sent(1.5E9, CONSENT_ACTION::ACCEPT_ALL_SERVICES, "controller-3"), {"", "c-9"});
    EXPECT_EQ(log.back().consentIds, (std::vector<std::string>{"c-9"})) << "an empty id names no row";
    log.pop_back();
    EXPECT_EQ(log[0].timestamp, 1.7E9);
    EXPECT_EQ(log[0].action, CONSENT_ACTION::ACCEPT_ALL_SERVICES);
    EXPECT_FALSE(log[0].record) << "overtaken by the user's later delivery";
    EXPECT_TRUE(log[1].record) << "the last of another user";
    EXPECT_EQ(log[2].record, withString.record);
    EXPECT_EQ(log[2].consentString, "CP-string");
    EXPECT_EQ(readDeliveryLog(writeDeliveryLog(log)), log) << "the stored form reads back";

    recordDelivery(log, sent(1.7E9), {"c-5"});
    EXPECT_FALSE(log.back().record) << "delivered again, it is no later decision";
    EXPECT_EQ(log[2].record, withString.record);
}

TEST(DeliveryLog, UnreadableTextIsAnEmptyLogAndABadEntryIsSkipped)
{
    ::vardenix::testing::CapturedConsole console;
    EXPECT_TRUE(readDeliveryLog("").empty());
    EXPECT_TRUE(readDeliveryLog("{\"not\":\"a list\"}").empty());
    DeliveryLog log;
    recordDelivery(log, sent(1.7E9), {"c-1"});
    const std::string good = writeDeliveryLog(log);
    const DeliveryLog read = readDeliveryLog("[" + good.substr(1, good.size() - 2) + R"(,{"consentIds":7},7])");
    EXPECT_EQ(read, log);
    EXPECT_EQ(console.lines().size(), 2u);
}

TEST(DeliveryLog, ARecordDeliveredAgainAfterTheLatestIsFollowedByItAgain)
{
    DeliveryLog log;
    recordDelivery(log, sent(1.7E9), {"c-1"});
    recordDelivery(log, sent(1.7E9 + 5, CONSENT_ACTION::DENY_ALL_SERVICES), {"c-2"});
    const BufferedConsent latest = sent(1.7E9 + 5, CONSENT_ACTION::DENY_ALL_SERVICES);

    EXPECT_EQ(overtakenLatest(log, sent(1.7E9), {}), latest);
    EXPECT_EQ(overtakenLatest(log, sent(1.7E9), {{1.7E9 + 5, latest}}), std::nullopt) << "still buffered";
    EXPECT_EQ(overtakenLatest(log, latest, {}), std::nullopt) << "the latest itself";
    EXPECT_EQ(overtakenLatest(log, sent(1.6E9, CONSENT_ACTION::DENY_ALL_SERVICES), {}), std::nullopt)
        << "a new record dated before it (the clock went back) is no resend";
    EXPECT_EQ(overtakenLatest(log, sent(1.7E9, CONSENT_ACTION::ACCEPT_ALL_SERVICES, "controller-2"), {}), std::nullopt)
        << "another user";
}

// In the TCF variant a decision is followed by the save of its TC string. A
// resent older decision is followed by the user's latest decision, and a
// resent older TC string by the latest TC string: each by the latest record
// of its own kind.
TEST(DeliveryLog, AResentDecisionIsFollowedByTheLatestDecisionNotByATCStringSave)
{
    DeliveryLog log;
    const BufferedConsent accept = sent(1.7E9);
    BufferedConsent olderString = sent(1.7E9 + 1, CONSENT_ACTION::TCF_STRING_CHANGE);
    olderString.consentString = "CP-accepted";
    const BufferedConsent deny = sent(1.7E9 + 5, CONSENT_ACTION::DENY_ALL_SERVICES);
    BufferedConsent latestString = sent(1.7E9 + 6, CONSENT_ACTION::TCF_STRING_CHANGE);
    latestString.consentString = "CP-denied";
    BufferedConsent marker = sent(1.7E9 + 7, CONSENT_ACTION::SESSION_RESTORED);
    recordDelivery(log, accept, {"c-1"});
    recordDelivery(log, olderString, {"c-2"});
    recordDelivery(log, deny, {"c-3"});
    recordDelivery(log, latestString, {"c-4"});
    recordDelivery(log, marker, {});

    EXPECT_EQ(overtakenLatest(log, accept, {}), deny);
    EXPECT_EQ(overtakenLatest(log, olderString, {}), latestString);
    EXPECT_EQ(overtakenLatest(log, deny, {}), std::nullopt) << "the latest decision itself";
    EXPECT_EQ(log.back().consentIds, std::vector<std::string>{}) << "a save answered without ids is delivered";
}

// Several processes of one device make records of one user; two of them can
// share a millisecond and an action. Only the very record delivered before
// is a resend: another one of that time goes out as the new decision it is.
TEST(DeliveryLog, ARecordOfTheSameTimeAndActionIsNoResend)
{
    DeliveryLog log;
    recordDelivery(log, sent(1.7E9), {"c-1"});
    recordDelivery(log, sent(1.7E9 + 5, CONSENT_ACTION::DENY_ALL_SERVICES), {"c-2"});
    BufferedConsent twin = sent(1.7E9);
    twin.record.services[0].status = false;
    BufferedConsent withString = sent(1.7E9);
    withString.consentString = "CP-string";

    EXPECT_EQ(overtakenLatest(log, twin, {}), std::nullopt) << "other services' states";
    EXPECT_EQ(overtakenLatest(log, withString, {}), std::nullopt) << "another consent string";
    recordDelivery(log, twin, {"c-3"});
    EXPECT_TRUE(log.back().record) << "the twin is the user's latest decision now";
}

// A reset ends a session: what placed its records goes with its kept state,
// except for a user whose record still waits to be sent.
TEST(DeliveryLog, AResetForgetsTheSessionsWithNothingLeftToSend)
{
    DeliveryLog log;
    for (int session = 0; session < 120; ++session) {
        recordDelivery(
            log, sent(1.7E9 + session, CONSENT_ACTION::ACCEPT_ALL_SERVICES, "controller-" + std::to_string(session)),
            {"c-" + std::to_string(session)});
    }
    const BufferedConsent waiting = sent(1.8E9, CONSENT_ACTION::DENY_ALL_SERVICES, "controller-7");
    forgetEndedSessions(log, {{waiting.record.timestamp, waiting}});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].controllerId, "controller-7");
    forgetEndedSessions(log, {});
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace vardenix::services::deviceStorage
