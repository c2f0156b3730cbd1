#pragma once

#include <optional>
#include <string>

#include "sdk/PublicRecords.h"

namespace vardenix::platform {
class Context;
}

namespace vardenix::sdk {

// The SDK's version, carried in the user agent.
inline constexpr const char* SDK_VERSION = "1.7.1";
// The platform name of the user agent.
inline constexpr const char* PLATFORM_NAME = "Linux";

// The language code of the locale of the context's device, or nullopt when
// it has none (or the context has no device).
std::optional<std::string> platformLanguage(const platform::Context& context);

// The device facts of the HTTP user agent: platform, the OS version of the
// context's device ("" without one), SDK version and the host's bundle id
// from `context` ("" when it has none).
UserAgentInfo platformUserAgent(const platform::Context& context);

}  // namespace vardenix::sdk
