/*
 * Tests CurlTransport against real servers on the loopback address, along with the policy
 * functions for hosts, redirects and curl errors. Most exchanges go through `fetch`, which sends a
 * request, drives the main queue until the completion has run, and hands back either a response or
 * a failure. Scripted answers come from a FakeBackend. Two servers defined here cover what those
 * tests need beyond it: StoringServer controls single connections byte by byte, and
 * UntrustedTlsServer offers a self-signed certificate. Tests that need a certain order between
 * threads force it with a flag and a condition variable instead of relying on timing.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/net/CurlPolicy.h"
#include "platform/net/CurlTransport.h"
#include "tests/support/FakeBackend.h"
#include "tests/support/TempDir.h"

namespace vardenix::platform::net {
namespace {

using testing::FakeBackend;
using testing::HeaderFields;
using testing::RecordedRequest;
using testing::ScriptedAnswer;
using testing::TempDir;

// How long a test waits for what must come: a guard against a hang, never a
// limit that a busy machine could miss.
constexpr int64_t HANG_GUARD_MS = 60000;
// How long a scripted server keeps back what must not come in time: the
// fake backend lets go of it as soon as the test ends.
constexpr int64_t NEVER_MS = 60000;

ScriptedAnswer answerWith(int status, std::string body = {}, HeaderFields headers = {})
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

ScriptedAnswer redirectTo(int status, const std::string& location)
{
    return answerWith(status, {}, {{"Location", location}});
}

TransportRequest getOf(std::string url, HeaderList headers = {})
{
    TransportRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.headers = std::move(headers);
    return request;
}

// Starts from a GET and overrides the method and the body, so the two builders treat the URL and
// the headers alike.
TransportRequest postOf(std::string url, std::string body, HeaderList headers = {})
{
    TransportRequest request = getOf(std::move(url), std::move(headers));
    request.method = "POST";
    request.body = std::move(body);
    return request;
}

// The fields a test's caller set, without those the transport adds itself.
HeaderFields callerFields(const RecordedRequest& request)
{
    // Keeps the order and any repeated fields, which the header test compares exactly. The two
    // names are matched in this spelling only.
    HeaderFields fields;
    for (const auto& field : request.headers) {
        if (field.first == "Host" || field.first == "Content-Length") continue;
        fields.push_back(field);
    }
    return fields;
}

// The failure is looked at first. The wording is also compared as text: the test of concurrent
// transfers expects strings that begin with "status 200".
std::string describe(const TransportResult& result)
{
    if (result.failure) {
        return "failure " + std::to_string(static_cast<int>(result.failure->kind)) + ": " + result.failure->description;
    }
    if (result.response) return "status " + std::to_string(result.response->status);
    return "nothing";
}

// The order of the members matters: the transport is built last because `makeTransport` hands it
// the queue, and it is destroyed first, while the queue and the backend still exist.
class CurlTransportTest : public ::testing::Test {
protected:
    std::unique_ptr<CurlTransport> makeTransport(CurlTransportOptions options = {})
    {
        return std::make_unique<CurlTransport>(queue, options);
    }

    // Sends and drives the queue until the answer; checks that it comes once
    // and never inside send.
    TransportResult fetch(TransportRequest request, CurlTransport& transport)
    {
        // The callback writes into these locals by reference. The count is checked right after
        // `send`, where it must still be 0, and again once the queue is idle, where a second
        // completion would show up as 2.
        int calls = 0;
        std::optional<TransportResult> result;
        transport.send(std::move(request), [&](TransportResult r) {
            ++calls;
            result = std::move(r);
        });
        EXPECT_EQ(calls, 0) << "answered inside send";
        EXPECT_TRUE(queue.runUntil([&] { return result.has_value(); }, HANG_GUARD_MS));
        queue.runUntilIdle();
        EXPECT_EQ(calls, 1);
        if (!result) return TransportResult{};
        // Comparing the two flags for inequality demands exactly one of them: a result with both a
        // response and a failure fails, and so does one with neither.
        EXPECT_NE(result->response.has_value(), result->failure.has_value());
        return *result;
    }

    TransportResult fetch(TransportRequest request) { return fetch(std::move(request), *transport); }

    // Falls back to Other when there is no failure, so callers get a value in every case. A test
    // that expects Other still fails then, through the check on the first line.
    static TransportFailureKind failureKind(const TransportResult& result)
    {
        EXPECT_TRUE(result.failure.has_value()) << describe(result);
        return result.failure ? result.failure->kind : TransportFailureKind::Other;
    }

    MainQueue queue;
    FakeBackend backend;
    std::unique_ptr<CurlTransport> transport = makeTransport();
};

TEST_F(CurlTransportTest, AnswersCarryStatusReasonHeadersBodyAndUrl)
{
    struct Case {
        int status;
        std::string body;
        bool chunked;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {200, R"({"a":1})", false, "OK"},
        {200, "", false, "OK"},
        {204, "", false, "No Content"},
        {403, "denied", false, "Forbidden"},
        {500, "broken", false, "Internal Server Error"},
        {200, std::string(100000, 'x'), true, "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The same field name is sent twice to show that repeated headers stay separate and in
        // order, and are neither merged nor overwritten.
        ScriptedAnswer answer = answerWith(c.status, c.body, {{"X-Repeat", "one"}, {"X-Repeat", "two"}});
        answer.chunked = c.chunked;
        backend.answer("GET", "/doc", answer);
        const auto result = fetch(getOf(backend.url("/doc?x=1")));
        ASSERT_TRUE(result.response) << describe(result);
        EXPECT_EQ(result.response->status, c.status);
        EXPECT_EQ(result.response->reasonPhrase, c.reason);
        EXPECT_EQ(result.response->body, c.body);
        EXPECT_EQ(result.response->url, backend.url("/doc?x=1"));
        std::vector<std::string> repeats;
        for (const auto& [name, value] : result.response->headers) {
            if (name == "X-Repeat") repeats.push_back(value);
        }
        EXPECT_EQ(repeats, (std::vector<std::string>{"one", "two"}));
    }
}

TEST_F(CurlTransportTest, SendsCallerHeadersInTheirOrderAndTheBodyAsIs)
{
    backend.answer("POST", "/save", answerWith(200));
    backend.answer("GET", "/read", answerWith(200));
    // Holds two letters outside ASCII, each as two UTF-8 bytes, so a change of encoding or a
    // length counted in characters would show in the stored body.
    const std::string body = "{\"name\":\"Gr\xC3\xBC\xC3\x9F\"}";
    const HeaderList postFields = {{"Content-Type", "application/json"},
                                   {"Zeta", "1"},
                                   {"Alpha", "2"},
                                   {"Zeta", "3"},
                                   {"X-Empty", ""},
                                   {"User-Agent", "agent/1"}};
    ASSERT_TRUE(fetch(postOf(backend.url("/save"), body, postFields)).response);
    const HeaderList getFields = {{"Accept", "application/json"}, {"User-Agent", "agent/1"}};
    ASSERT_TRUE(fetch(getOf(backend.url("/read"), getFields)).response);

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, body);
    // No "Expect: 100-continue"; curl's own "Accept: */*" comes first on a POST.
    HeaderFields expectedPost = {{"Accept", "*/*"}};
    // The whole list is compared, so the order, the repeated "Zeta" and the field with an empty
    // value must all survive.
    expectedPost.insert(expectedPost.end(), postFields.begin(), postFields.end());
    EXPECT_EQ(callerFields(requests[0]), expectedPost);
    // The caller's Accept replaces curl's default.
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(callerFields(requests[1]), HeaderFields(getFields.begin(), getFields.end()));
}

