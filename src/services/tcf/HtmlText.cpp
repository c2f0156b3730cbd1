/*
 * Copies text to a new string in one pass from left to right, replacing character references on
 * the way. The decoder looks for each '&', takes the body up to a nearby ';' and tries it as a
 * number first, then against a small name table. A number is parsed, range-checked and written as
 * UTF-8. Decoded output is never scanned again, and a body that is refused adds nothing to the
 * output.
 */
#include "services/tcf/HtmlText.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace vardenix::services::tcf {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> namedReferences{{
    {"amp", "&"},
    {"lt", "<"},
    {"gt", ">"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", "\xC2\xA0"},
}};

// The code point a numeric reference's digits name, or none.
std::optional<std::uint32_t> codePoint(std::string_view digits, int base)
{
    // Seven hex or eight decimal digits cover every character (with leading
    // zeros a few more); a longer run names none.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) return std::nullopt;
        // At most eight digits arrive here, so even FFFFFFFF fits in 32 bits and the range test
        // below sees the true value.
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return value;
}

// Relies on codePoint having refused surrogates and values above 0x10FFFF. U+00A0 takes the second
// branch: 0xA0 >> 6 is 2, giving C2, and the low six bits, 0x20, give A0.
void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Appends what the reference `body` (between '&' and ';') stands for;
// false when it stands for nothing.
bool appendReference(std::string& out, std::string_view body)
{
    // The size test makes body[1] readable; "#x" alone passes it but leaves no digits, which
    // codePoint refuses.
    if (body.size() >= 2 && body[0] == '#') {
        const bool hex = body[1] == 'x' || body[1] == 'X';
        const std::optional<std::uint32_t> cp = codePoint(body.substr(hex ? 2 : 1), hex ? 16 : 10);
        if (!cp) return false;
        appendUtf8(out, *cp);
        return true;
    }
    for (const auto& [name, character] : namedReferences) {
        // The match is exact, case included, so "&AMP;" stays as written.
        if (body == name) {
            out += character;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string decodeHtmlEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) break;
        out.append(text.substr(at, amp - at));
        // The longest reference this reads is "&#x0010FFFF;".
        const std::size_t semicolon = text.substr(amp + 1, 12).find(';');
        if (semicolon != std::string_view::npos && appendReference(out, text.substr(amp + 1, semicolon))) {
            // In "Canal&#43;" amp is 5 and semicolon 3, so reading resumes at 10, just past the
            // ';'.
            at = amp + 1 + semicolon + 1;
        } else {
            // Only the '&' is consumed, so a reference starting inside the refused body is still
            // found: "&&amp;" gives "&&".
            out += '&';
            at = amp + 1;
        }
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace vardenix::services::tcf
