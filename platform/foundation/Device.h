#pragma once

#include <optional>
#include <string>

namespace vardenix::platform {

// Facts about the device the SDK runs on.
class Device {
public:
    // The language code of the user's locale, from LC_ALL, then LC_MESSAGES,
    // then LANG (the first that is set and not empty): "de_DE.UTF-8" gives
    // "de". Absent for "C", "POSIX" or nothing set.
    static std::optional<std::string> languageCode();
    // The kernel release (uname), or "" when it cannot be read.
    static std::string osVersion();
};

}  // namespace vardenix::platform
