// The backend is down while the user decides ten times, and the application
// ends before it comes back. The next run, with the backend back, must
// deliver every decision exactly once and in the order made, and the device
// must end on the user's last decision.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/dataFacade/ConsentEnums.h"
#include "services/tcf/TCFDecisionUILayer.h"
#include "services/tcf/interfaces/TCFUserDecisions.h"
#include "tests/faults/FaultsFixture.h"

namespace vardenix::faults {
namespace {

using sdk::Vardenix;
using sdk::facadetest::FUNCTIONAL_SERVICE;
using sdk::facadetest::MARKETING_SERVICE;
using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;
using services::dataFacade::wireValue;
using services::tcf::TCF_DECISION_UI_LAYER;
using services::tcf::interfaces::TCFUserDecisionOnPurpose;
using services::tcf::interfaces::TCFUserDecisionOnVendor;
using services::tcf::interfaces::TCFUserDecisions;

using Call = std::function<void(Vardenix&, Vardenix::Callback, Vardenix::OnFailure)>;

// One decision of the user, and what its save must carry.
struct Decision {
    // Names the decision in the failure trace.
    const char* name;
    // Starts the decision on the facade it is given; the two callbacks come from the run that
    // executes it, so one list of decisions can serve several runs.
    Call call;
    // A decision on services: the action, and the services it names (none:
    // every stored service). A TC-string decision: no action.
    std::optional<CONSENT_ACTION> action;
    std::vector<std::string> named{};
};

Decision acceptAll()
{
    return {"acceptAll", [](Vardenix& v, auto ok, auto fail) { v.acceptAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); },
            CONSENT_ACTION::ACCEPT_ALL_SERVICES};
}

Decision denyAll()
{
    return {"denyAll", [](Vardenix& v, auto ok, auto fail) { v.denyAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); },
            CONSENT_ACTION::DENY_ALL_SERVICES};
}

// Both services go into one call, so one save is expected with two statuses. They are also listed
// as named, which keeps other stored services out of the expectation.
Decision update(bool functional, bool marketing)
{
    return {"update",
            [=](Vardenix& v, auto ok, auto fail) {
                v.updateServices({{FUNCTIONAL_SERVICE, functional}, {MARKETING_SERVICE, marketing}},
                                 CONSENT_TYPE::EXPLICIT, ok, fail);
            },
            CONSENT_ACTION::UPDATE_SERVICES,
            {FUNCTIONAL_SERVICE, MARKETING_SERVICE}};
}

// The missing action is what sends expectedSave() down its TC-string branch.
Decision tcf(const char* name, Call call)
{
    return {name, std::move(call), std::nullopt};
}

// Both lists end on a mixed choice, not on accept or deny all, so the final state differs from a
// plain "everything on" or "everything off". The TCF list also mixes in service decisions, so the
// order is checked across both kinds of save.
std::vector<Decision> tenDecisions(bool tcfVariant)
{
    if (!tcfVariant) {
        // No two neighbouring calls are the same, so two saves delivered in swapped order do not
        // pass unnoticed.
        return {acceptAll(),          denyAll(), update(true, false), update(false, true), acceptAll(),
                update(false, false), denyAll(), update(true, true),  acceptAll(),         update(true, false)};
    }
    const auto accept = [](Vardenix& v, auto ok, auto fail) {
        v.acceptAllForTCF(TCF_DECISION_UI_LAYER::FIRST_LAYER, ok, fail);
    };
    const auto deny = [](Vardenix& v, auto ok, auto fail) {
        v.denyAllForTCF(TCF_DECISION_UI_LAYER::SECOND_LAYER, ok, fail);
    };
    // Returns a call that is run much later, so vendors and purposeOne are captured by copy;
    // references would dangle once choose() has returned. Only purpose 1 is decided.
    const auto choose = [](std::vector<TCFUserDecisionOnVendor> vendors, bool purposeOne) {
        return [=](Vardenix& v, auto ok, auto fail) {
            v.updateChoicesForTCF(
                TCFUserDecisions{std::vector<TCFUserDecisionOnPurpose>{{1, purposeOne, false}}, std::nullopt, vendors},
                TCF_DECISION_UI_LAYER::SECOND_LAYER, ok, fail);
        };
    };
    return {tcf("acceptAllForTCF", accept),
            tcf("updateChoices", choose({{8, false, false}, {10, true, false}}, true)),
            acceptAll(),
            tcf("denyAllForTCF", deny),
            tcf("updateChoices", choose({{21, true, true}}, false)),
            denyAll(),
            tcf("acceptAllForTCF", accept),
            tcf("updateChoices", choose({{8, true, false}, {21, false, false}, {52, true, false}}, true)),
            acceptAll(),
            tcf("updateChoices", choose({{10, false, false}, {50, true, false}}, false))};
}

