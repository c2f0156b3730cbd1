#include "platform/foundation/Device.h"

#include <sys/utsname.h>

#include <cstdlib>

namespace vardenix::platform {

namespace {
bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "de_DE.UTF-8", "sr_RS@latin", "pt-BR" -> the part before the first
// territory, codeset or modifier separator, lower-cased. A locale name that
// does not start with a plain language code ("C", "POSIX", "C.UTF-8", a path,
// garbage) gives nothing.
std::optional<std::string> languageOf(const std::string& locale)
{
    const auto end = locale.find_first_of("_.@-");
    std::string code = locale.substr(0, end);
    if (code == "C" || code == "POSIX") return std::nullopt;
    if (code.size() < 2 || code.size() > 8) return std::nullopt;
    for (char& c : code) {
        if (!isAsciiLetter(c)) return std::nullopt;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return code;
}

class SystemDevice final : public Device {
public:
    std::optional<std::string> languageCode() const override;
    std::string osVersion() const override;
};

std::optional<std::string> SystemDevice::languageCode() const
{
    // POSIX precedence for message texts: the first of these that is set and
    // not empty decides, even when it names no language (LC_ALL=C).
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return languageOf(value);
    }
    return std::nullopt;
}

std::string SystemDevice::osVersion() const
{
    struct utsname info {};
    if (::uname(&info) != 0) return "";
    return info.release;
}
}  // namespace

std::shared_ptr<Device> systemDevice()
{
    static const auto device = std::make_shared<SystemDevice>();
    return device;
}

}  // namespace vardenix::platform
