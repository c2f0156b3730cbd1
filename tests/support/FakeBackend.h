#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vardenix::testing {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// One request as the backend received it.
struct RecordedRequest {
    std::string method;
    std::string path;      // percent-decoded, without the query
    std::string query;     // as sent, without the '?'
    HeaderFields headers;  // as sent: names as spelled, in arrival order, repeats kept
    std::string body;

    // The value of the first field named `name` (any case), or nullopt.
    std::optional<std::string> header(std::string_view name) const;
};

// What the backend answers to one request.
struct ScriptedAnswer {
    int status = 200;
    std::string body{};
    std::string contentType = "application/json";
    HeaderFields headers{};  // extra fields, e.g. {"Location", url}
    // Wait this long before answering.
    int64_t delayMs = 0;
    // Send the body without a Content-Length, in chunked encoding.
    bool chunked = false;
    // When set: send the head and this many bytes of the body, then stay
    // silent for `stallMs` and drop the connection.
    std::optional<std::size_t> stallAfterBytes{};
    int64_t stallMs = 0;
    // After `delayMs`, close the connection without sending anything.
    bool dropConnection = false;
    // What the server made of the request, for a listing of the traffic;
    // never sent.
    std::string note{};
};

// One request with the answer it got.
struct Exchange {
    RecordedRequest request;
    int status = 0;
    std::string note;
};

// A real HTTP/1.1 server on 127.0.0.1 at an ephemeral port, serving on its
// own threads from construction to destruction.
//
// A request goes to the handler routed for its method and exact path; a GET
// without one is served from the fixture folder (a file that is missing, or
// outside the folder, answers 403 as the real backend does); anything else
// answers 404. Every request is recorded, headers in the order they arrived.
// Connections are not kept alive: each request comes on its own connection.
class FakeBackend {
public:
    using Handler = std::function<ScriptedAnswer(const RecordedRequest&)>;

    explicit FakeBackend(std::filesystem::path fixtureRoot = {});
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    // baseUrl() + path
    std::string url(std::string_view path) const;
    int port() const { return port_; }

    // Thread-safe. A later route for the same method and path replaces the
    // earlier one. Handlers run on the server's threads.
    void route(const std::string& method, const std::string& path, Handler handler);
    // The same answer to every request for `method` and `path`.
    void answer(const std::string& method, const std::string& path, ScriptedAnswer answer);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    void clearRequests();
    // The requests answered since the last call, oldest first. A request is
    // logged here once its answer is chosen, before the answer is sent.
    std::vector<Exchange> takeExchanges();

private:
    class Server;
    class Connection;

    void acceptLoop();
    void serve(int fd);
    ScriptedAnswer dispatch(const RecordedRequest& request);
    ScriptedAnswer fileAnswer(const std::string& path) const;
    // Waits up to `ms`, returning early when the backend shuts down.
    void pause(int64_t ms);

    std::filesystem::path fixtureRoot_;
    int listenFd_ = -1;
    int port_ = 0;
    std::unique_ptr<Server> server_;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::atomic<bool> stopping_{false};
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    std::vector<RecordedRequest> requests_;
    std::vector<Exchange> exchanges_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace vardenix::testing