TEST_F(CurlTransportTest, FollowsRedirectsOfGetOnly)
{
    backend.answer("GET", "/final", answerWith(200, "done", {{"X-Final", "yes"}}));
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        backend.clearRequests();
        // The hop carries a body and a header of its own. Neither may appear in the result, which
        // has to describe the final answer alone.
        backend.answer("GET", "/start", answerWith(status, "moved", {{"Location", "/final"}, {"X-Hop", "1"}}));
        const auto result = fetch(getOf(backend.url("/start")));
        ASSERT_TRUE(result.response) << describe(result);
        EXPECT_EQ(result.response->status, 200);
        EXPECT_EQ(result.response->body, "done");
        EXPECT_EQ(result.response->url, backend.url("/final"));
        for (const auto& field : result.response->headers) EXPECT_NE(field.first, "X-Hop");
        // One request for /start and one for /final; the requests were cleared at the top of the
        // loop, so earlier statuses do not count here.
        EXPECT_EQ(backend.requestCount(), 2u);
    }

    backend.clearRequests();
    // A redirected POST is handed back as it is: the caller sees the 302, and the count of 1 shows
    // that /final was never asked.
    backend.answer("POST", "/start", redirectTo(302, "/final"));
    const auto posted = fetch(postOf(backend.url("/start"), "{}"));
    ASSERT_TRUE(posted.response);
    EXPECT_EQ(posted.response->status, 302);
    EXPECT_EQ(backend.requestCount(), 1u);
}

