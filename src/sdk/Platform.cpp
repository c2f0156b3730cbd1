/*
 * Reads the facts about the device and the host from a context and answers them as plain values,
 * treating a context without a device as a normal case and not as an error.
 */
#include "sdk/Platform.h"

#include "platform/foundation/Context.h"
#include "platform/foundation/Device.h"

namespace vardenix::sdk {

std::optional<std::string> platformLanguage(const platform::Context& context)
{
    // The device is tested before it is used, since a context may carry none. The caller gets
    // nullopt both here and when the device itself has no language code, and cannot tell the two
    // apart.
    if (!context.device) return std::nullopt;
    return context.device->languageCode();
}

UserAgentInfo platformUserAgent(const platform::Context& context)
{
    // Both branches must give a std::string, so the missing device is written as an empty string
    // object. The record then still has its OS version field, only blank.
    const std::string osVersion = context.device ? context.device->osVersion() : std::string();
    // The fields are filled by position, in the order UserAgentInfo declares them: platform,
    // osVersion, sdkVersion, appID. All four are strings, so a swapped pair would still compile.
    // With OS version "6.1" and bundle id "com.host" the record is {"Linux", "6.1", "1.7.1",
    // "com.host"}.
    return UserAgentInfo{PLATFORM_NAME, osVersion, SDK_VERSION, context.bundleId};
}

}  // namespace vardenix::sdk
