/*
 * Drives HttpRequests from call to callback: a request starts on the test's thread, a transport
 * carries it out, and the answer comes back through a main queue that the test pumps by hand. The
 * fixture's run method therefore starts a request, pumps until a callback has fired, then pumps on
 * until the queue is idle. Real transfers go through CurlTransport to a fake backend, while a
 * scripted transport serves where a test must see the exact request or force a failure. The last
 * test leaves the fixture aside and lets the owners disappear during a request.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "modules/helpers/OptionalOptions.h"
#include "modules/httpRequests/Constants.h"
#include "modules/httpRequests/HttpRequests.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/CurlTransport.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/FakeBackend.h"
#include "tests/support/ScriptedTransport.h"

namespace vardenix::modules::httpRequests {
namespace {

using helpers::HeaderField;
using helpers::OptionalOptions;
using platform::MainQueue;
using platform::net::CurlTransport;
using platform::net::CurlTransportOptions;
using platform::net::TransportFailureKind;
using testing::CapturedConsole;
using testing::FakeBackend;
using testing::HeaderFields;
using testing::ScriptedAnswer;
using testing::ScriptedTransport;
using Kind = HttpFailure::Kind;

// How long a test waits for what must come: a guard against a hang, never a
// limit that a busy machine could miss.
constexpr int64_t HANG_GUARD_MS = 60000;
// How long the backend keeps back what must not come in time; it lets go
// as soon as the test ends.
constexpr int64_t NEVER_MS = 60000;

// Body and content type have defaults because many tests care about the status alone. The type
// names no charset, so a body sent with it is decoded as UTF-8.
ScriptedAnswer answerWith(int status, std::string body = {}, std::string contentType = "application/json")
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.contentType = std::move(contentType);
    return answer;
}

// What a request's callbacks saw.
struct Outcome {
    // Counters, not flags, so that a callback which fires twice is noticed.
    int successes = 0;
    int errors = 0;
    std::string body;
    std::optional<HttpFailure> failure;

    // Usable as a failure message even when the request succeeded and there is no failure to read.
    std::string text() const { return failure ? failure->text() : "(no failure)"; }
};

// A device whose facts the tests know.
class KnownDevice final : public platform::Device {
public:
    std::optional<std::string> languageCode() const override { return "de"; }
    // Shows up again as the system version in the User-Agent that the header tests expect.
    std::string osVersion() const override { return "6.1.0-test"; }
};

class HttpRequestsTest : public ::testing::Test {
protected:
    // The context is complete before any HttpRequests is built from it. Tests may still change its
    // transport or bundle id afterwards, as long as they do so before they call make.
    HttpRequestsTest()
    {
        context->mainQueue = &queue;
        context->bundleId = "com.example.host";
        context->device = std::make_shared<KnownDevice>();
        context->transport = std::make_shared<CurlTransport>(queue);
    }

    using Start = std::function<void(HttpRequests::OnSuccess, HttpRequests::OnError)>;

    // Starts a request and drives the queue until it has answered, then a
    // little longer so that a second callback would show.
    Outcome run(const Start& start, HttpRequests::OnSuccess extraSuccess = {})
    {
        // Shared with both callbacks, so a callback that is still held after run has returned
        // writes into live memory and not into a dead stack frame.
        auto outcome = std::make_shared<Outcome>();
        start(
            [outcome, extraSuccess](std::string body) {
                ++outcome->successes;
                outcome->body = body;
                // The extra callback runs after the success is recorded, so the outcome is already
                // complete if it throws.
                if (extraSuccess) extraSuccess(std::move(body));
            },
            [outcome](const HttpFailure& failure) {
                ++outcome->errors;
                outcome->failure = failure;
            });
        // Either callback ends the wait. The guard turns a request that never answers into a test
        // failure instead of a hang.
        EXPECT_TRUE(queue.runUntil([&] { return outcome->errors > 0 || outcome->successes > 0; }, HANG_GUARD_MS));
        queue.runUntilIdle();
        // Both counters may reach 1 in the same run: a success callback that throws is followed by
        // the error callback. Two calls of the same one are the fault looked for here.
        EXPECT_LE(outcome->errors, 1);
        EXPECT_LE(outcome->successes, 1);
        return *outcome;
    }

    // The callbacks come from run, so the caller sees one finished Outcome and no asynchronous
    // code.
    Outcome get(const HttpRequests& http, const std::string& url)
    {
        return run([&](auto onSuccess, auto onError) { http.get(url, std::nullopt, onSuccess, onError); });
    }

    Outcome post(const HttpRequests& http, const std::string& url, const std::string& body,
                 const std::optional<OptionalOptions>& options = std::nullopt)
    {
        return run([&](auto onSuccess, auto onError) { http.post(url, body, options, onSuccess, onError); });
    }

    // The null transport makes the instance use the one in the context. A test that replaces
    // context->transport must therefore do so before calling this.
    HttpRequests make(int64_t timeout = 15000) { return HttpRequests(nullptr, timeout, context); }

    // Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper alone,
    // not the calling test, and it keeps the lines below from reading an empty failure.
    static void expectFailure(const Outcome& outcome, Kind kind, const std::string& text, int status)
    {
        EXPECT_EQ(outcome.successes, 0);
        ASSERT_EQ(outcome.errors, 1);
        EXPECT_EQ(outcome.failure->kind(), kind);
        EXPECT_EQ(outcome.failure->text(), text);
        EXPECT_EQ(outcome.failure->status(), status);
        // Holds for every failure passed here, timeouts included: being offline is a fact of its
        // own and not implied by a missing answer.
        EXPECT_FALSE(outcome.failure->offline());
    }

    // Members are destroyed in reverse order, so the context lets go of its transport before the
    // queue that the transport refers to is destroyed.
    MainQueue queue;
    FakeBackend backend;
    std::shared_ptr<platform::Context> context = std::make_shared<platform::Context>();
};

TEST_F(HttpRequestsTest, AnswersBelow300ReachOnSuccessWithTheBody)
{
    // One instance serves all the rows, which also shows that it can be used for several requests
    // in turn.
    const auto http = make();
    for (const auto& [status, body] :
         std::vector<std::pair<int, std::string>>{{200, R"({"ok":true})"}, {200, ""}, {204, ""}, {203, "partial"}}) {
        SCOPED_TRACE(status);
        // The same path is scripted anew for each row, so the URL stays equal and the answer alone
        // varies. Empty bodies are included because they must count as a success and not as a
        // missing answer.
        backend.answer("GET", "/doc", answerWith(status, body));
        const auto outcome = get(http, backend.url("/doc"));
        EXPECT_EQ(outcome.errors, 0) << outcome.text();
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.body, body);
    }
}

TEST_F(HttpRequestsTest, StatusFailuresCarryTheExactTextsAndTheStatus)
{
    const auto http = make();
    const std::string url = backend.url("/settings/en.json");
    struct Case {
        int status;
        Kind kind;
        std::string text;
    };
    // The hundreds decide the kind: 300 is a redirect failure, 403 to 499 blame the client, 500
    // and 503 the server, and 600 falls outside these classes. A status without a standard reason,
    // such as 499, gets "Unknown Status Code" in its place.
    const std::vector<Case> cases = {
        {300, Kind::Redirect,
         "RedirectResponseException: Unhandled redirect: " + url + ". Status: 300 Multiple Choices"},
        {403, Kind::ClientRequest, "ClientRequestException: Client request(" + url + ") invalid: 403 Forbidden"},
        {404, Kind::ClientRequest, "ClientRequestException: Client request(" + url + ") invalid: 404 Not Found"},
        {499, Kind::ClientRequest,
         "ClientRequestException: Client request(" + url + ") invalid: 499 Unknown Status Code"},
        {500, Kind::ServerResponse, "ServerResponseException: Server error(" + url + ": 500 Internal Server Error."},
        {503, Kind::ServerResponse, "ServerResponseException: Server error(" + url + ": 503 Service Unavailable."},
        {600, Kind::BadResponse,
         "ResponseException: Bad response: the answer from " + url + " has the status 600 Unknown Status Code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The body is recognisable on purpose. The texts are compared whole, so they would differ
        // if any of it leaked into the failure.
        backend.answer("GET", "/settings/en.json", answerWith(c.status, "the body of a refused answer"));
        expectFailure(get(http, url), c.kind, c.text, c.status);
    }
}

TEST_F(HttpRequestsTest, GetFollowsRedirectsAndTheFinalAnswerDecides)
{
    const auto http = make();
    // Builds a 302 that names its target in Location and has an empty body.
    auto redirect = [](const std::string& to) {
        ScriptedAnswer answer = answerWith(302);
        answer.headers = {{"Location", to}};
        return answer;
    };
    backend.answer("GET", "/old", redirect("/new"));
    backend.answer("GET", "/new", answerWith(200, "moved here"));
    // The target has no scripted answer, so the chain ends in the backend's own reply for an
    // unknown path.
    backend.answer("GET", "/gone", redirect("/missing"));
    // The same path redirects for both methods, so the method alone explains the different results
    // below.
    backend.answer("POST", "/old", redirect("/new"));

    const auto followed = get(http, backend.url("/old"));
    EXPECT_EQ(followed.successes, 1) << followed.text();
    EXPECT_EQ(followed.body, "moved here");

    // A missing file answers 403; the failure names the URL the caller asked for.
    expectFailure(get(http, backend.url("/gone")), Kind::ClientRequest,
                  "ClientRequestException: Client request(" + backend.url("/gone") + ") invalid: 403 Forbidden", 403);

    // A POST is not followed: the 302 itself becomes the failure, and its text names the first
    // URL.
    expectFailure(post(http, backend.url("/old"), "{}"), Kind::Redirect,
                  "RedirectResponseException: Unhandled redirect: " + backend.url("/old") + ". Status: 302 Found", 302);
}

TEST_F(HttpRequestsTest, TimeoutsGiveTheirTexts)
{
    // Holds back the whole answer, so the overall request timeout is what ends the wait.
    ScriptedAnswer slow = answerWith(200, "late");
    slow.delayMs = NEVER_MS;
    backend.answer("GET", "/slow", slow);
    ScriptedAnswer stalled = answerWith(200, std::string(200, 'x'));
    // Sends 20 of the 200 bytes and then goes quiet. The transfer has begun, so the idle limit can
    // be told apart from a request that got no answer.
    stalled.stallAfterBytes = 20;
    stalled.stallMs = NEVER_MS;
    backend.answer("GET", "/stalled", stalled);

    const std::string slowUrl = backend.url("/slow");
    // The timeout of 300 ms is repeated in the text, and the status is 0 because no answer was
    // completed.
    expectFailure(
        get(make(300), slowUrl), Kind::RequestTimeout,
        "HttpRequestTimeoutException: Request timeout has been expired [url=" + slowUrl + ", request_timeout=300 ms]",
        0);

    // Without a request timeout, the transport's idle limit ends the wait.
    context->transport = std::make_shared<CurlTransport>(queue, CurlTransportOptions{.idleTimeoutMs = 300});
    const std::string stalledUrl = backend.url("/stalled");
    expectFailure(
        get(make(HttpRequests::NO_TIMEOUT), stalledUrl), Kind::SocketTimeout,
        "SocketTimeoutException: Socket timeout has been expired [url=" + stalledUrl + ", socket_timeout=unknown] ms",
        0);
}

TEST_F(HttpRequestsTest, SendsTheHeaderFieldsOfItsTableInOrder)
{
    const auto http = make();
    backend.answer("GET", "/read", answerWith(200));
    backend.answer("POST", "/save", answerWith(200));
    const OptionalOptions saveOptions{"omit",
                                      {{"Accept", "application/json"},
                                       {"Access-Control-Allow-Origin", "*"},
                                       {"X-Request-ID", "6f1c2a4e-0b7d-4c55-9a0e-3f2d1b8c7e61"}},
                                      "cors"};
    // The non-ASCII bytes let the body comparison below show that a request body is sent byte for
    // byte.
    const std::string body = R"({"query":"mutation","consent":"Gr)"
                             "\xC3\xBC\xC3\x9F\"}";

    // Calls http.get directly because the fixture's get passes no options, and here they have to
    // be given to show that they are ignored.
    EXPECT_EQ(run([&](auto s, auto e) { http.get(backend.url("/read"), saveOptions, s, e); }).successes, 1);
    EXPECT_EQ(post(http, backend.url("/save"), body).successes, 1);
    EXPECT_EQ(post(http, backend.url("/save"), body, saveOptions).successes, 1);

    // Joins the parts of userAgentInfo with slashes behind "Mobile". The version comes from
    // KnownDevice and the last part from the context's bundle id.
    const std::string& agent = http.userAgent();
    EXPECT_EQ(agent, "Mobile/Linux/6.1.0-test/1.7.1/com.example.host");
    EXPECT_EQ(http.userAgentInfo(), (sdk::UserAgentInfo{"Linux", "6.1.0-test", "1.7.1", "com.example.host"}));

    auto layerFields = [](const testing::RecordedRequest& request) {
        HeaderFields fields;
        for (const auto& field : request.headers) {
            // Added by the transport, not by the layer.
            if (field.first == "Host" || field.first == "Content-Length" ||
                (field.first == "Accept" && field.second == "*/*")) {
                continue;
            }
            fields.push_back(field);
        }
        return fields;
    };
    const auto requests = backend.requests();
    // Stops the test here if a request is missing, since the lines below index into the list.
    ASSERT_EQ(requests.size(), 3u);
    // A GET ignores its options.
    EXPECT_EQ(layerFields(requests[0]), (HeaderFields{{"Accept", "application/json"}, {"User-Agent", agent}}));
    EXPECT_EQ(layerFields(requests[1]), (HeaderFields{{"Content-Type", "application/json"}, {"User-Agent", agent}}));
    // The headers of the options stand between Content-Type and User-Agent in their given order.
    // The credentials and mode of the options add no header field.
    EXPECT_EQ(layerFields(requests[2]), (HeaderFields{{"Content-Type", "application/json"},
                                                      {"Accept", "application/json"},
                                                      {"Access-Control-Allow-Origin", "*"},
                                                      {"X-Request-ID", "6f1c2a4e-0b7d-4c55-9a0e-3f2d1b8c7e61"},
                                                      {"User-Agent", agent}}));
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].body, body);
    EXPECT_EQ(requests[2].body, body);
}