TEST_F(CurlTransportTest, StopsAfterTheRedirectLimit)
{
    backend.answer("GET", "/loop", redirectTo(302, "/loop"));
    auto limited = makeTransport(CurlTransportOptions{.maxRedirects = 3});
    const auto result = fetch(getOf(backend.url("/loop")), *limited);
    EXPECT_EQ(failureKind(result), TransportFailureKind::Other);
    // The first request plus three followed redirects make four. The fourth answer redirects once
    // more, which is over the limit and turns into a failure.
    EXPECT_EQ(backend.requestCount(), 4u);
}

TEST_F(CurlTransportTest, RefusesRequestsThatBreakItsRulesWithoutTraffic)
{
    // Each entry breaks one rule: plain http to a host that is not loopback, a scheme other than
    // http or https, text that is no URL, a line break in a header value, a colon in a header
    // name, or an unsupported method. Those that point at the running backend would raise its
    // request count if they got out.
    const std::vector<TransportRequest> requests = {
        getOf("http://example.invalid/settings.json"),
        getOf("http://10.0.0.1/"),
        getOf("ftp://127.0.0.1:" + std::to_string(backend.port()) + "/"),
        getOf("file:///etc/passwd"),
        getOf("no url at all"),
        getOf(backend.url("/a"), {{"X-Injected", "a\r\nX-Evil: 1"}}),
        getOf(backend.url("/a"), {{"Bad:Name", "a"}}),
        [&] {
            auto put = postOf(backend.url("/a"), "{}");
            put.method = "PUT";
            return put;
        }(),
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.url);
        const auto result = fetch(request);
        EXPECT_EQ(failureKind(result), TransportFailureKind::Refused);
        if (result.failure) {
            EXPECT_FALSE(result.failure->description.empty());
        }
    }
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(CurlTransportTest, RefusesARedirectToPlainHttpOffLoopback)
{
    // Names under .invalid are reserved and do not resolve. A transport that followed this
    // redirect would report a failed lookup, which is classified as Offline, so Refused shows that
    // the hop was turned down beforehand.
    backend.answer("GET", "/away", redirectTo(302, "http://example.invalid/x"));
    const auto result = fetch(getOf(backend.url("/away")));
    EXPECT_EQ(failureKind(result), TransportFailureKind::Refused);
}

TEST(CurlTransportPolicy, LoopbackHosts)
{
    // Covers upper and lower case, the whole 127.x.x.x range, IPv6 with and without brackets, and
    // an IPv4 loopback address mapped into IPv6.
    for (const char* host :
         {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "[::1]", "::1", "[::ffff:127.0.0.1]"}) {
        EXPECT_TRUE(curlPolicy::isLoopbackHost(host)) << host;
    }
    // These come close without matching: a name that merely begins with "localhost", the first
    // address after the 127 range, the IPv6 address next to ::1, the unspecified address, and an
    // empty host.
    for (const char* host : {"example.com", "localhost.example.com", "128.0.0.1", "10.0.0.1", "[::2]", "0.0.0.0", ""}) {
        EXPECT_FALSE(curlPolicy::isLoopbackHost(host)) << host;
    }
}

TEST(CurlTransportPolicy, RedirectHops)
{
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // A hop from https may go only to https, even when the target is loopback. A hop from loopback
    // http may go to https or to another loopback address, where the port may differ.
    const Case cases[] = {
        {"https://a.example/x", "https://b.example/y", true},   {"http://127.0.0.1:1/x", "https://b.example/y", true},
        {"http://127.0.0.1:1/x", "http://localhost:2/y", true}, {"https://a.example/x", "http://a.example/y", false},
        {"https://a.example/x", "http://127.0.0.1/y", false},   {"http://127.0.0.1:1/x", "http://b.example/y", false},
        {"https://a.example/x", "ftp://a.example/y", false},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto next = curlPolicy::acceptedRedirect(c.from, c.to, why);
        EXPECT_EQ(next.has_value(), c.allowed) << c.from << " -> " << c.to;
        // The reason has to be filled in exactly when the hop is refused, so an allowed hop must
        // leave it empty.
        EXPECT_EQ(why.empty(), c.allowed) << why;
    }
}

