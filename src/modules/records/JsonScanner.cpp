/*
 * Checks JSON grammar directly on the text, moving one shared position forward. Each scan function
 * starts at that position and leaves it just past what it accepted; after a false answer it may
 * stand in the middle of a token, so the scan cannot simply go on. Strings are decoded only when
 * the caller passes an output string. A separate helper overwrites ranges of a text without
 * changing its length.
 */
#include "modules/records/JsonScanner.h"

#include "modules/records/Utf8.h"

namespace vardenix::modules::records::detail {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Expects a code point up to 0x10FFFF that is no surrogate, which scanEscape ensures. The lead
// byte carries the top bits and each following byte six more: 0xE9 gives 0xC0 | 3 = 0xC3, then
// 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

void JsonScanner::skipWhitespace()
{
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            return;
        }
        ++pos_;
    }
}

// Also moves the scanner over whitespace, so the answer is the offset of the next token or the end
// of the text.
std::size_t JsonScanner::position()
{
    skipWhitespace();
    return pos_;
}

// On a mismatch only whitespace has been passed, so the caller can go on to try another character.
bool JsonScanner::consume(char c)
{
    skipWhitespace();
    if (pos_ < text_.size() && text_[pos_] == c) {
        ++pos_;
        return true;
    }
    return false;
}

// The key views either the text or `scratch`, so the caller must keep scratch alive and unchanged
// while using it.
bool JsonScanner::readKey(std::string& scratch, std::string_view& key)
{
    skipWhitespace();
    const std::size_t start = pos_ + 1;
    scratch.clear();
    if (!scanString(&scratch)) {
        return false;
    }
    // Every escape is longer than what it stands for, so a decoded key as
    // long as the text between the quotes holds none.
    if (scratch.size() == pos_ - 1 - start) {
        key = text_.substr(start, scratch.size());
    } else {
        key = scratch;
    }
    return true;
}

bool JsonScanner::scanHex4(char32_t& unit)
{
    // The position never passes the end of the text, so this unsigned subtraction cannot wrap.
    if (text_.size() - pos_ < 4) {
        return false;
    }
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = text_[pos_++];
        // Makes room for the next digit, most significant first: 00e9 builds up as 0, 0, 0xE,
        // 0xE9.
        unit <<= 4;
        if (isDigit(c)) {
            unit |= static_cast<char32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            unit |= static_cast<char32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            unit |= static_cast<char32_t>(c - 'A' + 10);
        } else {
            return false;
        }
    }
    return true;
}

// Expects the position just past the backslash. With a null `decoded` the escape is checked but
// nothing is stored.
bool JsonScanner::scanEscape(std::string* decoded)
{
    if (pos_ >= text_.size()) {
        return false;
    }
    const char c = text_[pos_++];
    char plain = 0;
    switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': {
        char32_t unit = 0;
        if (!scanHex4(unit)) {
            return false;
        }
        // When a string is only skipped, four hex digits are enough. How surrogates pair up is not
        // examined, and the second half is scanned as an escape of its own.
        if (decoded == nullptr) {
            return true;
        }
        // A low surrogate is valid only as the second half of a pair, which is consumed below, so
        // one met here stands alone.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            char32_t low = 0;
            if (text_.substr(pos_, 2) != "\\u") {
                return false;
            }
            pos_ += 2;
            if (!scanHex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(*decoded, unit);
        return true;
    }
    default: return false;
    }
    if (decoded != nullptr) {
        *decoded += plain;
    }
    return true;
}

bool JsonScanner::scanString(std::string* decoded)
{
    if (pos_ >= text_.size() || text_[pos_] != '"') {
        return false;
    }
    ++pos_;
    while (pos_ < text_.size()) {
        const auto byte = static_cast<unsigned char>(text_[pos_]);
        if (byte == '"') {
            ++pos_;
            return true;
        }
        if (byte == '\\') {
            ++pos_;
            if (!scanEscape(decoded)) {
                return false;
            }
            continue;
        }
        // Control characters must be escaped in JSON, so a raw line break or tab fails the string.
        if (byte < 0x20) {
            return false;
        }
        std::size_t length = 1;
        if (byte >= 0x80) {
            char32_t codePoint = 0;
            // Measures the whole multi-byte sequence so that it is copied and passed in one step;
            // zero marks invalid UTF-8.
            length = decodeUtf8(text_, pos_, codePoint);
            if (length == 0) {
                return false;
            }
        }
        if (decoded != nullptr) {
            decoded->append(text_.substr(pos_, length));
        }
        pos_ += length;
    }
    // The text ended before the closing quote.
    return false;
}

