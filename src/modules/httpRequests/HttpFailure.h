#pragma once

#include <exception>
#include <string>

namespace vardenix::modules::httpRequests {

// Why a request ended in its failure callback. Beside its text form, which
// callers log, it carries the facts they decide on: the answer's status code
// and whether the device was offline. Decide on these, never on the text: a
// URL inside the text may contain any digits or words.
class HttpFailure : public std::exception {
public:
    enum class Kind {
        Redirect,        // an answer 300-399 that was not followed
        ClientRequest,   // an answer 400-499
        ServerResponse,  // an answer 500-599
        BadResponse,     // an answer 600 or above
        RequestTimeout,  // the whole exchange took longer than the request timeout
        SocketTimeout,   // nothing moved for the transport's idle limit
        Transport,       // no answer: offline, refused, connection or TLS failure
        Decode,          // the body could not be decoded to text
        Callback,        // the success callback raised a failure of another type
    };

    // `status` is the answer's status code, 0 when there was no answer.
    HttpFailure(Kind kind, std::string message, int status = 0, bool offline = false);

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    bool offline() const { return offline_; }
    const std::string& message() const { return message_; }

    // The kind's name, then ": " and the message when there is one.
    const std::string& text() const { return text_; }
    // The text form.
    const char* what() const noexcept override { return text_.c_str(); }

    static const char* kindName(Kind kind);

private:
    Kind kind_;
    int status_;
    bool offline_;
    std::string message_;
    std::string text_;
};

}  // namespace vardenix::modules::httpRequests
