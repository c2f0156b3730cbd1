#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/net/HttpTransport.h"

namespace vardenix::platform {
class MainQueue;
}

namespace vardenix::platform::net {

struct CurlTransportOptions {
    // A transfer that receives nothing for this long fails as IdleTimeout.
    int64_t idleTimeoutMs = 30000;
    // An answer body larger than this fails as TooLarge, whatever the
    // request allows; a request may set a smaller cap of its own. As large
    // as the largest answer the SDK takes (a long consents history).
    std::size_t maxBodyBytes = 64u * 1024u * 1024u;
    int maxRedirects = 5;
};

// The real HTTP client, over libcurl's multi interface on one I/O thread.
// Rules it always keeps: TLS peers and host names are verified; only https
// URLs are accepted, and plain http only for loopback hosts (127.0.0.0/8,
// ::1, localhost); redirects are followed for GET only and never from https
// to http; no cookies are kept. Results are posted to `queue`; once that
// queue is gone they are dropped (the completion ends on the I/O thread).
//
// A request that is not safe to repeat (a POST) goes on a connection of its
// own, never on a reused one: libcurl sends a request again, on a fresh
// connection, when a reused connection closes before any answer, and the
// server may have taken the request before it closed. A transfer is never
// sent twice by the transport; resending is the caller's decision.
//
// The transport may be destroyed on any thread, also on its own I/O thread
// (from inside a completion that the I/O thread lets go); transfers still in
// flight then fail as shut down.
class CurlTransport final : public HttpTransport {
public:
    explicit CurlTransport(MainQueue& queue, CurlTransportOptions options = {});
    ~CurlTransport() override;

    void send(TransportRequest request, Done done) override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace vardenix::platform::net