// What the backend must receive for a decision, read from the device just
// after it.
ReceivedSave expectedSave(const Decision& decision, const std::filesystem::path& store)
{
    // Must be filled before the next decision is made, since the store holds just the current
    // statuses and TC string, which the next decision overwrites.
    ReceivedSave save;
    if (!decision.action) {
        save.action = std::string(wireValue(CONSENT_ACTION::TCF_STRING_CHANGE));
        // A TC-string save carries this one fixed entry in place of service statuses; the choice
        // itself is in the consent string.
        save.statuses = {{"tcf2", "1"}};
        const auto tcf = storedTCF(store);
        if (tcf) save.consentString = tcf->tcString;
        return save;
    }
    save.action = std::string(wireValue(*decision.action));
    for (const auto& [id, status] : storedStatuses(store)) {
        // With nothing named, every stored service is taken. After update(true, false) only the
        // two named ones are: the functional service as "1" and the marketing service as "0".
        if (decision.named.empty() ||
            std::find(decision.named.begin(), decision.named.end(), id) != decision.named.end()) {
            save.statuses[id] = status ? "1" : "0";
        }
    }
    return save;
}

bool bufferIsEmpty(const std::filesystem::path& store)
{
    const auto buffer = storedValue(store, "vx_consents_buffer");
    // A missing entry and an empty object both mean that no save is waiting.
    return !buffer || *buffer == "{}";
}

// How the backend is away.
struct Outage {
    const char* name;
    // Receives both ends because an outage can be set on the backend, which then answers with an
    // error, or on the transport of the running application.
    std::function<void(testing::SampleBackend&, testing::ScriptedTransport&)> begin;
};

class BackendDownTest : public ::testing::TestWithParam<Variant> {};

