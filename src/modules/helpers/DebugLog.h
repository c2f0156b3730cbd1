#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <utility>

#include "modules/helpers/Callbacks.h"

namespace vardenix::modules::helpers {

// The debug lines of one component. Off when built without a sink (or with
// an empty one): then every call returns at once and a line that has to be
// composed is never composed, so debug texts cost nothing in production.
//
//     log("Calling saveConsents");                       // a fixed text
//     log([&] { return "Consents: " + toJson(record); }); // composed only when on
//
// A copy writes to the same sink. Calls go straight to the sink, on the
// caller's thread; an exception the sink throws reaches the caller.
class DebugLog {
public:
    DebugLog() = default;
    explicit DebugLog(Debug sink) : sink_(std::move(sink)) {}

    bool enabled() const { return static_cast<bool>(sink_); }

    void operator()(std::string_view line) const
    {
        if (sink_) sink_(std::string(line));
    }

    // `compose` is called, once, only when the log is on; it answers the line.
    template <class Compose>
    requires std::invocable<Compose&> && std::convertible_to<std::invoke_result_t<Compose&>, std::string>
    void operator()(Compose&& compose) const
    {
        if (sink_) sink_(std::string(compose()));
    }

private:
    Debug sink_;
};

}  // namespace vardenix::modules::helpers
