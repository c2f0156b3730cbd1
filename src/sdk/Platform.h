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

// The language code of the device's locale, or nullopt when it has none.
std::optional<std::string> platformLanguage();

// The device facts of the HTTP user agent: platform, OS version, SDK version
// and the host's bundle id from `context` ("" when it has none).
UserAgentInfo platformUserAgent(const platform::Context& context);

}  // namespace vardenix::sdk
