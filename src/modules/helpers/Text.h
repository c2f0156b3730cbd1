#pragma once

#include <cstddef>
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

// The most bytes the SDK keeps of one text taken from the publisher's
// settings or the vendor list: enough for any real label or description,
// and a bound on what one hostile text can cost the screen.
inline constexpr std::size_t kMaxTextBytes = 4096;

// Cuts `text` to at most `maxBytes` bytes, on a UTF-8 character boundary
// (never inside a multi-byte sequence). Answers whether it cut.
inline bool capText(std::string& text, std::size_t maxBytes = kMaxTextBytes)
{
    if (text.size() <= maxBytes) return false;
    std::size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the
    // character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return true;
}

}  // namespace vardenix::modules::helpers
