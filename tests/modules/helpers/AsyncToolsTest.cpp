/*
 * Checks three small tools for asynchronous code: an Answer that lets one outcome through, a
 * Lifetime that cuts callbacks off from an owner that is gone, and a DebugLog that builds text on
 * demand. The tests call everything directly and record the effects in local vectors and counters
 * captured by reference. Two of them run tables of cases, with a trace naming the row that fails.
 * What a throwing callback leaves behind is read from the captured console.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/helpers/Answer.h"
#include "modules/helpers/Callbacks.h"
#include "modules/helpers/DebugLog.h"
#include "modules/helpers/Lifetime.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::modules::helpers {
namespace {

using testing::CapturedConsole;

// What the two callbacks of one answer saw.
struct Seen {
    std::vector<std::string> successes;
    std::vector<std::string> failures;
};

// Both callbacks keep a reference to seen, so it must outlive the returned answer.
std::shared_ptr<Answer<const std::string&>> answerInto(Seen& seen, const char* operation = "operation")
{
    return std::make_shared<Answer<const std::string&>>(
        operation, [&seen](const std::string& value) { seen.successes.push_back(value); },
        [&seen](const sdk::VXError& error) { seen.failures.push_back(error.message); });
}

// ---- Answer ----

TEST(Answer, OnlyTheFirstOfSucceedFailAndAFailingStepIsHeard)
{
    using Step = std::function<void(Answer<const std::string&>&)>;
    // The exception is thrown inside run, which catches it and turns it into a failure with what()
    // as its message.
    const auto throwing = [](Answer<const std::string&>& a) { a.run([] { throw std::runtime_error("step broke"); }); };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> successes;
        std::vector<std::string> failures;
    };
    const std::vector<Case> cases = {
        {"success first",
         {[](auto& a) { a.succeed("one"); }, [](auto& a) { a.fail(sdk::VXError{"late"}); },
          [](auto& a) { a.succeed("two"); }, throwing},
         {"one"},
         {}},
        {"failure first",
         {[](auto& a) { a.fail(sdk::VXError{"first"}); }, [](auto& a) { a.succeed("late"); },
          [](auto& a) { a.fail(sdk::VXError{"second"}); }},
         {},
         {"first"}},
        {"a throwing step fails with its reason", {throwing, [](auto& a) { a.succeed("late"); }}, {}, {"step broke"}},
        {"a step throwing something else", {[](auto& a) { a.run([] { throw 42; }); }}, {}, {"unknown failure"}},
        {"a step that answers and then throws",
         {[](auto& a) {
             // succeed has settled the answer before the throw, so the exception that run catches
             // finds it taken and is dropped: the failure list stays empty.
             a.run([&a] {
                 a.succeed("answered");
                 throw std::runtime_error("after the answer");
             });
         }},
         {"answered"},
         {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Seen seen;
        auto answer = answerInto(seen);
        EXPECT_FALSE(answer->answered());
        for (const auto& step : row.steps) step(*answer);
        EXPECT_TRUE(answer->answered());
        EXPECT_EQ(seen.successes, row.successes);
        EXPECT_EQ(seen.failures, row.failures);
    }
}

TEST(Answer, AThrowingCallbackIsPrintedOnceAndNeverCallsTheOtherOne)
{
    for (const bool succeed : {true, false}) {
        SCOPED_TRACE(succeed ? "success" : "failure");
        CapturedConsole console;
        int calls = 0;
        Answer<> answer(
            "acceptAll",
            [&] {
                // Counted before the throw, and both callbacks share the counter, so a total of 1
                // also rules out the failure callback being told of the success callback's
                // exception.
                ++calls;
                throw std::runtime_error("host success broke");
            },
            [&](const sdk::VXError&) {
                ++calls;
                throw std::logic_error("host failure broke");
            });
        if (succeed) {
            EXPECT_NO_THROW(answer.succeed());
        } else {
            EXPECT_NO_THROW(answer.fail(sdk::VXError{"refused"}));
        }
        // The answer counts as given although its callback threw, so this later failure reaches
        // nobody and the count stays at 1.
        EXPECT_NO_THROW(answer.run([&] { answer.fail(sdk::VXError{"again"}); }));
        EXPECT_EQ(calls, 1);
        const std::string reason = succeed ? "host success broke" : "host failure broke";
        EXPECT_EQ(console.lines(),
                  std::vector<std::string>{"Vardenix: the host's callback of acceptAll threw: " + reason});
    }
}

TEST(Answer, EmptyCallbacksStillCountAsTheAnswer)
{
    Answer<int> answer("op", nullptr, nullptr);
    answer.succeed(3);
    EXPECT_TRUE(answer.answered());
    // Captured after succeed, so the empty console speaks for the late failure alone: it is
    // ignored without a message.
    CapturedConsole console;
    answer.fail(sdk::VXError{"late"});
    EXPECT_TRUE(console.lines().empty());
}

// ---- Lifetime ----

TEST(Lifetime, AGuardedCallbackRunsOnlyWhileItsOwnerLives)
{
    struct Case {
        const char* name;
        // Takes the owning pointer by reference, so a row can destroy the Lifetime itself and not
        // just end it.
        std::function<void(std::unique_ptr<Lifetime>&)> beforeCall;
        bool runs;
    };
    const std::vector<Case> cases = {
        {"owner alive", [](auto&) {}, true},
        {"owner ended", [](auto& lifetime) { lifetime->end(); }, false},
        {"owner destroyed", [](auto& lifetime) { lifetime.reset(); }, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto lifetime = std::make_unique<Lifetime>();
        std::vector<std::string> ran;
        int gone = 0;
        const OnSuccess<const std::string&> guarded =
            lifetime->guard([&](const std::string& value) { ran.push_back("guard " + value); });
        // guard drops the call in silence once the owner is gone, while guardOr runs its second
        // callable in place of the first, so a waiting caller still hears something.
        const OnSuccess<int> orElse =
            lifetime->guardOr([&](int value) { ran.push_back(std::to_string(value)); }, [&] { ++gone; });
        row.beforeCall(lifetime);
        guarded("a");
        orElse(7);
        if (row.runs) {
            EXPECT_EQ(ran, (std::vector<std::string>{"guard a", "7"}));
            EXPECT_EQ(gone, 0);
        } else {
            EXPECT_TRUE(ran.empty());
            EXPECT_EQ(gone, 1) << "guardOr answers by name when the owner is gone";
        }
    }
}

TEST(Lifetime, ACallbackMayEndItsOwnerWhileItRuns)
{
    auto lifetime = std::make_unique<Lifetime>();
    int calls = 0;
    // The callable destroys the Lifetime from inside the guarded call, so the guard must not
    // depend on the Lifetime still existing once the callable returns. The second call finds the
    // owner gone and does nothing.
    const Done guarded = lifetime->guard([&] {
        ++calls;
        lifetime.reset();
    });
    guarded();
    guarded();
    EXPECT_EQ(calls, 1);
}

// ---- DebugLog ----

TEST(DebugLog, ComposesTextOnlyWhenOn)
{
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        std::vector<std::string> lines;
        // An empty Debug is what turns the log off; there is no separate switch here.
        const DebugLog log(on ? Debug([&](const std::string& line) { lines.push_back(line); }) : Debug());
        int composed = 0;
        log("fixed text");
        // Passing a callable defers building the text: composed stays 0 when the log is off, so a
        // costly message is not built for nothing.
        log([&] {
            ++composed;
            return std::string("composed ") + std::to_string(composed);
        });
        // A copy writes to the same sink as the original, and a copy of a log that is off stays
        // off.
        const DebugLog copy = log;
        copy("from a copy");

        EXPECT_EQ(log.enabled(), on);
        EXPECT_EQ(composed, on ? 1 : 0);
        const std::vector<std::string> expected =
            on ? std::vector<std::string>{"fixed text", "composed 1", "from a copy"} : std::vector<std::string>{};
        EXPECT_EQ(lines, expected);
    }
    EXPECT_FALSE(DebugLog().enabled());
}

}  // namespace
}  // namespace vardenix::modules::helpers
