/*
 * Turns a GET or POST into one transport request and turns the transport's result into exactly one
 * path through the caller's callbacks. The constructor settles transport, timeout and user agent
 * once, in a constant state that the instance shares with its queued tasks. get and post fill in a
 * request and pass it to Shared::start, which queues the send; the transport's answer then goes to
 * Shared::complete. There a result has to pass the transport, size, status and charset checks, in
 * that order, before onSuccess sees the text; each check that fails ends in onError with an
 * HttpFailure.
 */
#include "modules/httpRequests/HttpRequests.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "modules/httpRequests/Constants.h"
#include "platform/foundation/Context.h"
#include "platform/net/HttpTransport.h"
#include "sdk/ApplicationDispatcher.h"
#include "sdk/Platform.h"

namespace vardenix::modules::httpRequests {

namespace {

using platform::net::HeaderList;
using platform::net::TransportFailureKind;
using platform::net::TransportRequest;
using platform::net::TransportResponse;
using platform::net::TransportResult;
using Kind = HttpFailure::Kind;

// Works on the ASCII range alone, so the process locale cannot change how header names and
// charsets compare; bytes from 0x80 up pass through.
char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLower(std::string_view text)
{
    std::string lower(text);
    // The lambda picks the one-character overload; the bare name asciiLower is overloaded, and
    // std::transform could not deduce which one is meant.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return asciiLower(c); });
    return lower;
}

// Strips spaces and tabs at both ends by narrowing the view. The result points into the caller's
// text and must not outlive it; a text of blanks alone becomes empty.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A user-agent part must not be able to end the header field or start another.
std::string withoutControlCharacters(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        // Where plain char is signed, bytes from 0x80 up are negative and would fail the test
        // against 0x20, so the UTF-8 bytes of an app or platform name would be lost without this
        // cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) kept.push_back(c);
    }
    return kept;
}

// The standard reason phrase; the server's own phrase is never shown.
const char* reasonPhrase(int code)
{
    switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // Codes outside the table still get a text: 418 is reported as "418 Unknown Status Code".
    default: return "Unknown Status Code";
    }
}

// Expects a status of 300 or above, which complete checks before calling; anything lower would be
// labelled a redirect. The upper bounds are tested in rising order, so each branch relies on the
// ones before it: 404 passes the first test, stops at the second and gives "Client request(<url>)
// invalid: 404 Not Found". The status is also stored as a number, so that callers need not read it
// from the text.
HttpFailure statusFailure(const std::string& url, int status)
{
    const std::string codeAndPhrase = std::to_string(status) + " " + reasonPhrase(status);
    if (status < 400) {
        return HttpFailure(Kind::Redirect, "Unhandled redirect: " + url + ". Status: " + codeAndPhrase, status);
    }
    if (status < 500) {
        return HttpFailure(Kind::ClientRequest, "Client request(" + url + ") invalid: " + codeAndPhrase, status);
    }
    if (status < 600) {
        return HttpFailure(Kind::ServerResponse, "Server error(" + url + ": " + codeAndPhrase + ".", status);
    }
    return HttpFailure(Kind::BadResponse, "Bad response: the answer from " + url + " has the status " + codeAndPhrase,
                       status);
}

// Maps the transport's kinds of failure to those that callers see. All of them keep status 0,
// because no answer arrived, and only Offline sets the offline flag. requestTimeoutText serves the
// message alone and may be "unknown".
HttpFailure transportFailure(const std::string& url, const platform::net::TransportFailure& failure,
                             const std::string& requestTimeoutText)
{
    switch (failure.kind) {
    case TransportFailureKind::Timeout:
        return HttpFailure(Kind::RequestTimeout, "Request timeout has been expired [url=" + url +
                                                     ", request_timeout=" + requestTimeoutText + " ms]");
    case TransportFailureKind::IdleTimeout:
        return HttpFailure(Kind::SocketTimeout,
                           "Socket timeout has been expired [url=" + url + ", socket_timeout=unknown] ms");
    case TransportFailureKind::Offline:
        return HttpFailure(Kind::Transport,
                           std::string("Exception in http request: ") + Constants::CONNECTION_OFFLINE + ". (" +
                               failure.description + ")",
                           0, true);
    // These kinds share the general Transport failure after the switch, where the transport's own
    // description tells them apart. They are listed instead of covered by a default, so a compiler
    // that checks enum switches can point out a new kind.
    case TransportFailureKind::TooLarge:
    case TransportFailureKind::Refused:
    case TransportFailureKind::Other: break;
    }
    return HttpFailure(Kind::Transport, "Exception in http request: " + failure.description);
}

