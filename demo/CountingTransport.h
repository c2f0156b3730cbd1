#pragma once

#include <cstddef>
#include <memory>

#include "platform/net/HttpTransport.h"

namespace vardenix::demo {

// Passes every request to another transport and counts the ones whose
// answer has not been delivered yet, so that the host can wait until the
// SDK's requests (consent saves included, which report to nobody) are done.
// Like the transport it wraps: send on the main thread only; answers arrive
// on the main queue.
class CountingTransport final : public platform::net::HttpTransport {
public:
    explicit CountingTransport(std::shared_ptr<platform::net::HttpTransport> inner);

    void send(platform::net::TransportRequest request, Done done) override;

    // Requests sent whose answer has not reached its caller yet.
    std::size_t inFlight() const { return *inFlight_; }
    // Requests sent so far.
    std::size_t sent() const { return sent_; }

private:
    std::shared_ptr<platform::net::HttpTransport> inner_;
    // Shared with the pending answers, which may outlive this object.
    std::shared_ptr<std::size_t> inFlight_;
    std::size_t sent_ = 0;
};

}  // namespace vardenix::demo
