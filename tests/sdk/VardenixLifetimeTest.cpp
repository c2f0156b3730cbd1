#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "modules/helpers/Answer.h"
#include "platform/foundation/Console.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/tcf/TCFDecisionUILayer.h"
#include "tests/sdk/VardenixFixture.h"

namespace vardenix::sdk::facadetest {
namespace {

using services::dataFacade::CONSENT_TYPE;
using services::eventDispatcher::CONSENT_STATUS_EVENT;
using services::tcf::TCF_DECISION_UI_LAYER;
using ::vardenix::testing::CapturedConsole;

constexpr const char* UNKNOWN_SETTINGS_ID = "Unknown00";

// Console lines go to a sink that throws once, at the first line that starts
// with `prefix`: a step of the SDK that fails where it writes that line. The
// other lines go nowhere.
class ThrowingConsole {
public:
    explicit ThrowingConsole(std::string prefix)
        : prefix_(std::move(prefix)), previous_(platform::Console::setSink([this](std::string_view line) {
              if (line.starts_with(prefix_) && armed_.exchange(false)) throw std::runtime_error("injected fault");
          }))
    {
    }
    ~ThrowingConsole() { platform::Console::setSink(previous_); }
    ThrowingConsole(const ThrowingConsole&) = delete;
    ThrowingConsole& operator=(const ThrowingConsole&) = delete;

    bool fired() const { return !armed_; }

private:
    std::string prefix_;
    std::atomic<bool> armed_{true};
    platform::Console::Sink previous_;
};

class VardenixLifetimeTest : public VardenixFixture {
public:
    // For the tables' rows.
    using VardenixFixture::clock;
    using VardenixFixture::create;
    using VardenixFixture::facade;
    using VardenixFixture::fixtures;
    using VardenixFixture::initialize;
    using VardenixFixture::queue;
    using VardenixFixture::stored;
    using VardenixFixture::storedService;

    // What reached the host, by name, and what reached it after the facade
    // was dropped (the call that dropped it excluded).
    struct Host {
        bool dropped = false;
        std::vector<std::string> heard;
        std::vector<std::string> late;
    };

    // A host callback that only records that it was called.
    auto heard(const std::string& name)
    {
        return [this, name](auto&&...) {
            host.heard.push_back(name);
            if (host.dropped) host.late.push_back(name);
        };
    }

    // A host callback that drops the facade.
    auto drops(const std::string& name)
    {
        return [this, name](auto&&...) {
            host.heard.push_back(name);
            if (host.dropped) host.late.push_back(name);
            host.dropped = true;
            facade.reset();
        };
    }

    // Two subscribers of the consent event: the first one drops the facade,
    // the second one only listens.
    void dropOnEvent(Vardenix& vardenix)
    {
        vardenix.subscribeEvent(CONSENT_STATUS_EVENT, drops("dropping subscriber"));
        vardenix.subscribeEvent(CONSENT_STATUS_EVENT, heard("second subscriber"));
    }

    // A facade on the GDPR settings, started, with no subscriber.
    Vardenix& started()
    {
        Vardenix& vardenix = create();
        const auto start = initialize(vardenix);
        EXPECT_EQ(start.successes, 1) << start.message;
        return vardenix;
    }

