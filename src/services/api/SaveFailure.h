#pragma once

namespace vardenix::services::api {

// Why one save to the backend did not go through, in facts.
struct SaveFailure {
    enum class Kind {
        Offline,  // no network
        Timeout,  // the request's time limit, or the transport's idle limit
        Status,   // the backend answered with a failure status
        Other,    // any other failure: the transport's, an answer that cannot be read, no request built
    };

    Kind kind = Kind::Other;
    // The answer's status code for Kind::Status, else 0.
    int status = 0;

    // Whether the backend refused the record for good: an answer 400-499
    // other than 408 (request timeout) and 429 (too many requests). Every
    // other failure may pass, and sending the record again may succeed.
    bool refusedForGood() const
    {
        return kind == Kind::Status && status >= 400 && status < 500 && status != 408 && status != 429;
    }
};

}  // namespace vardenix::services::api