TEST(CurlTransportPolicy, ClassifiesCurlErrors)
{
    struct Case {
        CURLcode code;
        long osErrno;
        TransportFailureKind kind;
    };
    // The curl code alone does not decide: a failed connect counts as Offline with ENETUNREACH but
    // as Other with ECONNREFUSED, where the network works and only the server said no.
    const Case cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0, TransportFailureKind::Offline},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, TransportFailureKind::Offline},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, TransportFailureKind::Offline},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, TransportFailureKind::Other},
        {CURLE_OPERATION_TIMEDOUT, 0, TransportFailureKind::Timeout},
        {CURLE_FILESIZE_EXCEEDED, 0, TransportFailureKind::TooLarge},
        {CURLE_PEER_FAILED_VERIFICATION, 0, TransportFailureKind::Other},
        {CURLE_RECV_ERROR, ECONNRESET, TransportFailureKind::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(curlPolicy::classify(c.code, c.osErrno), c.kind) << curl_easy_strerror(c.code);
    }
}

TEST_F(CurlTransportTest, WholeExchangeLimitEndsASlowAnswer)
{
    ScriptedAnswer slow = answerWith(200, "late");
    // The server holds its answer for 60000 ms while the request allows 300, so only the limit on
    // the whole exchange can end this soon.
    slow.delayMs = NEVER_MS;
    backend.answer("GET", "/slow", slow);
    auto request = getOf(backend.url("/slow"));
    request.timeoutMs = 300;
    EXPECT_EQ(failureKind(fetch(request)), TransportFailureKind::Timeout);
}

TEST_F(CurlTransportTest, IdleLimitEndsASilentTransfer)
{
    // Two kinds of silence are tried: one after 10 of the 1000 body bytes, the other before
    // anything has been sent. The limit belongs to the transport here, and the request sets none
    // of its own.
    ScriptedAnswer stalled = answerWith(200, std::string(1000, 'x'));
    stalled.stallAfterBytes = 10;
    stalled.stallMs = NEVER_MS;
    ScriptedAnswer silent = answerWith(200, "late");
    silent.delayMs = NEVER_MS;
    backend.answer("GET", "/stalled", stalled);
    backend.answer("GET", "/silent", silent);
    auto idle = makeTransport(CurlTransportOptions{.idleTimeoutMs = 300});
    for (const char* path : {"/stalled", "/silent"}) {
        SCOPED_TRACE(path);
        const auto result = fetch(getOf(backend.url(path)), *idle);
        EXPECT_EQ(failureKind(result), TransportFailureKind::IdleTimeout) << describe(result);
    }
}

TEST_F(CurlTransportTest, BodyCapAppliesWithAndWithoutContentLength)
{
    auto capped = makeTransport(CurlTransportOptions{.maxBodyBytes = 1024});
    auto roomy = makeTransport();
    struct Case {
        const char* transport;
        // The request's own cap; the smaller of the two applies.
        std::optional<std::size_t> requestCap;
        std::size_t size;
        bool chunked;
        bool fits;
    };
    // The rows sit on the boundary: 1024 bytes fit a cap of 1024 and 1025 do not. In the row with
    // 8192 the request asks for more than its transport allows, and the smaller 1024 still
    // applies, so 4096 bytes are too many.
    const std::vector<Case> cases = {
        {"capped", std::nullopt, 1024, false, true},
        {"capped", std::nullopt, 1024, true, true},
        {"capped", std::nullopt, 4096, false, false},
        {"capped", std::nullopt, 4096, true, false},
        {"capped", 8192, 4096, true, false},
        {"roomy", 1024, 1024, true, true},
        {"roomy", 1024, 1025, false, false},
        {"roomy", 1024, 1025, true, false},
        // Far more than the cap, without a length: the transfer ends at the
        // cap instead of taking it all in.
        {"roomy", 1024, 32u * 1024u * 1024u, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.transport) + " " + std::to_string(c.size) + (c.chunked ? " chunked" : " sized") +
                     " cap " + (c.requestCap ? std::to_string(*c.requestCap) : "none"));
        ScriptedAnswer big = answerWith(200, std::string(c.size, 'b'));
        // A chunked answer announces no length, so the cap can only be noticed while the body
        // arrives; a sized one gives the total in its headers.
        big.chunked = c.chunked;
        backend.answer("GET", "/big", big);
        TransportRequest request = getOf(backend.url("/big"));
        request.maxBodyBytes = c.requestCap;
        const auto result = fetch(request, std::string(c.transport) == "capped" ? *capped : *roomy);
        if (c.fits) {
            ASSERT_TRUE(result.response) << describe(result);
            EXPECT_EQ(result.response->body.size(), c.size);
        } else {
            EXPECT_EQ(failureKind(result), TransportFailureKind::TooLarge) << describe(result);
        }
    }
}