TEST_P(BackendDownTest, BufferedDecisionsReachTheBackendOnceInOrderAfterTheApplicationEnded)
{
    const Variant variant = GetParam();
    const std::vector<Outage> outages = {
        {"saves answer 503", [](auto& backend, auto&) { backend.failAllSaves(503); }},
        {"connections refused",
         [](auto& backend, auto& transport) { transport.always(connectionsRefused(backend.baseUrl())); }},
        {"offline", [](auto&, auto& transport) { transport.always(offline()); }},
    };
    // Each outage gets its own store and backend, so no buffered save carries over. A failed
    // ASSERT leaves the whole test, and the outages after it are not run.
    for (const auto& outage : outages) {
        SCOPED_TRACE(outage.name);
        testing::TempDir store;
        testing::SampleBackend backend;
        backend.rememberSaves();

        // These values are declared outside the block below because they have to outlive the first
        // run and be compared with the second.
        std::vector<ReceivedSave> expected;
        std::map<std::string, bool> lastStatuses;
        std::optional<std::string> lastTCString;
        std::size_t sentBefore = 0;
        {
            // Leaving this block destroys the run, which stands for the application ending. Only
            // the store and the backend live on.
            HostRun first(backend, store.path());
            first.create(variant.settingsId);
            ASSERT_EQ(first.initialize(), std::nullopt);
            // What start-up saved has gone through before the backend goes.
            ASSERT_TRUE(first.queue->runUntil([&] { return bufferIsEmpty(store.path()); }, ANSWER_TIMEOUT_MS));
            outage.begin(backend, *first.transport);

            for (const auto& decision : tenDecisions(variant.tcf)) {
                SCOPED_TRACE(decision.name);
                // Gives each decision a later clock reading than the one before.
                first.clock->advance(1000);
                // An empty answer means success: the decision has to succeed for the user even
                // though its save cannot be delivered.
                ASSERT_EQ(first.decide([&](auto ok, auto fail) { decision.call(*first.facade, ok, fail); }), "");
                expected.push_back(expectedSave(decision, store.path()));
                // The save is tried, and fails, before the next decision.
                ASSERT_TRUE(first.queue->runUntil([&] { return first.transport->inFlight() == 0; }, ANSWER_TIMEOUT_MS));
            }
            lastStatuses = storedStatuses(store.path());
            if (const auto tcf = storedTCF(store.path())) lastTCString = tcf->tcString;
            // Counted after the last decision, because with the 503 outage the failed tries reach
            // the backend as well. Bodies from this index on belong to the second run.
            sentBefore = backend.saveRequests().size();
            // The application ends with the saves still buffered.
            ASSERT_FALSE(bufferIsEmpty(store.path()));
        }

        // Matters for the 503 outage; the other two were set on the first run's transport.
        backend.stopFailingSaves();
        HostRun second(backend, store.path());
        second.create(variant.settingsId);
        // The buffer goes out at construction, before any start-up.
        ASSERT_TRUE(second.queue->runUntil([&] { return bufferIsEmpty(store.path()); }, ANSWER_TIMEOUT_MS));
        // A second delivery would show now.
        ASSERT_TRUE(second.queue->runUntil([&] { return second.transport->inFlight() == 0; }, ANSWER_TIMEOUT_MS));
        // Leaves time for a late resend that was not yet in flight when the line above was
        // satisfied.
        second.queue->runFor(50);
        const auto bodies = backend.saveBodies();
        std::vector<ReceivedSave> delivered;
        for (std::size_t i = sentBefore; i < bodies.size(); ++i) delivered.push_back(readSave(bodies[i]));
        // Comparing whole lists checks number, order and content together: one save delivered
        // twice would give eleven entries against ten.
        EXPECT_EQ(delivered, expected);

        // The next start merges what the backend now knows; the device keeps
        // the user's last decision.
        ASSERT_EQ(second.initialize(), std::nullopt);
        EXPECT_EQ(storedStatuses(store.path()), lastStatuses);
        const auto services = second.facade->getServices();
        ASSERT_TRUE(services.has_value());
        for (const auto& service : *services) {
            const auto stored = lastStatuses.find(service.id);
            // A service with no stored status has nothing to be compared with.
            if (stored == lastStatuses.end()) continue;
            EXPECT_EQ(service.consent.status, stored->second) << service.id;
        }
        if (variant.tcf) {
            const auto tcf = storedTCF(store.path());
            ASSERT_TRUE(tcf.has_value());
            EXPECT_EQ(tcf->tcString, lastTCString);
            // The TC string is also stored under this separate key, and both copies have to show
            // the last decision.
            EXPECT_EQ(storedValue(store.path(), "IABTCF_TCString"), lastTCString);
        }
        // Lets the requests of this start finish before the buffer is checked a last time, so that
        // a save still under way is not taken for one left behind.
        ASSERT_TRUE(second.queue->runUntil([&] { return second.transport->inFlight() == 0; }, ANSWER_TIMEOUT_MS));
        EXPECT_TRUE(bufferIsEmpty(store.path()));
    }
}

// Runs the whole scenario once per variant; the variant supplies the settings id and decides which
// list of ten decisions is used.
INSTANTIATE_TEST_SUITE_P(Variants, BackendDownTest, ::testing::ValuesIn(variants()), variantName);

}  // namespace
}  // namespace vardenix::faults