    Host host;
};

// ---- Dropping the facade from inside one of its callbacks ----

struct DropCase {
    const char* name;
    // Sets up and starts the call whose callback drops the facade.
    std::function<void(VardenixLifetimeTest&)> act;
    // What the device must hold afterwards; empty: nothing to check.
    std::function<void(VardenixLifetimeTest&)> stored;
};

void PrintTo(const DropCase& row, std::ostream* out)
{
    *out << row.name;
}

class DroppingTheFacade : public VardenixLifetimeTest, public ::testing::WithParamInterface<DropCase> {};

std::vector<DropCase> dropCases()
{
    using T = VardenixLifetimeTest;
    const auto decisionKept = [](T& t) {
        const auto marketing = t.storedService(MARKETING_SERVICE);
        ASSERT_TRUE(marketing.has_value());
        EXPECT_TRUE(marketing->status) << "the decision is stored before its event";
    };
    const auto startStored = [](T& t) { EXPECT_TRUE(t.stored("vx_settings").has_value()); };
    return {
        {"EventOfADecision",
         [](T& t) {
             Vardenix& vardenix = t.started();
             t.dropOnEvent(vardenix);
             vardenix.acceptAllServices(CONSENT_TYPE::EXPLICIT, t.heard("success"), t.heard("failure"));
         },
         decisionKept},
        {"FirstRunEvent",
         [](T& t) {
             Vardenix& vardenix = t.create();
             t.dropOnEvent(vardenix);
             vardenix.initialize(t.heard("success"), t.heard("failure"));
         },
         startStored},
        {"LaterRunEvent",
         [](T& t) {
             t.started().acceptAllServices(
                 CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
             Vardenix& vardenix = t.create();
             t.dropOnEvent(vardenix);
             vardenix.initialize(t.heard("success"), t.heard("failure"));
         },
         decisionKept},
        {"SuccessOfADecision",
         [](T& t) {
             Vardenix& vardenix = t.started();
             vardenix.subscribeEvent(CONSENT_STATUS_EVENT, t.heard("subscriber"));
             vardenix.acceptAllServices(CONSENT_TYPE::EXPLICIT, t.drops("success"), t.heard("failure"));
         },
         decisionKept},
        {"SuccessOfTheStartUp", [](T& t) { t.create().initialize(t.drops("success"), t.heard("failure")); },
         startStored},
        {"SuccessOfALanguageChange",
         [](T& t) { t.started().changeLanguage("de", t.drops("success"), t.heard("failure")); }, nullptr},
        {"FailureOfATCFForward",
         [](T& t) {
             t.create(TCF_SETTINGS_ID)
                 .acceptAllForTCF(TCF_DECISION_UI_LAYER::FIRST_LAYER, t.heard("success"), t.drops("failure"));
         },
         nullptr},
        {"FailureOfTheStartUp",
         [](T& t) { t.create(UNKNOWN_SETTINGS_ID).initialize(t.heard("success"), t.drops("failure")); }, nullptr},
        {"FailureOfTheTCFStartUp",
         [](T& t) {
             // A CMP id the TC model refuses fails the TCF set-up.
             t.fixtures.edit(TCF_SETTINGS_ID, "en",
                             [](boost::json::object& document) { document.at("tcf2").as_object()["cmpId"] = 1; });
             t.create(TCF_SETTINGS_ID).initialize(t.heard("success"), t.drops("failure"));
         },
         nullptr},
        {"FailureOfADecisionBeforeStartUp",
         [](T& t) { t.create().denyAllServices(CONSENT_TYPE::EXPLICIT, t.heard("success"), t.drops("failure")); },
         nullptr},
    };
}

// Under AddressSanitizer a freed member touched on the way out fails the
// test; without it, the callbacks still tell.
TEST_P(DroppingTheFacade, TouchesNothingAndNoCallbackFollows)
{
    const DropCase& row = GetParam();
    row.act(*this);
    ASSERT_TRUE(queue.runUntil([&] { return host.dropped; }, ANSWER_TIMEOUT_MS)) << "nothing dropped the facade";
    EXPECT_EQ(facade, nullptr);

    // Whatever was under way (saves, timers) finds the facade gone.
    queue.runFor(200);
    clock->advance(Vardenix::RETRY_INTERVAL_MS);
    queue.runFor(200);
    EXPECT_TRUE(host.late.empty()) << "heard after the drop: " << ::testing::PrintToString(host.late);
    if (row.stored) row.stored(*this);
}

INSTANTIATE_TEST_SUITE_P(FromInside, DroppingTheFacade, ::testing::ValuesIn(dropCases()),
                         [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// A facade dropped from inside a consent event leaves the same device as one
// that lived on: the decision and its stored state are written before the
// event.
TEST_F(VardenixLifetimeTest, ADecisionWhoseEventDropsTheFacadeIsStillStoredAndSent)
{
    Vardenix& vardenix = started();
    settleSaves(1);
    vardenix.subscribeEvent(CONSENT_STATUS_EVENT, drops("subscriber"));
    vardenix.denyAllServices(CONSENT_TYPE::EXPLICIT, heard("success"), heard("failure"));
    ASSERT_TRUE(host.dropped);
    settleSaves(2);
    EXPECT_EQ(savesWithAction("onDenyAllServices"), 1u);
    EXPECT_FALSE(storedService(MARKETING_SERVICE)->status);
    EXPECT_EQ(host.heard, std::vector<std::string>{"subscriber"});
}

// ---- Exactly one answer, whatever step throws ----

// The outcome of one call as the host saw it.
struct Heard {
    int successes = 0;
    int failures = 0;
    std::string message;
};

struct ThrowCase {
    const char* name;
    // Where the fault is injected: a Console line prefix (the step that
    // writes it throws), or "" for a consent-event subscriber that throws.
    const char* throwingLine;
    // Runs before the fault is armed (an earlier run, for instance).
    std::function<void(VardenixLifetimeTest&)> before;
    // The call; it must answer through the two callbacks given.
    std::function<void(Vardenix&, Vardenix::Callback, Vardenix::OnFailure)> call;
    bool succeeds;
    // The failure's message, when it fails.
    const char* message;
};

void PrintTo(const ThrowCase& row, std::ostream* out)
{
    *out << row.name;
}

class ThrowingStep : public VardenixLifetimeTest, public ::testing::WithParamInterface<ThrowCase> {
public:
    static UserOptions debugOptions()
    {
        UserOptions options = englishOptions();
        options.debugMode = true;
        return options;
    }
};

constexpr const char* LOAD_LINE = "[DEBUG]: Init Settings: ";
constexpr const char* DECISION_LINE = "[DEBUG]: Consents: ";
constexpr const char* SUBSCRIBER = "";

std::vector<ThrowCase> throwCases()
{
    using T = VardenixLifetimeTest;
    using Ok = Vardenix::Callback;
    using Fail = Vardenix::OnFailure;
    const auto fresh = [](T&) {};
    // A device that has run once and accepted everything.
    const auto ranOnce = [](T& t) {
        t.create(GDPR_SETTINGS_ID, ThrowingStep::debugOptions());
        ASSERT_EQ(t.initialize(*t.facade).successes, 1);
        t.facade->acceptAllServices(
            CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    };
    const auto start = [](Vardenix& v, Ok ok, Fail fail) {
        v.initialize([ok](const InitialUIValues&) { ok(); }, fail);
    };
    const auto reset = [](Vardenix& v, Ok ok, Fail fail) {
        v.resetUserSession([ok](const InitialUIValues&) { ok(); }, fail);
    };
    const auto restore = [](Vardenix& v, Ok ok, Fail fail) {
        v.restoreUserSession(
            "another-user", [ok](const InitialUIValues&) { ok(); }, fail);
    };
    const auto acceptAll = [](Vardenix& v, Ok ok, Fail fail) { v.acceptAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); };
    const auto denyAll = [](Vardenix& v, Ok ok, Fail fail) { v.denyAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); };
    const auto update = [](Vardenix& v, Ok ok, Fail fail) {
        v.updateServices({UserDecision{FUNCTIONAL_SERVICE, false}}, CONSENT_TYPE::EXPLICIT, ok, fail);
    };
    const auto german = [](Vardenix& v, Ok ok, Fail fail) { v.changeLanguage("de", ok, fail); };
    const auto tcfOpen = [](Vardenix& v, Ok ok, Fail fail) { v.setTCFUIAsOpen(ok, fail); };

    const char* interrupted = OPERATION_INTERRUPTED_ERROR;
    const char* injected = "injected fault";
    return {
        // A subscriber's failure is its own: the operation goes on.
        {"FirstStartWithAThrowingSubscriber", SUBSCRIBER, fresh, start, true, ""},
        {"LaterStartWithAThrowingSubscriber", SUBSCRIBER, ranOnce, start, true, ""},
        {"DecisionWithAThrowingSubscriber", SUBSCRIBER, ranOnce, denyAll, true, ""},
        {"ResetWithAThrowingSubscriber", SUBSCRIBER, ranOnce, reset, true, ""},
        // A step of the facade's own chain fails with its reason.
        {"FirstStartWhoseDecisionThrows", DECISION_LINE, fresh, start, false, injected},
        {"AcceptAllWhoseDecisionThrows", DECISION_LINE, ranOnce, acceptAll, false, injected},
        {"DenyAllWhoseDecisionThrows", DECISION_LINE, ranOnce, denyAll, false, injected},
        {"UpdateWhoseDecisionThrows", DECISION_LINE, ranOnce, update, false, injected},
        {"ResetWhoseDecisionThrows", DECISION_LINE, ranOnce, reset, false, injected},
        // A step inside a service that loses the chain: the host still hears.
        {"FirstStartWhoseLoadThrows", LOAD_LINE, fresh, start, false, interrupted},
        {"LaterStartWhoseLoadThrows", LOAD_LINE, ranOnce, start, false, interrupted},
        {"ResetWhoseLoadThrows", LOAD_LINE, ranOnce, reset, false, interrupted},
        {"RestoreWhoseLoadThrows", LOAD_LINE, ranOnce, restore, false, interrupted},
        {"LanguageChangeWhoseLoadThrows", LOAD_LINE, ranOnce, german, false, interrupted},
        // The TCF service's own step.
        {"TCFUIOpenWhoseStepThrows", "Something went wrong with TCF setUIAsOpen method", fresh, tcfOpen, false,
         injected},
    };
}

TEST_P(ThrowingStep, AnswersExactlyOnce)
{
    const ThrowCase& row = GetParam();
    // The debug lines stay out of the test's output.
    const CapturedConsole quiet;
    row.before(*this);
    if (!facade) create(GDPR_SETTINGS_ID, debugOptions());
    queue.runFor(200);

    Heard heard;
    {
        std::unique_ptr<ThrowingConsole> console;
        if (std::string_view(row.throwingLine).empty()) {
            facade->subscribeEvent(CONSENT_STATUS_EVENT,
                                   [](const modules::events::Event&) { throw std::runtime_error("subscriber broke"); });
        } else {
            console = std::make_unique<ThrowingConsole>(row.throwingLine);
        }
        row.call(
            *facade, [&] { ++heard.successes; },
            [&](const VXError& error) {
                ++heard.failures;
                heard.message = error.message;
            });
        ASSERT_TRUE(queue.runUntil([&] { return heard.successes + heard.failures > 0; }, ANSWER_TIMEOUT_MS))
            << "no answer";
        queue.runFor(200);
        if (console) {
            EXPECT_TRUE(console->fired()) << "the fault never struck";
        }
    }
    EXPECT_EQ(heard.successes + heard.failures, 1);
    EXPECT_EQ(heard.successes, row.succeeds ? 1 : 0) << heard.message;
    if (!row.succeeds) {
        EXPECT_EQ(heard.message, row.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Injected, ThrowingStep, ::testing::ValuesIn(throwCases()),
                         [](const ::testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.name); });

// An interrupted language change leaves the session as it was: the previous
// language, and the consent state that the device keeps.
TEST_F(VardenixLifetimeTest, AnInterruptedLanguageChangeKeepsTheSessionAsItWas)
{
    const CapturedConsole quiet;
    Vardenix& vardenix = create(GDPR_SETTINGS_ID, ThrowingStep::debugOptions());
    ASSERT_EQ(initialize(vardenix).successes, 1);
    vardenix.acceptAllServices(
        CONSENT_TYPE::EXPLICIT, [] {}, [](const VXError&) {});
    {
        ThrowingConsole console(LOAD_LINE);
        Heard heard;
        vardenix.changeLanguage(
            "de", [&] { ++heard.successes; }, [&](const VXError&) { ++heard.failures; });
        ASSERT_TRUE(queue.runUntil([&] { return heard.failures > 0; }, ANSWER_TIMEOUT_MS));
    }
    EXPECT_EQ(vardenix.getExtendedSettings()->ui->language.selected, "en");
    const auto services = vardenix.getServices();
    ASSERT_TRUE(services.has_value());
    for (const auto& service : *services) {
        if (service.id == MARKETING_SERVICE) {
            EXPECT_TRUE(service.consent.status);
            EXPECT_FALSE(service.consent.history.empty());
        }
    }
    // A later attempt loads again and succeeds.
    Heard again;
    vardenix.changeLanguage(
        "de", [&] { ++again.successes; }, [&](const VXError&) { ++again.failures; });
    ASSERT_TRUE(queue.runUntil([&] { return again.successes + again.failures > 0; }, ANSWER_TIMEOUT_MS));
    EXPECT_EQ(again.successes, 1);
    EXPECT_EQ(vardenix.getExtendedSettings()->ui->language.selected, "de");
}

// ---- The answer underneath ----

// An Answer let go unanswered hands its failure callback to its hook, once;
// one that was answered, or has no failure callback, says nothing.
TEST(AnswerDropped, HandsItsFailureToTheHookOnlyWhenUnanswered)
{
    struct Case {
        const char* name;
        std::function<void(modules::helpers::Answer<int>&)> before;
        bool withFailure;
        int leftovers;
    };
    const std::vector<Case> cases = {
        {"unanswered", [](auto&) {}, true, 1},
        {"succeeded", [](auto& a) { a.succeed(1); }, true, 0},
        {"failed", [](auto& a) { a.fail(VXError{"no"}); }, true, 0},
        {"no failure callback", [](auto&) {}, false, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> failures;
        std::vector<modules::helpers::OnError> leftovers;
        Vardenix::OnFailure onFailure;
        if (row.withFailure) onFailure = [&](const VXError& error) { failures.push_back(error.message); };
        auto answer = std::make_shared<modules::helpers::Answer<int>>(
            "op", [](int) {}, onFailure);
        answer->onDropped([&](modules::helpers::OnError leftover) { leftovers.push_back(std::move(leftover)); });
        row.before(*answer);
        const auto answeredBefore = failures.size();
        answer.reset();
        ASSERT_EQ(static_cast<int>(leftovers.size()), row.leftovers);
        EXPECT_EQ(failures.size(), answeredBefore) << "the hook decides when the leftover is called";
        for (const auto& leftover : leftovers) {
            const auto copy = leftover;
            leftover(VXError{"lost"});
            copy(VXError{"again"});
        }
        if (row.leftovers > 0) {
            EXPECT_EQ(failures, std::vector<std::string>{"lost"});
        }
    }
}

TEST(AnswerDropped, ALeftoverWhoseCallbackThrowsIsPrinted)
{
    modules::helpers::OnError kept;
    {
        auto answer = std::make_shared<modules::helpers::Answer<>>(
            "initialize", [] {}, [](const VXError&) { throw std::runtime_error("host broke"); });
        answer->onDropped([&](modules::helpers::OnError leftover) { kept = std::move(leftover); });
    }
    ASSERT_TRUE(kept);
    CapturedConsole console;
    EXPECT_NO_THROW(kept(VXError{"lost"}));
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"Vardenix: the host's callback of initialize threw: host broke"});
}

// The last owner may let go of the Answer from inside its callback.
TEST(AnswerDropped, ACallbackMayReleaseTheLastOwner)
{
    std::shared_ptr<modules::helpers::Answer<>> answer;
    answer = std::make_shared<modules::helpers::Answer<>>(
        "op", [&] { answer.reset(); }, [](const VXError&) {});
    auto* raw = answer.get();
    raw->run([raw] { raw->succeed(); });
    EXPECT_EQ(answer, nullptr);
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
