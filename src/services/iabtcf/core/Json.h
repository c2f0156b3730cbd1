#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "modules/httpRequests/HttpFailure.h"

namespace vardenix::platform {
class Context;
}

namespace vardenix::services::iabtcf::core {

// The failure a download hands to its failure callback: one message, never
// a cause.
class JsonError : public std::runtime_error {
public:
    explicit JsonError(const std::string& message) : std::runtime_error(message), message_(message) {}
    const std::string& message() const { return message_; }
    // "Error: " and the message.
    std::string text() const { return "Error: " + message_; }

private:
    std::string message_;
};

// The downloader of the vendor-list files: one GET (or POST) through the
// request layer per call, answered on the context's main queue.
//
// Contract of `fetch` and `post`: called on the main thread, they return at
// once, never call back inside the call, and later call exactly one of
// `onSuccess` (the body as UTF-8 text) and `onError`; or `onSuccess` raises,
// and then `onError` follows with what it raised. Every answer body is capped
// at MAX_ANSWER_BYTES: a larger one fails without being kept. A started call
// cannot be cancelled; its callbacks hold what they need, so the Json object
// may go first.
//
// Failure messages (createError):
// - the whole exchange took longer than the timeout: "Timeout <ms>ms <url>";
// - anything else (no connection, the idle limit, a status of 300 or more, a
//   body too large or not text, a failure raised by onSuccess): the request
//   layer's own message.
class Json {
public:
    using OnSuccess = std::function<void(std::string body)>;
    using OnError = std::function<void(const JsonError& error)>;

    // No vendor-list file comes near this; a larger answer is refused.
    static constexpr std::size_t MAX_ANSWER_BYTES = 4 * 1024 * 1024;

    // Throws std::invalid_argument without a context.
    explicit Json(std::shared_ptr<platform::Context> context);

    // A GET of `url`. A `timeout` of zero or less means no whole-exchange
    // limit (the transport's idle limit still applies). `sendCookies`
    // changes nothing on the wire.
    void fetch(const std::string& url, bool sendCookies, int64_t timeout, OnSuccess onSuccess, OnError onError) const;

    // A POST of `body`; with a body that is empty or only white space, a GET.
    // The timeout is read as for `fetch`.
    void post(const std::string& url, const std::string& body, bool sendCookies, int64_t timeout, OnSuccess onSuccess,
              OnError onError) const;

    // The error handed to onError for a failure of the request layer.
    static JsonError createError(const modules::httpRequests::HttpFailure& failure, int64_t timeout,
                                 const std::string& url);

private:
    void absCall(const std::string& url, const std::optional<std::string>& body, bool sendCookies, int64_t timeout,
                 OnSuccess onSuccess, OnError onError) const;

    std::shared_ptr<platform::Context> context_;
};

}  // namespace vardenix::services::iabtcf::core
