#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vardenix::platform::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TransportRequest {
    std::string method;  // "GET" or "POST"
    std::string url;     // absolute
    HeaderList headers;  // sent in this order
    std::string body;    // sent as is (POST)
    // Whole-exchange limit; absent means none (the idle limit still applies).
    std::optional<int64_t> timeoutMs;
    // The largest answer body this request accepts, in bytes; absent means
    // the transport's own cap. A transport never accepts more than its own
    // cap, and ends a transfer as soon as its body goes past the smaller of
    // the two (failure kind TooLarge), so a hostile answer costs no more
    // memory than the cap.
    std::optional<std::size_t> maxBodyBytes = std::nullopt;
};

// Why a transfer produced no answer. An answer with any status code is not a
// failure at this level: the caller decides what a status means.
enum class TransportFailureKind {
    Timeout,      // the whole-exchange limit was reached
    IdleTimeout,  // nothing was received for the idle limit
    Offline,      // no network: host or proxy not resolvable, network unreachable
    TooLarge,     // the answer went past the body size cap
    Refused,      // the request broke a rule of the transport (scheme, redirect)
    Other,        // any other transport error (connection refused or lost, TLS, ...)
};

struct TransportFailure {
    TransportFailureKind kind = TransportFailureKind::Other;
    std::string description;  // the transport's own words, one line
};

struct TransportResponse {
    int status = 0;
    std::string reasonPhrase;  // as the server sent it; may be empty
    HeaderList headers;        // of the final answer, in arrival order
    std::string body;          // raw bytes
    std::string url;           // final URL after redirects
};

// Exactly one of `response` and `failure` is set.
struct TransportResult {
    std::optional<TransportResponse> response;
    std::optional<TransportFailure> failure;
};

// The device's HTTP client. `send` may be called from the main thread only;
// it returns at once and `done` is called exactly once, on the main queue
// the transport was built with, never inside `send`; only when that queue
// is gone first is `done` let go of uncalled, on whatever thread holds it.
class HttpTransport {
public:
    using Done = std::function<void(TransportResult)>;
    virtual ~HttpTransport() = default;
    virtual void send(TransportRequest request, Done done) = 0;
};

}  // namespace vardenix::platform::net