// The charset parameter of the first "Content-Type" field, lower case; "" when none.
std::string declaredCharset(const HeaderList& headers)
{
    // The first Content-Type field decides: when it has no charset, the function returns ""
    // without looking at later fields. For the value text/html; Charset="UTF-8" the loop drops
    // everything up to the semicolon, matches the name without regard to case, strips the quotes
    // and returns utf-8.
    for (const auto& [name, value] : headers) {
        if (asciiLower(name) != "content-type") continue;
        std::string_view rest(value);
        while (true) {
            const auto semicolon = rest.find(';');
            if (semicolon == std::string_view::npos) return "";
            rest.remove_prefix(semicolon + 1);
            // When no further semicolon follows, find gives npos and substr takes the whole
            // remainder, so the last parameter needs no special case.
            std::string_view parameter = rest.substr(0, rest.find(';'));
            const auto equals = parameter.find('=');
            if (equals == std::string_view::npos) continue;
            if (asciiLower(trimmed(parameter.substr(0, equals))) != "charset") continue;
            std::string_view charset = trimmed(parameter.substr(equals + 1));
            // The size test keeps a lone quote character from counting as both the opening and the
            // closing quote, which would make size() - 2 wrap around.
            if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') {
                charset = charset.substr(1, charset.size() - 2);
            }
            return asciiLower(charset);
        }
    }
    return "";
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text)
{
    // Answers are mostly ASCII (a vendor list is close to a megabyte): eight
    // bytes without a high bit are taken at once.
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
    std::size_t i = 0;
    while (i < text.size()) {
        // Tried again at each new position, so the fast path resumes after a non-ASCII character.
        // Fewer than eight remaining bytes take the slow path, which keeps memcpy inside the text.
        // memcpy also allows any alignment, and byte order does not matter because the mask is the
        // same for all eight bytes.
        if (text.size() - i >= sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & HIGH_BITS) == 0) {
                i += sizeof word;
                continue;
            }
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the sequence length, the first payload bits and the smallest code
        // point that needs this length. A continuation byte (0x80-0xBF) or 0xF8-0xFF in lead
        // position matches no pattern and makes the text invalid.
        std::size_t length = 0;
        char32_t codePoint = 0;
        char32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, codePoint = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, codePoint = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, codePoint = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // Must come before the loop below, which reads up to text[i + length - 1]; a character cut
        // off at the end of the body is invalid.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // The bit patterns alone let some bad values through: C0 80 decodes to 0, below the
        // two-byte minimum 0x80; ED A0 80 decodes to the surrogate 0xD800; F5 80 80 80 decodes to
        // 0x140000, above the Unicode limit.
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Latin-1 byte values equal the first 256 code points, so each byte from 0x80 up becomes exactly
// two UTF-8 bytes and no input can fail. For example, E9 gives C0 | 3 = C3 and 80 | 29 = A9.
// Reserving twice the input size therefore covers the worst case.
std::string latin1ToUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text.push_back(c);
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

// An exact comparison: the value must already be in lower case, as declaredCharset returns it.
bool isOneOf(const std::string& value, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), value) != names.end();
}

// The body as UTF-8 text, read with the charset its "Content-Type" names
// (UTF-8 when it names none). Bytes the charset cannot hold are a failure,
// never silently replaced. UTF-8 and ASCII bodies are handed on without a
// copy (a consents history may run to megabytes).
std::string decodeBody(TransportResponse& response)
{
    const std::string charset = declaredCharset(response.headers);
    if (charset.empty() || isOneOf(charset, {"utf-8", "utf8"})) {
        if (!isValidUtf8(response.body)) throw HttpFailure(Kind::Decode, "The answer body is not valid UTF-8");
        // The explicit move is needed because body is a member, not a local variable, and a plain
        // return would copy it. The response's body must not be read afterwards.
        return std::move(response.body);
    }
    if (isOneOf(charset, {"us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us"})) {
        const bool ascii = std::all_of(response.body.begin(), response.body.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii) throw HttpFailure(Kind::Decode, "The answer body is not valid US-ASCII");
        return std::move(response.body);
    }
    if (isOneOf(charset, {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1", "iso-ir-100", "cp819",
                          "ibm819"})) {
        return latin1ToUtf8(response.body);
    }
    // An unlisted charset is refused even if its bytes happen to be valid UTF-8, since reading
    // them as another charset could change the text unnoticed.
    throw HttpFailure(Kind::Decode, "Unsupported charset: " + charset);
}

}  // namespace

