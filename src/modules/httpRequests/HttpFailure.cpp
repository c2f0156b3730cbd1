/*
 * Builds a request failure and its text form once, in the constructor, so that what() can hand out
 * a pointer into a stored string without allocating or throwing.
 */
#include "modules/httpRequests/HttpFailure.h"

#include <utility>

namespace vardenix::modules::httpRequests {

HttpFailure::HttpFailure(Kind kind, std::string message, int status, bool offline)
    : kind_(kind), status_(status), offline_(offline), message_(std::move(message))
{
    // Reads message_, not the parameter, which has been moved from; a Decode failure with message
    // "x" becomes "CharacterCodingException: x".
    text_ = kindName(kind_);
    if (!message_.empty()) text_ += ": " + message_;
}

const char* HttpFailure::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Redirect: return "RedirectResponseException";
    case Kind::ClientRequest: return "ClientRequestException";
    case Kind::ServerResponse: return "ServerResponseException";
    case Kind::BadResponse: return "ResponseException";
    case Kind::RequestTimeout: return "HttpRequestTimeoutException";
    case Kind::SocketTimeout: return "SocketTimeoutException";
    case Kind::Transport: return "IOException";
    case Kind::Decode: return "CharacterCodingException";
    case Kind::Callback: return "CallbackException";
    }
    // Reached only by a value outside the enumerators.
    return "HttpFailure";
}

}  // namespace vardenix::modules::httpRequests