TEST_F(HttpRequestsTest, DecodesTheBodyWithItsDeclaredCharset)
{
    const auto http = make();
    struct Case {
        std::string contentType;
        std::string bytes;
        std::optional<std::string> text;  // nullopt: a decode failure
    };
    // The expected text is UTF-8 whatever charset came in: the Latin-1 byte FC has to arrive as C3
    // BC, and DF as C3 9F.
    const std::string grussUtf8 = "Gr\xC3\xBC\xC3\x9F";
    // The same bytes pass or fail by their declaration. FC DF reads as Latin-1, but it is no valid
    // UTF-8, which applies when no charset is named, and no ASCII either. An unknown charset fails
    // even for plain ASCII bytes, so there is no silent fallback.
    const std::vector<Case> cases = {
        {"text/plain; charset=ISO-8859-1", "Gr\xFC\xDF", grussUtf8},
        {"text/plain;charset=\"latin1\"", "Gr\xFC\xDF", grussUtf8},
        {"application/json", grussUtf8, grussUtf8},
        {"application/json; charset=UTF-8", grussUtf8, grussUtf8},
        {"text/plain; charset=us-ascii", "plain", std::string("plain")},
        {"application/json", "Gr\xFC\xDF", std::nullopt},
        {"text/plain; charset=us-ascii", "Gr\xFC\xDF", std::nullopt},
        {"text/plain; charset=x-klingon", "plain", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        backend.answer("GET", "/text", answerWith(200, c.bytes, c.contentType));
        const auto outcome = get(http, backend.url("/text"));
        if (c.text) {
            EXPECT_EQ(outcome.successes, 1) << outcome.text();
            EXPECT_EQ(outcome.body, *c.text);
        } else {
            EXPECT_EQ(outcome.successes, 0);
            ASSERT_EQ(outcome.errors, 1);
            // A 200 with an undecodable body is a failure of its own kind, and the success
            // callback is not called with damaged text.
            EXPECT_EQ(outcome.failure->kind(), Kind::Decode) << outcome.text();
        }
    }
    backend.answer("GET", "/text", answerWith(200, "x", "text/plain; charset=x-klingon"));
    // The text quotes the charset name as the server declared it.
    EXPECT_EQ(get(http, backend.url("/text")).text(), "CharacterCodingException: Unsupported charset: x-klingon");
}

// Long ASCII stretches are checked several bytes at a time; a sequence
// beside them is still judged whole, wherever it falls in such a stretch.
TEST_F(HttpRequestsTest, JudgesEveryUtf8SequenceInALongBody)
{
    const auto http = make();
    struct Case {
        std::string sequence;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"\xC3\xBC", true},      {"\xF0\x9F\x98\x80", true}, {"\xFC", false},  // a Latin-1 byte
        {"\xE2\x82", false},                                                   // cut short, ASCII follows
        {"\xED\xA0\x80", false},                                               // a surrogate
        {"\xC0\xAF", false},                                                   // an overlong form
    };
    // The tail is longer than the range of offsets, so ASCII follows the sequence at every
    // position tried.
    const std::string stretch(17, 'a');
    for (const auto& c : cases) {
        // Shifts the sequence through nine starting positions, 0 to 8, so it meets the block
        // boundaries of the check at different places.
        for (std::size_t offset = 0; offset <= 8; ++offset) {
            const std::string body = std::string(offset, 'a') + c.sequence + stretch;
            SCOPED_TRACE(::testing::PrintToString(body));
            backend.answer("GET", "/text", answerWith(200, body));
            const auto outcome = get(http, backend.url("/text"));
            if (c.valid) {
                // Comparing the whole body also catches a sequence that is accepted but changed or
                // shortened on the way.
                EXPECT_EQ(outcome.body, body) << outcome.text();
            } else {
                ASSERT_EQ(outcome.errors, 1);
                EXPECT_EQ(outcome.failure->kind(), Kind::Decode) << outcome.text();
            }
        }
    }
    // A sequence cut short by the end of the body.
    backend.answer("GET", "/text", answerWith(200, stretch + "\xF0\x9F\x98"));
    EXPECT_EQ(get(http, backend.url("/text")).errors, 1);
}