// State owned jointly by an HttpRequests instance and its queued tasks. It is handed around as a
// pointer to const and not changed after construction, so copies of an instance can share it. The
// constructor fills it by position, so the order of the fields must match the list there.
struct HttpRequests::Shared {
    std::shared_ptr<platform::Context> context;
    std::shared_ptr<platform::net::HttpTransport> transport;
    // Absent when there is no whole-exchange limit or when the caller supplied the transport.
    std::optional<int64_t> requestTimeoutMs;
    // For failure messages only; "unknown" when the caller supplied the transport, whose limit is
    // not known here.
    std::string requestTimeoutText;
    sdk::UserAgentInfo userAgentInfo;
    std::string userAgent;
    sdk::NsQueueDispatcher dispatcher;

    // The task holds the state it needs, so the instance may go first. A
    // transfer in flight holds only its callbacks and the texts of its
    // answer, never the transport or the context: those belong to their
    // owners on the main thread, and a transport is not kept alive by what
    // its own I/O thread holds.
    static void start(const std::shared_ptr<const Shared>& self, TransportRequest request, OnSuccess onSuccess,
                      OnError onError)
    {
        request.timeoutMs = self->requestTimeoutMs;
        if (!onSuccess) onSuccess = [](std::string) {};
        if (!onError) onError = [](const HttpFailure&) {};
        self->dispatcher.dispatch([self, request = std::move(request), onSuccess, onError]() {
            const std::string url = request.url;
            try {
                // The callback gets its own copies of the url, cap and timeout text, because it
                // can run after this task and its request are gone. Capturing self here would tie
                // the lifetime of the transport and context to the transfer.
                self->transport->send(request, [url, cap = request.maxBodyBytes, timeoutText = self->requestTimeoutText,
                                                onSuccess, onError](TransportResult result) {
                    complete(url, cap, timeoutText, std::move(result), onSuccess, onError);
                });
            } catch (const std::exception& e) {
                // An exception thrown by send itself is reported like a failed connection, so the
                // caller still hears of it through onError.
                onError(HttpFailure(Kind::Transport, std::string("Exception in http request: ") + e.what()));
            }
        });
    }

    // Ends one request. The first try block turns the result into text or a failure and returns
    // after reporting a failure, so onSuccess runs only with a fully checked and decoded body. The
    // callback gets a try block of its own, so that its exceptions are told apart from those of
    // the exchange.
    static void complete(const std::string& url, std::optional<std::size_t> maxAnswerBytes,
                         const std::string& requestTimeoutText, TransportResult result, const OnSuccess& onSuccess,
                         const OnError& onError)
    {
        std::string body;
        try {
            // A reported failure wins over a response, should the result carry both.
            if (result.failure) throw transportFailure(url, *result.failure, requestTimeoutText);
            if (!result.response) throw HttpFailure(Kind::Transport, "Exception in http request: no answer");
            // The transport stops at the cap; one that does not keep it
            // still gets no further than here.
            if (maxAnswerBytes && result.response->body.size() > *maxAnswerBytes) {
                throw HttpFailure(Kind::Transport, "Exception in http request: the answer body is larger than " +
                                                       std::to_string(*maxAnswerBytes) + " bytes");
            }
            // Checked before decoding, so an error answer with an unreadable body is still
            // reported by its status. The size check comes earlier still: a 500 answer above the
            // cap is a Transport failure, not a ServerResponse. Statuses below 300 all count as
            // success.
            if (result.response->status >= 300) throw statusFailure(url, result.response->status);
            body = decodeBody(*result.response);
        } catch (const HttpFailure& failure) {
            onError(failure);
            return;
        }
        // onError is called outside every try block: what it raises ends the
        // task at the main queue's boundary instead of coming back to it.
        std::optional<HttpFailure> raised;
        try {
            onSuccess(std::move(body));
        } catch (const HttpFailure& failure) {
            // This handler must stand before the one for std::exception, the base class of
            // HttpFailure. An HttpFailure keeps its kind, status and offline flag, while other
            // exceptions become Kind::Callback and keep only their what() text.
            raised = failure;
        } catch (const std::exception& e) {
            raised = HttpFailure(Kind::Callback, e.what());
        } catch (...) {
            raised = HttpFailure(Kind::Callback, "The success callback raised an unknown failure");
        }
        if (raised) onError(*raised);
    }
};