TEST_F(CurlTransportTest, ConnectionRefusedIsAnOtherFailureWithCurlsWords)
{
    int closedPort = 0;
    {
        // Lives just long enough to get a port. After the block nothing listens there, so the
        // connect below is refused.
        FakeBackend gone;
        closedPort = gone.port();
    }
    const auto result = fetch(getOf("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
    EXPECT_EQ(failureKind(result), TransportFailureKind::Other);
    if (result.failure) {
        EXPECT_FALSE(result.failure->description.empty());
    }
}

TEST_F(CurlTransportTest, LoopbackNeverGoesThroughAProxy)
{
    FakeBackend proxy;
    backend.answer("GET", "/doc", answerWith(200, "direct"));
    const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    // Each variable names a proxy that really runs and counts its requests, so a transfer that
    // went through it would be noticed at the end.
    for (const char* name : names) ::setenv(name, proxy.baseUrl().c_str(), 1);
    const auto result = fetch(getOf(backend.url("/doc")));
    // Cleared before the ASSERT below, which leaves the function when it fails and would let the
    // variables reach later tests.
    for (const char* name : names) ::unsetenv(name);
    ASSERT_TRUE(result.response) << describe(result);
    EXPECT_EQ(result.response->body, "direct");
    EXPECT_EQ(proxy.requestCount(), 0u);
}

TEST_F(CurlTransportTest, ConcurrentTransfersAnswerInCompletionOrder)
{
    // The first request's answer is kept back until the second one's has
    // reached the caller.
    std::mutex mutex;
    std::condition_variable changed;
    bool fastArrived = false;
    backend.route("GET", "/slow", [&](const RecordedRequest&) {
        std::unique_lock lock(mutex);
        // Keeps the backend's handler waiting until the fast answer has been delivered. The
        // predicate is checked before the wait begins, so a notification that came earlier is not
        // lost.
        changed.wait_for(lock, std::chrono::milliseconds(HANG_GUARD_MS), [&] { return fastArrived; });
        return answerWith(200, "slow");
    });
    backend.answer("GET", "/fast", answerWith(200, "fast"));
    std::vector<std::string> order;
    transport->send(getOf(backend.url("/slow")),
                    [&](TransportResult r) { order.push_back(describe(r) + " " + r.response->body); });
    transport->send(getOf(backend.url("/fast")), [&](TransportResult r) {
        order.push_back(describe(r) + " " + r.response->body);
        {
            // The flag is set under the mutex, so the change cannot slip in between the handler's
            // check of it and its going to sleep.
            std::lock_guard lock(mutex);
            fastArrived = true;
        }
        changed.notify_all();
    });
    ASSERT_TRUE(queue.runUntil([&] { return order.size() == 2; }, HANG_GUARD_MS));
    // The slow request was sent first, so this order shows that a pending transfer does not hold
    // up a later one.
    EXPECT_EQ(order, (std::vector<std::string>{"status 200 fast", "status 200 slow"}));
}

TEST_F(CurlTransportTest, ShutdownAnswersTransfersInFlightOnce)
{
    ScriptedAnswer slow = answerWith(200, "slow");
    slow.delayMs = NEVER_MS;
    backend.answer("GET", "/slow", slow);
    int calls = 0;
    std::optional<TransportResult> result;
    transport->send(getOf(backend.url("/slow")), [&](TransportResult r) {
        ++calls;
        result = std::move(r);
    });
    // The queue has nothing to run meanwhile, so wait on the backend directly.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(HANG_GUARD_MS);
    while (backend.requestCount() == 0 && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Makes sure the request has reached the server, so the transport is destroyed during a
    // transfer and not before one.
    ASSERT_EQ(backend.requestCount(), 1u);
    transport.reset();
    // Runs whatever the destroyed transport left in the queue. Afterwards the completion must have
    // been called once, with a failure.
    queue.runUntilIdle();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(result && result->failure) << (result ? describe(*result) : "none");
    EXPECT_EQ(result->failure->kind, TransportFailureKind::Other);
}

// The last owner of a transport may go inside one of its completions: on the
// queue's thread, or, once the queue is gone, on the transport's own I/O
// thread, which lets go of the completions it can no longer deliver. Neither
// ends the process (a thread that waits for itself), and nothing is posted
// into the queue that is gone. Repeated, with transfers of both kinds in
// flight at once.
TEST(CurlTransportOwners, EveryOwnerMayGoFromInsideACompletion)
{
    FakeBackend backend;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    // Answered once the test lets go, after the queue has gone.
    backend.route("GET", "/held", [&](const RecordedRequest&) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(HANG_GUARD_MS), [&] { return released; });
        return answerWith(200, "late");
    });
    backend.answer("GET", "/now", answerWith(200, "now"));

    constexpr int ROUNDS = 20;
    constexpr int EACH = 3;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        {
            std::lock_guard lock(mutex);
            released = false;
        }
        // Both are made anew in each round because the round destroys them; the queue goes by hand
        // in the middle, ahead of the transfers still held back.
        auto queue = std::make_unique<MainQueue>();
        auto transport = std::make_shared<CurlTransport>(*queue);
        // Set once every completion, and with them every owner, has gone.
        auto allGone = std::make_shared<std::promise<void>>();
        std::future<void> gone = allGone->get_future();
        // Points to nothing and exists for its deleter, which a shared_ptr runs even for a null
        // pointer once the last copy has gone. Each completion keeps a copy, so the promise is
        // fulfilled when the last completion is destroyed, whether or not it was called.
        std::shared_ptr<void> sentinel(nullptr, [allGone](void*) { allGone->set_value(); });

        int answered = 0;
        for (int i = 0; i < EACH; ++i) {
            transport->send(getOf(backend.url("/now")),
                            [&answered, owner = transport, sentinel](TransportResult result) mutable {
                                EXPECT_TRUE(result.response) << describe(result);
                                ++answered;
                                owner.reset();
                            });
            transport->send(getOf(backend.url("/held")), [owner = transport, sentinel](TransportResult result) {
                ADD_FAILURE() << "answered after its queue had gone: " << describe(result);
            });
        }
        // Gives up the test's own shares. From here on only the six completions of this round keep
        // the transport alive.
        transport.reset();
        sentinel.reset();
        // Only the three /now transfers can finish here, since the handler of /held waits for a
        // flag that is still false.
        ASSERT_TRUE(queue->runUntil([&] { return answered == EACH; }, HANG_GUARD_MS));
        // The queue goes before the held answers are let loose, so their completions can no longer
        // be delivered and may only be destroyed.
        queue.reset();
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        // Waits until the remaining completions have been destroyed. A thread stuck waiting for
        // itself would keep the future from becoming ready, and the round would fail here.
        ASSERT_EQ(gone.wait_for(std::chrono::milliseconds(HANG_GUARD_MS)), std::future_status::ready);
    }
}

