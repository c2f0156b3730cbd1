/*
 * Turns texts and numbers into JSON characters, appended to a string the caller owns or returned
 * as a new one. Text is copied in runs of plain ASCII, with a stop at each byte that needs an
 * escape or a UTF-8 check. A double passes through three steps: to_chars finds its digits,
 * parseScientific splits them from the exponent, and writeFiniteDouble lays them out. That last
 * step takes finite values, so formatDouble and appendJsonDouble each deal with NaN and the
 * infinities first. No state is kept between calls.
 */
#include "modules/records/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "modules/records/Utf8.h"

namespace vardenix::modules::records {
namespace {

constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

// Whether the byte can be copied as is without looking further.
constexpr bool isPlainAscii(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

void appendEscaped(std::string& out, unsigned char byte)
{
    switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u00";
    out += HEX[byte >> 4];
    out += HEX[byte & 0x0F];
}

// The shortest round-trip digits of a finite, non-zero |value| and the
// decimal exponent of the first digit: 1700000000.5 -> "17000000005", 9.
// A double has at most 17 significant digits.
struct Decimal {
    std::array<char, 24> digits{};
    std::size_t count = 0;
    int exponent = 0;
};

// For "1.7000000005e+09" this yields the digits "17000000005" and the exponent 9.
Decimal parseScientific(std::string_view text)
{
    // Scientific form is "d[.ddd]e[+-]xx".
    const std::size_t ePos = text.find('e');
    Decimal decimal;
    for (char c : text.substr(0, ePos)) {
        if (c != '.') {
            decimal.digits[decimal.count++] = c;
        }
    }
    // The two-digit retry in shortestDecimal can end in a zero: 0.001 comes back as "1.0e-03" and
    // would print as 0.0010 if the zero stayed.
    while (decimal.count > 1 && decimal.digits[decimal.count - 1] == '0') {
        --decimal.count;
    }
    std::string_view exponentText = text.substr(ePos + 1);
    // from_chars accepts a minus sign but no plus, so "+09" would leave the exponent at 0.
    if (!exponentText.empty() && exponentText.front() == '+') {
        exponentText.remove_prefix(1);
    }
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), decimal.exponent);
    return decimal;
}

Decimal shortestDecimal(double magnitude)
{
    std::array<char, 64> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::scientific);
    Decimal decimal =
        parseScientific(std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())));
    if (decimal.count == 1) {
        // The written form always has a digit after the point, so a one-digit
        // result may use two digits: of those, the one nearest the value
        // (only subnormals differ: 4.9E-324 rather than 5.0E-324).
        result =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::scientific, 1);
        // If the two digits do not read back to the same double, the one-digit result stands.
        double readBack = 0;
        const auto parsed = std::from_chars(buffer.data(), result.ptr, readBack);
        if (parsed.ec == std::errc() && readBack == magnitude) {
            decimal =
                parseScientific(std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())));
        }
    }
    return decimal;
}

// Writes the form of formatDouble of a finite `value` at `out`, which has
// room for 32 bytes; answers the end.
char* writeFiniteDouble(char* out, double value)
{
    // signbit also sees the sign of -0.0, which a comparison with 0 would miss.
    if (std::signbit(value)) {
        *out++ = '-';
    }
    if (value == 0) {
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    const Decimal decimal = shortestDecimal(std::fabs(value));
    const char* digits = decimal.digits.data();
    const std::size_t count = decimal.count;
    const int exponent = decimal.exponent;
    const auto copy = [&out](const char* from, std::size_t n) {
        std::memcpy(out, from, n);
        out += n;
    };
    // The bounds also protect the zero literals below: at most two zeros follow "0." and at most
    // six pad an integer part. A wider range needs longer literals, or memcpy reads past them.
    if (exponent >= -3 && exponent < 7) {
        if (exponent < 0) {
            copy("0.", 2);
            // 0.00123 has the digits "123" and exponent -3, so two zeros go between "0." and the
            // digits.
            copy("000", static_cast<std::size_t>(-exponent - 1));
            copy(digits, count);
            return out;
        }
        const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
        if (count <= integerDigits) {
            copy(digits, count);
            // 1200 has the digits "12" and exponent 3: four integer digits, two of them padded.
            copy("000000", integerDigits - count);
            copy(".0", 2);
        } else {
            copy(digits, integerDigits);
            *out++ = '.';
            copy(digits + integerDigits, count - integerDigits);
        }
        return out;
    }
    *out++ = digits[0];
    *out++ = '.';
    if (count > 1) {
        copy(digits + 1, count - 1);
    } else {
        *out++ = '0';
    }
    *out++ = 'E';
    // At most 20 bytes precede the exponent (sign, 17 digits, point, E), so the limit of 8 more
    // stays within the 32.
    return std::to_chars(out, out + 8, exponent).ptr;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text)
{
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t run = pos;
        while (run < text.size() && isPlainAscii(static_cast<unsigned char>(text[run]))) {
            ++run;
        }
        out.append(text.data() + pos, run - pos);
        pos = run;
        if (pos == text.size()) {
            break;
        }
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            appendEscaped(out, byte);
            ++pos;
            continue;
        }
        char32_t ignored = 0;
        const std::size_t length = detail::decodeUtf8(text, pos, ignored);
        // Skipping a single byte lets decoding resume at the next one, so a valid character right
        // after a bad byte survives.
        if (length == 0) {
            out += REPLACEMENT_UTF8;
            ++pos;
        } else {
            out.append(text.data() + pos, length);
            pos += length;
        }
    }
    out += '"';
}

std::string jsonString(std::string_view text)
{
    std::string out;
    appendJsonString(out, text);
    return out;
}

std::string formatDouble(double value)
{
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    std::array<char, 32> buffer{};
    return std::string(buffer.data(), writeFiniteDouble(buffer.data(), value));
}

void appendJsonDouble(std::string& out, double value)
{
    // The check comes before the append, so `out` is unchanged when this throws.
    if (!std::isfinite(value)) {
        throw JsonWriteError("A JSON number cannot hold " + formatDouble(value));
    }
    std::array<char, 32> buffer{};
    out.append(buffer.data(), writeFiniteDouble(buffer.data(), value));
}

void appendJsonInteger(std::string& out, std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

void appendJsonUnsigned(std::string& out, std::uint64_t value)
{
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

}  // namespace vardenix::modules::records
