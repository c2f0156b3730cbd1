/*
 * Turns a download call into one exchange of the request layer and its outcome into a text or a
 * JsonError. fetch and post differ only in whether they pass a body; both normalise the timeout
 * and meet in absCall, which wraps the callbacks and picks GET or POST. Failures pass through
 * createError on their way out.
 */
#include "services/iabtcf/core/Json.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "modules/helpers/OptionalOptions.h"
#include "modules/helpers/Text.h"
#include "modules/httpRequests/HttpFailure.h"
#include "modules/httpRequests/HttpRequests.h"

namespace vardenix::services::iabtcf::core {

namespace {

using modules::httpRequests::HttpFailure;
using modules::httpRequests::HttpRequests;

using modules::helpers::isBlank;

// Folds zero and negatives into one value: 0 and -5 both give NO_TIMEOUT, 30000 stays 30000.
int64_t effectiveTimeout(int64_t timeout)
{
    return timeout <= 0 ? HttpRequests::NO_TIMEOUT : timeout;
}

}  // namespace

Json::Json(std::shared_ptr<platform::Context> context) : context_(std::move(context))
{
    if (!context_) throw std::invalid_argument("Json needs a context");
}

void Json::fetch(const std::string& url, bool sendCookies, int64_t timeout, OnSuccess onSuccess, OnError onError) const
{
    absCall(url, std::nullopt, sendCookies, effectiveTimeout(timeout), std::move(onSuccess), std::move(onError));
}

void Json::post(const std::string& url, const std::string& body, bool sendCookies, int64_t timeout, OnSuccess onSuccess,
                OnError onError) const
{
    absCall(url, body, sendCookies, effectiveTimeout(timeout), std::move(onSuccess), std::move(onError));
}

void Json::absCall(const std::string& url, const std::optional<std::string>& body, bool /*sendCookies*/,
                   int64_t timeout, OnSuccess onSuccess, OnError onError) const
{
    // The request layer applies none of its options; cookies are never sent.
    const HttpRequests requests(nullptr, timeout, context_);
    // Calling an empty std::function throws, so a caller that passed no callback is simply not
    // told.
    auto success = [onSuccess = std::move(onSuccess)](std::string text) {
        if (onSuccess) onSuccess(std::move(text));
    };
    // The url is captured by value because the caller's string may be gone when the failure
    // arrives.
    auto failure = [onError = std::move(onError), timeout, url](const HttpFailure& cause) {
        if (onError) onError(createError(cause, timeout, url));
    };
    // fetch arrives here with no body at all, post possibly with a blank one.
    if (!body || isBlank(*body)) {
        requests.get(url, std::nullopt, std::move(success), std::move(failure), MAX_ANSWER_BYTES);
    } else {
        requests.post(url, *body, std::nullopt, std::move(success), std::move(failure), MAX_ANSWER_BYTES);
    }
}

JsonError Json::createError(const HttpFailure& failure, int64_t timeout, const std::string& url)
{
    // With a timeout of 30000 the message starts "Timeout 30000ms ".
    if (failure.kind() == HttpFailure::Kind::RequestTimeout) {
        return JsonError("Timeout " + std::to_string(timeout) + "ms " + url);
    }
    return JsonError(failure.message());
}

}  // namespace vardenix::services::iabtcf::core
