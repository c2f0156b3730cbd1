/*
 * Decides which URLs and redirect hops may be fetched, and sorts libcurl's error codes into
 * failure kinds. Each URL goes through parse, which yields libcurl's form of it, a lower-cased
 * scheme and a host; check then applies the scheme rule to those parts. Refusals come back as
 * nullopt with the reason in `why`, which stays untouched on success. Nothing is kept between
 * calls.
 */
#include "platform/net/CurlPolicy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <memory>

namespace vardenix::platform::net::curlPolicy {

namespace {
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;
using CurlText = std::unique_ptr<char, TextFree>;

std::string asciiLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

struct ParsedUrl {
    std::string url;
    std::string scheme;
    std::string host;
};

// Parses with libcurl's own URL parser, so that the host checked here is the
// host the transfer connects to.
std::optional<ParsedUrl> parse(std::string_view text, std::string& why)
{
    // The explicit length 3 keeps the NUL in the search set. A NUL inside the URL would otherwise
    // cut it short at c_str() below.
    if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
        why = "The URL contains a control character";
        return std::nullopt;
    }
    UrlHandle handle(curl_url());
    if (!handle) {
        why = "Out of memory";
        return std::nullopt;
    }
    const std::string copy(text);
    // The flag lets schemes unknown to libcurl parse, so that check can refuse them by name. Text
    // without a scheme fails here, as no default is asked for.
    if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
        rc != CURLUE_OK) {
        why = std::string("Malformed URL: ") + curl_url_strerror(rc);
        return std::nullopt;
    }
    auto part = [&](CURLUPart which) -> std::string {
        char* raw = nullptr;
        if (curl_url_get(handle.get(), which, &raw, 0) != CURLUE_OK) return {};
        CurlText owned(raw);
        return raw ? std::string(raw) : std::string();
    };
    ParsedUrl parsed{part(CURLUPART_URL), asciiLower(part(CURLUPART_SCHEME)), part(CURLUPART_HOST)};
    if (parsed.url.empty() || parsed.host.empty()) {
        why = "Malformed URL: no host";
        return std::nullopt;
    }
    return parsed;
}

std::optional<std::string> check(const ParsedUrl& parsed, std::string& why)
{
    if (parsed.scheme == "https") return parsed.url;
    if (parsed.scheme == "http") {
        if (isLoopbackHost(parsed.host)) return parsed.url;
        why = "Plain http is refused for the non-loopback host " + parsed.host;
        return std::nullopt;
    }
    why = "The URL scheme \"" + parsed.scheme + "\" is refused";
    return std::nullopt;
}
}  // namespace

bool isLoopbackHost(std::string_view host)
{
    if (asciiLower(host) == "localhost") return true;
    // inet_pton takes no brackets: "[::1]" becomes "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        // A mapped address holds its IPv4 octets in bytes 12 to 15.
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

bool isLoopbackUrl(std::string_view url)
{
    std::string why;
    const auto parsed = parse(url, why);
    return parsed && isLoopbackHost(parsed->host);
}

std::optional<std::string> acceptedUrl(std::string_view url, std::string& why)
{
    auto parsed = parse(url, why);
    if (!parsed) return std::nullopt;
    return check(*parsed, why);
}

std::optional<std::string> acceptedRedirect(std::string_view from, std::string_view to, std::string& why)
{
    auto source = parse(from, why);
    if (!source) return std::nullopt;
    auto target = parse(to, why);
    if (!target) return std::nullopt;
    if (source->scheme == "https" && target->scheme != "https") {
        why = "A redirect from https to " + target->scheme + " is refused";
        return std::nullopt;
    }
    return check(*target, why);
}

TransportFailureKind classify(CURLcode code, long osErrno)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return TransportFailureKind::Offline;
    case CURLE_COULDNT_CONNECT:
        // A refused connection (ECONNREFUSED) is Other, because the network itself was reachable.
        return osErrno == ENETUNREACH ? TransportFailureKind::Offline : TransportFailureKind::Other;
    // CurlTransport turns this into IdleTimeout when the request has no deadline.
    case CURLE_OPERATION_TIMEDOUT: return TransportFailureKind::Timeout;
    case CURLE_FILESIZE_EXCEEDED: return TransportFailureKind::TooLarge;
    case CURLE_UNSUPPORTED_PROTOCOL: return TransportFailureKind::Refused;
    default: return TransportFailureKind::Other;
    }
}

}  // namespace vardenix::platform::net::curlPolicy
