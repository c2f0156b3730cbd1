#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/HttpTransport.h"

// The rules CurlTransport applies before and between transfers, as pure
// functions so that each rule can be checked without a network.
namespace vardenix::platform::net::curlPolicy {

// True for "localhost" (any case), 127.0.0.0/8, ::1 and ::ffff:127.0.0.0/104.
// IPv6 hosts may come with or without their brackets.
bool isLoopbackHost(std::string_view host);

// True when `url` parses and its host is a loopback host.
bool isLoopbackUrl(std::string_view url);

// A URL the transport may fetch: absolute, scheme https, or scheme http with a
// loopback host. On success answers the URL in the form the transfer uses;
// otherwise nullopt, with the reason in `why`.
std::optional<std::string> acceptedUrl(std::string_view url, std::string& why);

// Whether a redirect from `from` to `to` may be followed: `to` must be an
// accepted URL, and an https URL never leads to an http one. On success
// answers the URL to fetch next; otherwise nullopt, with the reason in `why`.
std::optional<std::string> acceptedRedirect(std::string_view from, std::string_view to, std::string& why);

// The failure kind of a transfer that libcurl ended with `code`; `osErrno` is
// the transfer's CURLINFO_OS_ERRNO.
TransportFailureKind classify(CURLcode code, long osErrno);

}  // namespace vardenix::platform::net::curlPolicy