// A loopback HTTP/1.1 server that keeps connections open and stores every
// request it reads. A GET of /warm is answered, on a connection kept open
// for the next request. A GET of /endless is answered with a body without a
// length, 8 KiB of it, and then nothing more until the client goes. Any other
// request is stored and its connection then closed without a byte of answer:
// a server that took the request and went away before it said so.
class StoringServer {
public:
    // No port is set, so the system picks a free one, which `getsockname` then reads back for
    // `url`. The thread starts last, once the socket is listening.
    StoringServer()
    {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listenFd_, 16) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // Saved first, because `close` may overwrite errno before the exception is built.
            const int error = errno;
            ::close(listenFd_);
            throw std::system_error(error, std::generic_category(), "bind");
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~StoringServer()
    {
        {
            // Shutting the sockets down wakes the threads blocked in `recv`. Doing it in the same
            // locked step as `stopping_` means a connection is either in `open_` and shut down
            // here, or sees the flag in `acceptLoop` and is closed there. The lock ends before the
            // joins, because `serve` needs it to finish.
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        ::shutdown(listenFd_, SHUT_RDWR);
        // The acceptor must be joined first: it alone adds to `connections_`, so afterwards the
        // loop can walk the vector without the lock. The listening socket is closed last, when no
        // thread uses it any more.
        acceptor_.join();
        for (auto& connection : connections_) connection.join();
        ::close(listenFd_);
    }

    std::string url(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    // "METHOD path body" per request read, in arrival order.
    std::vector<std::string> arrivals() const
    {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

    // Counts the connections ever accepted, closed ones included, because finished threads stay in
    // the vector until the destructor joins them.
    std::size_t connections() const
    {
        std::lock_guard lock(mutex_);
        return connections_.size();
    }

private:
    void acceptLoop()
    {
        while (true) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard lock(mutex_);
            if (fd < 0) {
                // An interrupted `accept4` is tried again; any other error ends the loop,
                // including the one caused by the shutdown in the destructor.
                if (errno == EINTR && !stopping_) continue;
                return;
            }
            // A connection that got in while the server was stopping has missed the round of
            // shutdowns. A thread serving it could block in `recv` for good and hang the
            // destructor's join.
            if (stopping_) {
                ::close(fd);
                return;
            }
            open_.insert(fd);
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        // Lives as long as the connection, because one `recv` may bring in the start of the next
        // request along with the end of this one.
        std::string buffer;
        while (true) {
            const auto request = readRequest(fd, buffer);
            if (!request) break;
            // The space after the path belongs to the match: it separates path and body, so a
            // longer path such as /warmer does not count.
            const bool warm = request->rfind("GET /warm ", 0) == 0;
            const bool endless = request->rfind("GET /endless ", 0) == 0;
            {
                // Stored before anything is answered or closed, so a client that has seen the
                // outcome will find its request in `arrivals`.
                std::lock_guard lock(mutex_);
                arrivals_.push_back(*request);
            }
            if (endless) {
                // The chunk size is hexadecimal: 2000 is 0x2000, or 8192 bytes. The closing chunk
                // of size zero is never sent, so for the client the body stays unfinished.
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2000\r\n" + std::string(0x2000, 'e') + "\r\n";
                if (sendAll(fd, answer)) readRequest(fd, buffer);  // returns once the client has gone
                break;
            }
            if (!warm) break;
            if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")) break;
        }
        // Removing and closing happen under one lock. Otherwise the destructor could shut down a
        // descriptor number that had been closed and already given to something else.
        std::lock_guard lock(mutex_);
        open_.erase(fd);
        ::close(fd);
    }

    // One `send` may take only part of the bytes, so the rest is sent in further rounds.
    // MSG_NOSIGNAL turns a connection closed by the client into an error return, where a SIGPIPE
    // could end the whole test process.
    static bool sendAll(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The next request on the connection as "METHOD path body"; nullopt once
    // the connection ends.
    static std::optional<std::string> readRequest(int fd, std::string& buffer)
    {
        // Appends what one `recv` delivers, and answers false when the client has closed the
        // connection or an error occurred.
        auto fill = [&] {
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        };
        std::size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) return std::nullopt;
        }
        const std::string head = buffer.substr(0, headEnd);
        std::size_t bodyLength = 0;
        // The first match is the end of the request line, so the loop starts with the first
        // header. The last header has no line end within `head`: `find` then gives npos, the
        // computed length becomes huge, and `substr` cuts it off at the end of the text.
        for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
            std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
            for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The name was lowered above, so any spelling matches. It takes up 15 characters with
            // its colon, and `stoul` skips the space that follows: "Content-Length: 10" gives 10.
            // Without the header the length stays 0.
            if (line.rfind("content-length:", 0) == 0) bodyLength = std::stoul(line.substr(15));
        }
        // The 4 stands for the blank line that ends the head. The body may come in later pieces,
        // so reading goes on until all of it is there.
        while (buffer.size() < headEnd + 4 + bodyLength) {
            if (!fill()) return std::nullopt;
        }
        // Cuts off the protocol version: "GET /warm HTTP/1.1" becomes "GET /warm". The separating
        // space is added even when the body is empty, which is why a stored GET ends in a space.
        const std::string requestLine = head.substr(0, head.find(" HTTP/"));
        std::string request = requestLine + " " + buffer.substr(headEnd + 4, bodyLength);
        // Removes just this request, so bytes of a following one stay for the next call.
        buffer.erase(0, headEnd + 4 + bodyLength);
        return request;
    }

    int listenFd_ = -1;
    int port_ = 0;
    // Guards the flag, the open descriptors, the arrivals and the list of threads, which the test,
    // the acceptor and the connection threads share. Mutable so that the const getters can lock
    // it.
    mutable std::mutex mutex_;
    bool stopping_ = false;
    // Descriptors being served at the moment; `serve` takes its own out before closing it.
    std::set<int> open_;
    std::vector<std::string> arrivals_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// A body without a length that goes past the cap ends the transfer there,
// without waiting for the rest: this server sends no more and keeps the
// connection open, so a transfer that waited would end only by the idle
// limit.
TEST_F(CurlTransportTest, ATransferEndsAtTheCapWithoutWaitingForTheRest)
{
    StoringServer server;
    auto request = getOf(server.url("/endless"));
    // The server sends 8192 bytes, eight times this cap, and then falls silent.
    request.maxBodyBytes = 1024;
    EXPECT_EQ(failureKind(fetch(request)), TransportFailureKind::TooLarge);
}

// A save that the server stored before the connection died is not sent a
// second time by the transport, although a GET left a connection open that
// the save could have gone on (and that the GETs do share).
TEST_F(CurlTransportTest, ARequestNotSafeToRepeatArrivesOncePerSend)
{
    StoringServer server;
    std::vector<std::string> expected;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto warm = fetch(getOf(server.url("/warm")));
        ASSERT_TRUE(warm.response) << describe(warm);
        // The round number makes each body different, so a repeated save can be told from the next
        // one in the list of arrivals.
        const std::string body = "{\"save\":" + std::to_string(round) + "}";
        // The server closes the connection without an answer, and the caller has to learn of that
        // as a failure even though the save was stored.
        EXPECT_EQ(failureKind(fetch(postOf(server.url("/save"), body))), TransportFailureKind::Other);
        expected.push_back("GET /warm ");
        expected.push_back("POST /save " + body);
    }
    // Three rounds make six entries. A save sent again by the transport would appear as an extra
    // one.
    EXPECT_EQ(server.arrivals(), expected);
    // One connection for the GETs, one of its own for each save.
    EXPECT_EQ(server.connections(), 4u);
}

// A loopback https server whose certificate nobody trusts.
class UntrustedTlsServer {
public:
    // Makes a fresh key and a certificate signed with that same key, writes both as PEM files
    // because the server is given paths, and then starts the server on a port the system picks.
    UntrustedTlsServer()
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from an hour ago until an hour from now, and issued for the address the test
        // connects to, so dates and name give no cause for refusal and only the missing trust is
        // left.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // The issuer is the certificate's own subject, which makes it self-signed. The name is
        // copied, so its entry has to be added before this call.
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        const auto certPath = (dir_.path() / "cert.pem").string();
        const auto keyPath = (dir_.path() / "key.pem").string();
        FILE* out = std::fopen(certPath.c_str(), "w");
        PEM_write_X509(out, cert);
        std::fclose(out);
        out = std::fopen(keyPath.c_str(), "w");
        PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(out);
        X509_free(cert);
        EVP_PKEY_free(key);

        server_ = std::make_unique<httplib::SSLServer>(certPath.c_str(), keyPath.c_str());
        server_->Get("/", [this](const httplib::Request&, httplib::Response& res) {
            ++served;
            res.set_content("secret", "text/plain");
        });
        // Binding happens here and not on the thread, so the port is known and `url` works as soon
        // as the constructor returns.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
    }
    ~UntrustedTlsServer()
    {
        // Makes the blocking listen call on the thread return; joining without it would wait for
        // good.
        server_->stop();
        thread_.join();
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Atomic because the handler counts on a server thread while the test reads the value on its
    // own.
    std::atomic<int> served{0};

private:
    // Declared first and so destroyed last: the folder with the two PEM files outlasts the server
    // that was given their paths.
    TempDir dir_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(CurlTransportTest, VerifiesTheTlsPeer)
{
    UntrustedTlsServer tls;
    const auto result = fetch(getOf(tls.url()));
    EXPECT_EQ(failureKind(result), TransportFailureKind::Other);
    // The failure alone could have come after the exchange. The count of 0 shows that the request
    // never reached the handler, so no content was served to a client that had not accepted the
    // certificate.
    EXPECT_EQ(tls.served.load(), 0);
}

}  // namespace
}  // namespace vardenix::platform::net
