#include "demo/CountingTransport.h"

#include <utility>

namespace vardenix::demo {

CountingTransport::CountingTransport(std::shared_ptr<platform::net::HttpTransport> inner)
    : inner_(std::move(inner)), inFlight_(std::make_shared<std::size_t>(0))
{
}

void CountingTransport::send(platform::net::TransportRequest request, Done done)
{
    ++*inFlight_;
    ++sent_;
    // Counted down before the caller's callback runs: a request the callback
    // starts counts on its own.
    inner_->send(std::move(request), [inFlight = inFlight_, done = std::move(done)](platform::net::TransportResult result) {
        --*inFlight;
        if (done) done(std::move(result));
    });
}

}  // namespace vardenix::demo
