/*
 * Calls the five TCF operations on a facade that was created but never initialized, and checks how
 * each one fails. A table pairs every operation with its message, and the loop sends all rows
 * through the same facade. Each row's callbacks are counted in an Outcome that is read straight
 * after the call, before the queue runs, which proves that the answer is synchronous.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/tcf/TCF.h"
#include "tests/sdk/VardenixFixture.h"

namespace vardenix::sdk::facadetest {
namespace {

using services::tcf::TCF_DECISION_UI_LAYER;
using services::tcf::interfaces::TCFUserDecisionOnPurpose;
using services::tcf::interfaces::TCFUserDecisions;
using ::vardenix::testing::CapturedConsole;

using VardenixTCFTest = VardenixFixture;

// Before initialize the TCF service has no TC model: every TCF operation
// reaches the host as its operation's failure, answered before the call
// returns and without a guard.
TEST_F(VardenixTCFTest, EveryTCFOperationAnswersItsFixedFailure)
{
    struct Case {
        const char* name;
        std::function<void(Vardenix&, Vardenix::Callback, Vardenix::OnFailure)> call;
        const char* message;
        // True for setTCFUIAsOpen alone: its message followed by ": " must appear in the console,
        // while for the other rows that text must be absent.
        bool printsLine;
    };
    // Must outlive the table, because the updateChoicesForTCF row captures it by reference.
    const TCFUserDecisions decisions{std::vector<TCFUserDecisionOnPurpose>{{1, true, false}}, std::nullopt,
                                     std::nullopt};
    const std::vector<Case> cases = {
        {"acceptAllForTCF",
         [](Vardenix& v, auto ok, auto fail) { v.acceptAllForTCF(TCF_DECISION_UI_LAYER::FIRST_LAYER, ok, fail); },
         "Something went wrong with TCF acceptAllDisclosed method", false},
        {"denyAllForTCF",
         [](Vardenix& v, auto ok, auto fail) { v.denyAllForTCF(TCF_DECISION_UI_LAYER::SECOND_LAYER, ok, fail); },
         "Something went wrong with TCF denyAllDisclosed method", false},
        {"updateChoicesForTCF",
         [&](Vardenix& v, auto ok, auto fail) {
             v.updateChoicesForTCF(decisions, TCF_DECISION_UI_LAYER::SECOND_LAYER, ok, fail);
         },
         "Something went wrong with TCF updateChoices method", false},
        {"setTCFUIAsOpen", [](Vardenix& v, auto ok, auto fail) { v.setTCFUIAsOpen(ok, fail); },
         "Something went wrong with TCF setUIAsOpen method", true},
        {"setTCFUIAsClosed", [](Vardenix& v, auto ok, auto fail) { v.setTCFUIAsClosed(ok, fail); },
         "Something went wrong with TCF setUIAsClosed method", false},
    };
    Vardenix& vardenix = create(TCF_SETTINGS_ID);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        CapturedConsole console;
        // New for each row, like the console, so a count of 1 belongs to this operation and not to
        // an earlier one.
        Outcome<bool> outcome;
        row.call(
            vardenix, [&] { ++outcome.successes; },
            [&](const VXError& error) {
                ++outcome.failures;
                outcome.message = error.message;
            });
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.successes, 0);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_FALSE(console.contains(NOT_INITIALIZED_ERROR));
        EXPECT_EQ(console.contains(std::string(row.message) + ": "), row.printsLine);
        // Runs whatever the call left queued while the outcome is still alive; a late second
        // answer would raise calls() from 1 to 2.
        queue.runUntilIdle();
        EXPECT_EQ(outcome.calls(), 1);
    }
    const auto data = vardenix.getTCFData();
    // Both no data and data with empty lists are accepted; the short circuit keeps an empty result
    // from being dereferenced.
    EXPECT_TRUE(!data || (data->vendors.empty() && data->purposes.empty()));
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
