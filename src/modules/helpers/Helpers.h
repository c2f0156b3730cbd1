#pragma once

#include <string>
#include <string_view>

namespace vardenix::modules::helpers {

// The application version a transfer record carries (as "SDK-1.0.0").
inline constexpr const char* applicationVersion = "1.0.0";
// The CMP version used when the settings name none.
inline constexpr int tcfCmpVersion = 3;

// "SDK-" followed by applicationVersion.
std::string getApplicationVersion();

// SHA-256 of the UTF-8 bytes of `input`, as 64 lower-case hexadecimal digits.
std::string hashFunction(std::string_view input);

}  // namespace vardenix::modules::helpers