TEST_F(HttpRequestsTest, GetReturnsBeforeItsTaskRunsAndOutlivesItsInstance)
{
    backend.answer("GET", "/doc", answerWith(200, "body"));
    bool flagSetAfterGet = false;
    bool flagSeenBySuccess = false;
    const auto outcome = run(
        [&](auto onSuccess, auto onError) {
            // The temporary is destroyed at the end of this statement, before the queue is pumped,
            // so the running request must own what it needs and not reach back into the instance.
            HttpRequests(nullptr, 15000, context).get(backend.url("/doc"), std::nullopt, onSuccess, onError);
            flagSetAfterGet = true;
        },
        [&](std::string) { flagSeenBySuccess = flagSetAfterGet; });
    EXPECT_EQ(outcome.successes, 1) << outcome.text();
    EXPECT_TRUE(flagSeenBySuccess);
}

TEST_F(HttpRequestsTest, FailureRaisedByOnSuccessGoesToOnErrorAfterIt)
{
    const auto http = make();
    backend.answer("GET", "/doc", answerWith(200, "not json"));
    struct Case {
        std::function<void()> raise;
        std::string text;
    };
    // An ordinary exception is wrapped as a callback failure with its message kept. A thrown
    // HttpFailure passes through with its own kind, which is why the second text starts with the
    // name used for decode failures.
    const std::vector<Case> cases = {
        {[] { throw std::runtime_error("Unexpected character at 0"); }, "CallbackException: Unexpected character at 0"},
        {[] { throw HttpFailure(Kind::Decode, "own failure"); }, "CharacterCodingException: own failure"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> calls;
        // The start lambda returns before any callback runs, and its parameters end with it, so
        // the inner lambdas copy onSuccess and onError. calls and c live in the enclosing loop and
        // may be captured by reference.
        const auto outcome = run([&](auto onSuccess, auto onError) {
            http.get(
                backend.url("/doc"), std::nullopt,
                [&, onSuccess](std::string body) {
                    calls.push_back("success");
                    onSuccess(std::move(body));
                    // Thrown after the success has been recorded, so the outcome holds both the
                    // success and the failure that follows it.
                    c.raise();
                },
                [&, onError](const HttpFailure& failure) {
                    calls.push_back("error");
                    onError(failure);
                });
        });
        EXPECT_EQ(calls, (std::vector<std::string>{"success", "error"}));
        EXPECT_EQ(outcome.text(), c.text);
    }
}

TEST_F(HttpRequestsTest, FailureRaisedByOnErrorEndsOnlyItsTask)
{
    const auto http = make();
    backend.answer("GET", "/missing", answerWith(404));
    backend.answer("GET", "/doc", answerWith(200, "still here"));
    // Installed before the request starts, because the exception is reported on the console while
    // the queue is being pumped.
    CapturedConsole console;
    int errors = 0;
    // Goes around run because this error callback has to throw, and run's own callbacks do not.
    http.get(
        backend.url("/missing"), std::nullopt, [](std::string) {},
        [&](const HttpFailure&) {
            ++errors;
            throw std::runtime_error("host callback broke");
        });
    // An exception that escaped from the queue would end the test here. It has to stop at the task
    // that raised it.
    ASSERT_TRUE(queue.runUntil([&] { return errors > 0; }, HANG_GUARD_MS));
    queue.runUntilIdle();
    EXPECT_EQ(errors, 1);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(console.contains("host callback broke"));

    // The same instance and queue still deliver after the broken callback.
    EXPECT_EQ(get(http, backend.url("/doc")).body, "still here");
}

TEST_F(HttpRequestsTest, TransportRefusalsAndLimitsBecomeTransportFailures)
{
    // Names under .invalid are reserved and do not resolve, so the request fails without depending
    // on an outside server.
    const auto refused = get(make(), "http://example.invalid/settings.json");
    ASSERT_EQ(refused.errors, 1);
    EXPECT_EQ(refused.failure->kind(), Kind::Transport);
    // rfind with position 0 matches at the start alone, so this tests a prefix. The rest of the
    // text is the transport's own wording and is left open.
    EXPECT_EQ(refused.failure->text().rfind("IOException: Exception in http request: ", 0), 0u) << refused.text();
    EXPECT_EQ(refused.failure->status(), 0);

    backend.answer("GET", "/big", answerWith(200, std::string(64, 'b')));
    // The limit of 16 bytes belongs to this transport and the answer has 64. A timeout of 0 is
    // accepted here because the transport is passed in explicitly.
    const HttpRequests capped(std::make_shared<CurlTransport>(queue, CurlTransportOptions{.maxBodyBytes = 16}), 0,
                              context);
    const auto tooLarge = get(capped, backend.url("/big"));
    ASSERT_EQ(tooLarge.errors, 1);
    // A body over the limit is an error and is not handed over cut short, although the backend
    // answered with 200.
    EXPECT_EQ(tooLarge.failure->kind(), Kind::Transport);
    EXPECT_EQ(tooLarge.failure->text().rfind("IOException: Exception in http request: ", 0), 0u) << tooLarge.text();
}

TEST_F(HttpRequestsTest, AnAnswerCapTravelsWithTheRequestAndHoldsWhateverTheTransport)
{
    // A transport that hands over whatever it got: the cap still holds.
    auto given = std::make_shared<ScriptedTransport>(queue);
    const HttpRequests http(given, 0, context);
    struct Case {
        std::optional<std::size_t> cap;
        std::size_t size;
        bool fits;
    };
    // The limit is inclusive: 4096 bytes fit a cap of 4096 and fail at 4095. Without a cap the
    // same body passes.
    for (const Case c : {Case{std::nullopt, 4096, true}, Case{4096, 4096, true}, Case{4095, 4096, false}}) {
        SCOPED_TRACE(c.cap ? std::to_string(*c.cap) : "none");
        given->always(ScriptedTransport::respond(200, std::string(c.size, 'b')));
        // get and post take the cap as a separate last argument, so both are checked to pass it
        // on.
        for (const bool isGet : {true, false}) {
            const auto outcome = run([&](auto onSuccess, auto onError) {
                if (isGet) {
                    http.get("https://cdn.example/a", std::nullopt, onSuccess, onError, c.cap);
                } else {
                    http.post("https://cdn.example/a", "{}", std::nullopt, onSuccess, onError, c.cap);
                }
            });
            // The request carries the cap as well, so a transport that honours it can stop early.
            // The check in the request layer covers one that does not.
            EXPECT_EQ(given->requests().back().maxBodyBytes, c.cap);
            if (c.fits) {
                EXPECT_EQ(outcome.body.size(), c.size);
            } else {
                ASSERT_EQ(outcome.errors, 1);
                EXPECT_EQ(outcome.failure->kind(), Kind::Transport) << outcome.text();
                // The transport did report a 200, but a body over the cap turns the result into a
                // transport failure without a status.
                EXPECT_EQ(outcome.failure->status(), 0);
            }
        }
    }

    // The real transport stops receiving at the request's cap.
    backend.answer("GET", "/big", answerWith(200, std::string(64 * 1024, 'b')));
    // The body has 65536 bytes against a cap of 1024. The cap comes from the call, as this
    // transport was built without a limit of its own.
    const auto tooLarge = run(
        [&](auto onSuccess, auto onError) { make().get(backend.url("/big"), std::nullopt, onSuccess, onError, 1024); });
    ASSERT_EQ(tooLarge.errors, 1);
    EXPECT_EQ(tooLarge.failure->kind(), Kind::Transport) << tooLarge.text();
}

TEST_F(HttpRequestsTest, UserAgentPartsLoseControlCharacters)
{
    // CR and LF end a header line in HTTP, so an id that kept them could add a field of its own to
    // each request. A tab and DEL stand for the other control characters.
    context->bundleId = "com.example\r\nX-Evil: 1\t\x7F";
    const auto http = make();
    // The info keeps the id as the host gave it; the removal applies to the header text.
    EXPECT_EQ(http.userAgentInfo().appID, context->bundleId);
    // Printable characters stay, spaces and colons included, so the pieces around the removed
    // bytes simply join up.
    EXPECT_EQ(http.userAgent(), "Mobile/Linux/6.1.0-test/1.7.1/com.exampleX-Evil: 1");

    backend.answer("GET", "/doc", answerWith(200));
    EXPECT_EQ(get(http, backend.url("/doc")).successes, 1);
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Read back from the backend, so this covers what was really sent and not just what the getter
    // reports.
    EXPECT_EQ(requests[0].header("User-Agent"), http.userAgent());
    EXPECT_FALSE(requests[0].header("X-Evil"));
}

TEST_F(HttpRequestsTest, TimeoutAppliesOnlyToTheContextsTransport)
{
    auto given = std::make_shared<ScriptedTransport>(queue);
    given->always(ScriptedTransport::respond(200));
    // With a transport handed in, the timeout is neither checked nor passed on: 0 and -5 are
    // accepted, and even 15000 leaves timeoutMs empty.
    for (int64_t timeout : {int64_t{0}, int64_t{-5}, int64_t{15000}}) {
        const HttpRequests http(given, timeout, context);
        EXPECT_EQ(get(http, "https://cdn.example/a").successes, 1);
        ASSERT_FALSE(given->requests().empty());
        EXPECT_FALSE(given->requests().back().timeoutMs) << timeout;
    }

    auto own = std::make_shared<ScriptedTransport>(queue);
    own->always(ScriptedTransport::respond(200));
    // From here on the context's transport is in use, and its requests do carry the timeout of the
    // instance.
    context->transport = own;
    for (int64_t timeout : {int64_t{0}, int64_t{-1}}) {
        // Zero and negative values are refused in the constructor, before any request could be
        // started with them.
        EXPECT_THROW(HttpRequests(nullptr, timeout, context), std::invalid_argument) << timeout;
    }
    EXPECT_TRUE(own->requests().empty());
    // The context is required even when the transport is given.
    EXPECT_THROW(HttpRequests(given, 15000, nullptr), std::invalid_argument);

    // 1 is the smallest value tried and is passed on unchanged. NO_TIMEOUT is accepted as well and
    // turns into an absent value, not into a very large number.
    for (const auto& [timeout, expected] : std::vector<std::pair<int64_t, std::optional<int64_t>>>{
             {15000, 15000}, {1, 1}, {HttpRequests::NO_TIMEOUT, std::nullopt}}) {
        EXPECT_EQ(get(make(timeout), "https://cdn.example/a").successes, 1);
        ASSERT_FALSE(own->requests().empty());
        EXPECT_EQ(own->requests().back().timeoutMs, expected) << timeout;
    }
}

TEST_F(HttpRequestsTest, FactsComeFromTheFailureNotFromItsText)
{
    auto fake = std::make_shared<ScriptedTransport>(queue);
    context->transport = fake;
    const auto http = make();

    // Offline is decided by the kind the transport reports; the message is free text.
    fake->always(ScriptedTransport::fail(TransportFailureKind::Offline, "Could not resolve host: cdn.example"));
    const auto offline = get(http, "https://cdn.example/settings.json");
    ASSERT_EQ(offline.errors, 1);
    EXPECT_EQ(offline.failure->kind(), Kind::Transport);
    EXPECT_TRUE(offline.failure->offline());
    EXPECT_EQ(offline.failure->status(), 0);
    // The text also contains the offline constant, so a caller that searches the text finds the
    // same fact that offline() gives.
    EXPECT_NE(offline.failure->text().find(Constants::CONNECTION_OFFLINE), std::string::npos) << offline.text();
    EXPECT_EQ(offline.failure->text().rfind("IOException: Exception in http request: ", 0), 0u);

    // "403" in the URL makes no "not found": the status decides.
    fake->always(ScriptedTransport::fail(TransportFailureKind::Timeout, "Operation timed out"));
    const std::string url = "https://cdn.example/403/settings.json";
    // The transport reports a plain timeout, and the layer adds the URL and its own limit of 15000
    // ms to the text.
    const auto timedOut = get(http, url);
    expectFailure(
        timedOut, Kind::RequestTimeout,
        "HttpRequestTimeoutException: Request timeout has been expired [url=" + url + ", request_timeout=15000 ms]", 0);
    // The text does contain the not-found constant although this is a timeout. A caller that
    // searched the text would be misled, so kind and status are what to rely on.
    EXPECT_NE(timedOut.failure->text().find(Constants::RESOURCE_NOT_FOUND), std::string::npos);

    fake->always(ScriptedTransport::fail(TransportFailureKind::Other, "Connection reset by peer"));
    // For other transport failures the message follows the fixed prefix word for word.
    EXPECT_EQ(get(http, url).text(), "IOException: Exception in http request: Connection reset by peer");

    // Without a detail the name stands alone, with no colon left hanging behind it.
    EXPECT_EQ(HttpFailure(Kind::Callback, "").text(), "CallbackException");
}

// A host may let go of everything (the context that owns the transport, the
// request layer) from inside a callback, and may let its queue go while
// requests whose callbacks hold everything are in flight: those callbacks
// then end on the transport's own I/O thread, and the transport with them.
// Neither ends the process nor posts into the queue that is gone. Repeated.
TEST(HttpRequestsOwners, TheHostMayLetGoOfEverythingWhileRequestsAreInFlight)
{
    FakeBackend backend;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    // Keeps its answer back until the test sets released, so the test decides when the answer
    // arrives in relation to the queue's end. The wait is bounded, so a failing test does not
    // block the backend for good.
    backend.route("GET", "/held", [&](const testing::RecordedRequest&) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(HANG_GUARD_MS), [&] { return released; });
        return answerWith(200, "late");
    });
    backend.answer("GET", "/now", answerWith(200, "now"));

    // Everything a host owns, held by its callbacks only.
    struct Host {
        // Held by pointer so that the test can destroy the queue while requests are still running.
        std::unique_ptr<MainQueue> queue = std::make_unique<MainQueue>();
        std::shared_ptr<platform::Context> context = std::make_shared<platform::Context>();
        std::shared_ptr<HttpRequests> http;
        std::promise<void> allGone;

        Host()
        {
            // The context takes a plain pointer and does not own the queue, which is why the queue
            // can go while the context lives on in the callbacks.
            context->mainQueue = queue.get();
            http = std::make_shared<HttpRequests>(nullptr, 15000, context);
        }
    };
    struct Owners {
        // Copies the shared pointers, so the context and the request layer stay alive for as long
        // as some callback holds this object.
        explicit Owners(Host& host) : context(host.context), http(host.http), allGone(host.allGone) {}
        // Runs when the last callback holding this object is destroyed, and so reports that moment
        // from whichever thread it happens on. A promise can be set once, which fits the single
        // Owners made for each Host.
        ~Owners() { allGone.set_value(); }
        std::shared_ptr<platform::Context> context;
        std::shared_ptr<HttpRequests> http;
        // A reference into Host, so the Host must stay in scope until the destructor has run.
        std::promise<void>& allGone;
    };

    // The outcome depends on how threads interleave, so one pass would prove little.
    constexpr int ROUNDS = 20;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        {
            // The held route reads this flag under the same mutex. It is reset before each round,
            // or the second round's requests would be answered at once.
            std::lock_guard lock(mutex);
            released = false;
        }
        // Let go of inside a callback, on the queue's thread.
        {
            Host host;
            auto gone = host.allGone.get_future();
            auto owners = std::make_shared<Owners>(host);
            int answered = 0;
            host.http->get(
                backend.url("/now"), std::nullopt,
                [&answered, owners](std::string) mutable {
                    ++answered;
                    // Drops the context and the request layer while the layer is still delivering
                    // this very answer, so the delivery must not use either of them afterwards.
                    owners->context.reset();
                    owners->http.reset();
                },
                [owners](const HttpFailure& failure) { ADD_FAILURE() << failure.text(); });
            // The test gives up its own references, so from here on the callbacks alone keep
            // everything alive.
            owners.reset();
            host.context.reset();
            host.http.reset();
            ASSERT_TRUE(host.queue->runUntil([&] { return answered == 1; }, HANG_GUARD_MS));
            host.queue->runUntilIdle();
            // A wait of zero is enough: once the queue is idle, both callbacks must have been
            // destroyed, and Owners with them.
            EXPECT_EQ(gone.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        }
        // Held by requests in flight when the queue goes.
        {
            Host host;
            auto gone = host.allGone.get_future();
            auto owners = std::make_shared<Owners>(host);
            // Three requests share one Owners, so the promise is set when the callbacks of the
            // last one go.
            for (int i = 0; i < 3; ++i) {
                // Neither callback may run: the queue that would deliver the answer is gone before
                // the backend replies. They are destroyed without being called.
                host.http->get(
                    backend.url("/held"), std::nullopt, [owners](std::string) { ADD_FAILURE() << "answered late"; },
                    [owners](const HttpFailure& failure) { ADD_FAILURE() << failure.text(); });
            }
            owners.reset();
            host.context.reset();
            host.http.reset();
            host.queue->runUntilIdle();  // the requests go out
            // Comes before the release on purpose, so the answers arrive when there is no queue
            // left to post to.
            host.queue.reset();
            {
                // The flag changes under the mutex, so a route handler cannot check it, miss the
                // notification and sleep on.
                std::lock_guard lock(mutex);
                released = true;
            }
            // Three handlers may be waiting, so all of them are woken.
            changed.notify_all();
            // This time the callbacks end on another thread, so the test has to wait for them. It
            // also keeps host in scope until Owners has set the promise that lives inside it.
            ASSERT_EQ(gone.wait_for(std::chrono::milliseconds(HANG_GUARD_MS)), std::future_status::ready);
        }
    }
}

}  // namespace
}  // namespace vardenix::modules::httpRequests
