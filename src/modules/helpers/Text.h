#pragma once

#include <string>
#include <string_view>

namespace vardenix::modules::helpers {

// True when `text` is empty or holds only ASCII white space: the test the
// SDK applies to ids, languages, country codes and stored texts.
inline bool isBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// `text` with its ASCII letters in upper (lower) case and every other byte
// as it was: codes and hosts are compared this way, whatever the locale.
inline std::string asciiUpper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

inline std::string asciiLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace vardenix::modules::helpers
