#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/tcf/TCF.h"
#include "tests/sdk/VardenixFixture.h"
#include "tests/support/CountingSqlite.h"

namespace vardenix::sdk::facadetest {
namespace {

using services::dataFacade::CONSENT_TYPE;
using services::tcf::TCF_DECISION_UI_LAYER;

// The facade over device stores whose durable writes are counted.
class VardenixWriteCountTest : public VardenixFixture {
protected:
    std::shared_ptr<::vardenix::testing::CountingSqlite> fs;
};

// A decision as a host makes it is one durable write: its state, its record
// in the consent buffer and the user-interaction flag together, on a device
// that never decided as on one that did, in the run that decided before and
// in a later one. (The record leaves the buffer in a write of its own once
// the backend accepted it, after the decision has answered.)
TEST_F(VardenixWriteCountTest, EveryDecisionIsOneDurableWrite)
{
    using Decide = std::function<void(Vardenix&, Vardenix::Callback, Vardenix::OnFailure)>;
    struct Kind {
        const char* name;
        const char* settingsId;
        Decide decide;
        // Whether the decision sets the user-interaction flag (the TCF
        // variant keeps the user's interaction in its own record).
        bool setsFlag;
    };
    const std::vector<Kind> kinds = {
        {"accept all", GDPR_SETTINGS_ID,
         [](Vardenix& v, auto ok, auto fail) { v.acceptAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); }, true},
        {"deny all", GDPR_SETTINGS_ID,
         [](Vardenix& v, auto ok, auto fail) { v.denyAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); }, true},
        {"one service", GDPR_SETTINGS_ID,
         [](Vardenix& v, auto ok, auto fail) {
             v.updateServices({UserDecision{MARKETING_SERVICE, true}}, CONSENT_TYPE::EXPLICIT, ok, fail);
         },
         true},
        {"TCF accept all", TCF_SETTINGS_ID,
         [](Vardenix& v, auto ok, auto fail) { v.acceptAllForTCF(TCF_DECISION_UI_LAYER::FIRST_LAYER, ok, fail); },
         false},
        {"TCF deny all", TCF_SETTINGS_ID,
         [](Vardenix& v, auto ok, auto fail) { v.denyAllForTCF(TCF_DECISION_UI_LAYER::SECOND_LAYER, ok, fail); },
         false},
    };
    enum class When { FirstOfTheDevice, LaterInTheSameRun, FirstOfALaterRun };
    const std::vector<std::pair<When, const char*>> moments = {
        {When::FirstOfTheDevice, "the device's first decision"},
        {When::LaterInTheSameRun, "a later decision of the same run"},
        {When::FirstOfALaterRun, "the first decision of a later run"},
    };

    for (const auto& kind : kinds) {
        for (const auto& [when, moment] : moments) {
            SCOPED_TRACE(std::string(kind.name) + ", " + moment);
            // A fresh device, each row.
            ::vardenix::testing::TempDir folder;
            context = backend.makeContext(folder, &queue);
            context->sqlite = fs = std::make_shared<::vardenix::testing::CountingSqlite>();

            const auto start = [&]() -> Vardenix& {
                Vardenix& vardenix = create(kind.settingsId);
                const auto started = initialize(vardenix);
                EXPECT_EQ(started.successes, 1) << started.message;
                return vardenix;
            };
            const auto decide = [&](Vardenix& vardenix) {
                Outcome<bool> outcome;
                const int before = fs->commits;
                kind.decide(
                    vardenix, [&] { ++outcome.successes; },
                    [&](const VXError& error) {
                        ++outcome.failures;
                        outcome.message = error.message;
                    });
                EXPECT_TRUE(queue.runUntil([&] { return outcome.calls() > 0; }, ANSWER_TIMEOUT_MS));
                const int writes = fs->commits - before;
                EXPECT_EQ(outcome.successes, 1) << outcome.message;
                return writes;
            };

            Vardenix* vardenix = &start();
            if (when != When::FirstOfTheDevice) {
                decide(*vardenix);
                settleSaves(backend.saveRequests().size() + 1);
            }
            if (when == When::FirstOfALaterRun) {
                vardenix = &start();
            }
            clock->advance(1000);
            EXPECT_EQ(decide(*vardenix), 1);
            if (kind.setsFlag) {
                EXPECT_EQ(stored("vx_user_interaction"), "true");
            }
            queue.runUntilIdle();
            facade.reset();
            queue.runUntilIdle();
        }
    }
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