HttpRequests::HttpRequests(std::shared_ptr<platform::net::HttpTransport> httpClient, int64_t timeout,
                           std::shared_ptr<platform::Context> context)
{
    if (!context) throw std::invalid_argument("HttpRequests needs a context");
    std::optional<int64_t> requestTimeoutMs;
    std::string requestTimeoutText = "unknown";
    // A supplied transport skips this block, so the timeout is neither checked nor used. Otherwise
    // NO_TIMEOUT passes the positive check but leaves requestTimeoutMs absent, so the transport
    // receives no limit; a timeout of 5000 is stored as both the number 5000 and the text "5000".
    if (!httpClient) {
        if (timeout <= 0) {
            throw std::invalid_argument("The request timeout must be positive, not " + std::to_string(timeout));
        }
        httpClient = context->httpTransport();
        if (!httpClient) throw std::runtime_error("No HTTP transport is available");
        if (timeout != NO_TIMEOUT) requestTimeoutMs = timeout;
        requestTimeoutText = std::to_string(timeout);
    }

    // The user agent parts and the queue must be read before context is moved into the shared
    // state below; after that move the local pointer is empty.
    sdk::UserAgentInfo info = sdk::platformUserAgent(*context);
    std::string agent = "Mobile/" + withoutControlCharacters(info.platform) + "/" +
                        withoutControlCharacters(info.osVersion) + "/" + withoutControlCharacters(info.sdkVersion) +
                        "/" + withoutControlCharacters(info.appID);
    sdk::NsQueueDispatcher dispatcher(context->queue());

    shared_ = std::make_shared<const Shared>(Shared{std::move(context), std::move(httpClient), requestTimeoutMs,
                                                    std::move(requestTimeoutText), std::move(info), std::move(agent),
                                                    dispatcher});
}

void HttpRequests::get(const std::string& url, const std::optional<helpers::OptionalOptions>& /*optionalOptions*/,
                       OnSuccess onSuccess, OnError onError, std::optional<std::size_t> maxAnswerBytes) const
{
    TransportRequest request;
    request.method = "GET";
    request.url = url;
    request.maxBodyBytes = maxAnswerBytes;
    // The options parameter is left unnamed because a GET sends just these two fields.
    request.headers = {{"Accept", "application/json"}, {"User-Agent", shared_->userAgent}};
    Shared::start(shared_, std::move(request), std::move(onSuccess), std::move(onError));
}

void HttpRequests::post(const std::string& url, const std::string& bodyData,
                        const std::optional<helpers::OptionalOptions>& optionalOptions, OnSuccess onSuccess,
                        OnError onError, std::optional<std::size_t> maxAnswerBytes) const
{
    TransportRequest request;
    request.method = "POST";
    request.url = url;
    request.maxBodyBytes = maxAnswerBytes;
    request.body = bodyData;
    // Fields are appended, not replaced: a caller's own Content-Type or User-Agent goes out beside
    // the fixed one, and the caller's fields keep their order between the two.
    request.headers.emplace_back("Content-Type", "application/json");
    if (optionalOptions) {
        for (const auto& field : optionalOptions->headers) request.headers.emplace_back(field.name, field.value);
    }
    request.headers.emplace_back("User-Agent", shared_->userAgent);
    Shared::start(shared_, std::move(request), std::move(onSuccess), std::move(onError));
}

// Returns the parts as the platform gave them, control characters included; userAgent() holds the
// filtered form. Both references point into the shared state, so they must not be used once the
// instance is gone.
const sdk::UserAgentInfo& HttpRequests::userAgentInfo() const
{
    return shared_->userAgentInfo;
}

const std::string& HttpRequests::userAgent() const
{
    return shared_->userAgent;
}

}  // namespace vardenix::modules::httpRequests