// Stops at the first character that cannot continue the number and still answers true: "01" ends
// after the 0. The caller has to check what follows.
bool JsonScanner::scanNumber()
{
    const auto digits = [&] {
        const std::size_t first = pos_;
        while (pos_ < text_.size() && isDigit(text_[pos_])) {
            ++pos_;
        }
        return pos_ > first;
    };
    if (pos_ < text_.size() && text_[pos_] == '-') {
        ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '0') {
        ++pos_;
    } else if (!digits()) {
        return false;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (!digits()) {
            return false;
        }
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            ++pos_;
        }
        if (!digits()) {
            return false;
        }
    }
    return true;
}

bool JsonScanner::scanLiteral(std::string_view word)
{
    // substr is cut at the end of the text, so a truncated word compares unequal. "nulll" passes
    // here and leaves its last letter for the caller to reject.
    if (text_.substr(pos_, word.size()) != word) {
        return false;
    }
    pos_ += word.size();
    return true;
}

// Walks nested values in a loop. In [1,{"a":2}] `open` grows from "]" to "]}", and after the 2
// both brackets are closed in turn, which empties it and ends the value.
bool JsonScanner::skipValue()
{
    // The closing bracket of each container the value has open, innermost
    // last: nesting costs one byte per level and no stack frames.
    std::string open;
    const auto memberKey = [&] {
        skipWhitespace();
        return scanString(nullptr) && consume(':');
    };
    for (;;) {
        skipWhitespace();
        if (pos_ >= text_.size()) {
            return false;
        }
        const char c = text_[pos_];
        if (c == '{' || c == '[') {
            ++pos_;
            const char close = c == '{' ? '}' : ']';
            if (consume(close)) {
                // An empty container is a complete value.
            } else {
                open += close;
                // An object must continue with a key and colon before the loop can look for the
                // value; an array goes straight to its first element.
                if (close == '}' && !memberKey()) {
                    return false;
                }
                continue;
            }
        } else if (c == '"') {
            if (!scanString(nullptr)) {
                return false;
            }
        } else if (c == 't') {
            if (!scanLiteral("true")) {
                return false;
            }
        } else if (c == 'f') {
            if (!scanLiteral("false")) {
                return false;
            }
        } else if (c == 'n') {
            if (!scanLiteral("null")) {
                return false;
            }
        } else if (!scanNumber()) {
            return false;
        }
        // A value is complete: close what it completes, up to the next
        // element or member.
        for (;;) {
            if (open.empty()) {
                return true;
            }
            // Closing is tried only before a comma. After one, another element or key has to
            // follow, so [1,] fails when the outer loop meets the ']'.
            if (consume(open.back())) {
                open.pop_back();
                continue;
            }
            if (!consume(',')) {
                return false;
            }
            if (open.back() == '}' && !memberKey()) {
                return false;
            }
            break;
        }
    }
}

// The text keeps its length, so offsets into it stay valid, and the zero keeps the grammar intact:
// blanking bytes 5 to 10 of {"a":[1,2]} leaves a 0 and four spaces. Each range must be non-empty
// and lie within the text, since the writes are not checked.
std::string withValuesBlanked(std::string_view text, const std::vector<ValueRange>& values)
{
    std::string blanked(text);
    for (const ValueRange& value : values) {
        blanked[value.begin] = '0';
        for (std::size_t i = value.begin + 1; i < value.end; ++i) {
            blanked[i] = ' ';
        }
    }
    return blanked;
}

}  // namespace vardenix::modules::records::detail
