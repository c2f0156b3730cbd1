#include "sdk/Platform.h"

#include "platform/foundation/Context.h"
#include "platform/foundation/Device.h"

namespace vardenix::sdk {

std::optional<std::string> platformLanguage()
{
    return platform::Device::languageCode();
}

UserAgentInfo platformUserAgent(const platform::Context& context)
{
    return UserAgentInfo{PLATFORM_NAME, platform::Device::osVersion(), SDK_VERSION, context.bundleId};
}

}  // namespace vardenix::sdk
