/*
 * Checks how Json delivers answers and failures over HTTP against scripted and sample answers.
 * Each test hands a call to run, directly or through fetch, which passes it the two callbacks,
 * drives the queue and returns what they recorded. Answers to a path must be scripted before the
 * request that needs them. The request log of the server then shows what was really sent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/iabtcf/core/Json.h"
#include "tests/services/iabtcf/core/gvl/GVLTestSupport.h"

namespace vardenix::services::iabtcf::core::gvltest {
namespace {

using ::vardenix::testing::RecordedRequest;
using ::vardenix::testing::ScriptedAnswer;

// Successes and errors are counted apart because one call may report both: a success callback that
// throws is followed by the failure callback.
struct JsonOutcome {
    int successes = 0;
    int errors = 0;
    std::string body;
    std::string message;
    int calls() const { return successes + errors; }
};

class JsonTest : public GVLTest {
protected:
    using Call = std::function<void(const Json&, Json::OnSuccess, Json::OnError)>;

    JsonOutcome run(const Call& call, const Json::OnSuccess& inspect = {})
    {
        // Shared with both callbacks, so one that fires after the wait below has given up still
        // writes to live memory.
        auto outcome = std::make_shared<JsonOutcome>();
        call(
            json,
            [outcome, inspect](std::string body) {
                ++outcome->successes;
                outcome->body = body;
                // Runs after the count and the body are stored, so a throwing inspect still leaves
                // successes at 1.
                if (inspect) inspect(body);
            },
            [outcome](const JsonError& error) {
                ++outcome->errors;
                outcome->message = error.message();
            });
        EXPECT_EQ(outcome->calls(), 0) << "answered inside the call";
        EXPECT_TRUE(queue.runUntil([&] { return outcome->errors > 0 || outcome->calls() > 0; }, 20000));
        // The wait ends at the first callback. Draining the queue lets a failure that follows a
        // success be counted before the outcome is copied.
        queue.runUntilIdle();
        return *outcome;
    }

    JsonOutcome fetch(const std::string& path, int64_t timeout, const Json::OnSuccess& inspect = {})
    {
        const std::string url = backend.server().url(path);
        return run([&](const Json& j, auto ok, auto fail) { j.fetch(url, false, timeout, ok, fail); }, inspect);
    }

    Json json{context};
};

TEST_F(JsonTest, FailuresCarryTheirMessages)
{
    backend.server().answer("GET", "/slow", ScriptedAnswer{.status = 200, .body = "{}", .delayMs = 1500});
    backend.server().answer("GET", "/gone", ScriptedAnswer{.status = 404, .body = ""});
    // One byte over the limit, the smallest body that must be refused.
    backend.server().answer("GET", "/huge",
                            ScriptedAnswer{.status = 200, .body = std::string(Json::MAX_ANSWER_BYTES + 1, ' ')});
    const std::string slowUrl = backend.server().url("/slow");

    struct Case {
        const char* name;
        std::string path;
        int64_t timeout;
        std::string expected;
        bool exact;
    };
    // The slow answer takes 1500 ms, so a limit of 300 ms expires first, while 0 and negative
    // values must wait it out.
    const std::vector<Case> cases = {
        {"time-out", "/slow", 300, "Timeout 300ms " + slowUrl, true},
        {"no limit with 0", "/slow", 0, "", true},
        {"no limit with -5", "/slow", -5, "", true},
        {"status", "/gone", 0, "404", false},
        {"too large", "/huge", 0, "larger than", false},
    };
    for (const Case& c : cases) {
        const JsonOutcome outcome = fetch(c.path, c.timeout);
        if (c.expected.empty()) {
            EXPECT_EQ(outcome.successes, 1) << c.name << ": " << outcome.message;
        } else if (c.exact) {
            EXPECT_EQ(outcome.message, c.expected) << c.name;
        } else {
            EXPECT_NE(outcome.message.find(c.expected), std::string::npos) << c.name << ": " << outcome.message;
            // A request given up for its size must say so, not surface as a plain abort.
            EXPECT_NE(outcome.message, "Aborted") << c.name;
        }
    }
}

TEST_F(JsonTest, ASuccessCallbackThatThrowsIsFollowedByTheFailureCallback)
{
    // The throw happens inside the success callback, and its text must arrive as the error
    // message.
    const JsonOutcome outcome =
        fetch("/tcf2/de.json", 0, [](const std::string&) { throw std::runtime_error("cannot use it"); });
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.message, "cannot use it");
}

TEST_F(JsonTest, CookiesChangeNothingAndABlankBodyIsAGet)
{
    backend.server().answer("POST", "/echo", ScriptedAnswer{.status = 200, .body = "posted"});
    backend.server().answer("GET", "/echo", ScriptedAnswer{.status = 200, .body = "got"});
    const std::string url = backend.server().url("/echo");

    EXPECT_EQ(run([&](const Json& j, auto ok, auto fail) { j.fetch(url, true, 0, ok, fail); }).body, "got");
    EXPECT_EQ(run([&](const Json& j, auto ok, auto fail) { j.fetch(url, false, 0, ok, fail); }).body, "got");
    // Taken before the posts below add to the log, so it holds just the two fetches, which differ
    // in the cookie flag alone.
    const auto requests = backend.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers, requests[1].headers);
    EXPECT_EQ(requests[0].header("Accept"), "application/json");

    // The url answers "got" to GET and "posted" to POST, so the body returned tells which method
    // was used.
    for (const std::string blank : {"", "   "}) {
        EXPECT_EQ(run([&](const Json& j, auto ok, auto fail) { j.post(url, blank, false, 1000, ok, fail); }).body,
                  "got");
    }
    const JsonOutcome posted =
        run([&](const Json& j, auto ok, auto fail) { j.post(url, R"({"a":1})", false, 1000, ok, fail); });
    EXPECT_EQ(posted.body, "posted");
    EXPECT_EQ(backend.server().requests().back().body, R"({"a":1})");
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core::gvltest
