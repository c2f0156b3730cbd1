#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "modules/helpers/OptionalOptions.h"
#include "modules/httpRequests/HttpFailure.h"
#include "sdk/PublicRecords.h"

namespace vardenix::platform {
class Context;
namespace net {
class HttpTransport;
}
}  // namespace vardenix::platform

namespace vardenix::modules::httpRequests {

// The SDK's one way of speaking HTTP: GET, or POST of a text body, to an
// absolute URL, answered through two callbacks on the context's main queue.
//
// Callback contract, per request: either `onSuccess` is called once with the
// body decoded to UTF-8; or `onError` is called once with the failure; or
// `onSuccess` raises, and then `onError` is called once with what it raised.
// A failure raised by `onError` is not caught here: it ends the task at the
// main queue's boundary. An answer with status 300 or above is a failure
// (redirects of a GET are followed first, by the transport).
//
// `get` and `post` are called on the main thread, return at once and never
// call back inside the call. An instance never changes after construction and
// may be destroyed while its requests are in flight: they go on as long as
// their transport has an owner (the context, or whoever handed it in); a
// request in flight does not keep its transport or the context alive.
class HttpRequests {
public:
    using OnSuccess = std::function<void(std::string body)>;
    using OnError = std::function<void(const HttpFailure& failure)>;

    // The timeout that means "no whole-exchange limit".
    static constexpr int64_t NO_TIMEOUT = std::numeric_limits<int64_t>::max();

    // With `httpClient` given, it is used unchanged and `timeout` is ignored.
    // Otherwise the context's transport is used with a whole-exchange limit of
    // `timeout` ms, which must be positive (std::invalid_argument otherwise).
    // Throws std::invalid_argument without a context, std::runtime_error when
    // the context has no transport.
    HttpRequests(std::shared_ptr<platform::net::HttpTransport> httpClient, int64_t timeout,
                 std::shared_ptr<platform::Context> context);

    // Sends "Accept": "application/json" and "User-Agent"; `optionalOptions`
    // has no effect on a GET. `maxAnswerBytes` caps the answer body (absent:
    // the transport's own cap); a larger answer is a failure of kind
    // Transport, and the transport stops receiving it at the cap.
    void get(const std::string& url, const std::optional<helpers::OptionalOptions>& optionalOptions,
             OnSuccess onSuccess, OnError onError, std::optional<std::size_t> maxAnswerBytes = std::nullopt) const;

    // Sends "Content-Type": "application/json", then the option's header
    // fields in their order, then "User-Agent"; the body is `bodyData`.
    // `maxAnswerBytes` as for `get`.
    void post(const std::string& url, const std::string& bodyData,
              const std::optional<helpers::OptionalOptions>& optionalOptions, OnSuccess onSuccess, OnError onError,
              std::optional<std::size_t> maxAnswerBytes = std::nullopt) const;

    const sdk::UserAgentInfo& userAgentInfo() const;
    // "Mobile/" + platform + "/" + osVersion + "/" + sdkVersion + "/" + appID,
    // each part without control characters.
    const std::string& userAgent() const;

private:
    struct Shared;
    std::shared_ptr<const Shared> shared_;
};

}  // namespace vardenix::modules::httpRequests
