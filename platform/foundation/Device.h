#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vardenix::platform {

// Facts about the device the SDK runs on. The host's bundle id is not one of
// them: it comes from the context. Tests replace the device to fix the facts.
class Device {
public:
    virtual ~Device() = default;

    // The language code of the user's locale, lower case ("de"), or nullopt
    // when the locale names no language.
    virtual std::optional<std::string> languageCode() const = 0;
    // The operating system's version, or "" when it cannot be read.
    virtual std::string osVersion() const = 0;
};

// This machine. `languageCode` reads LC_ALL, then LC_MESSAGES, then LANG at
// each call: the first that is set and not empty decides ("de_DE.UTF-8"
// gives "de"; "C", "POSIX" or nothing set give nullopt). `osVersion` is the
// kernel release (uname). One shared instance; safe from any thread as long as
// nothing changes the environment at the same time.
std::shared_ptr<Device> systemDevice();

}  // namespace vardenix::platform
