#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vardenix::modules::records {

// Thrown when a value has no JSON form: a non-finite double, or an enum value
// that is none of its type's entries. Nothing is written in that case that a
// reader would have to guess about.
class JsonWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one place where JSON text is produced. Every record, every stored value
// and every text that is hashed goes through these functions, so the bytes
// are the same wherever a value is written.

// Appends `text` as a quoted JSON string. `"` and `\` are escaped; backspace,
// form feed, line feed, carriage return and tab become \b \f \n \r \t; other
// characters below U+0020 become \u00XX with lower-case hex digits. Everything
// else, "/" and U+007F included, is written unchanged, non-ASCII UTF-8 as is.
// A byte that begins no well-formed UTF-8 sequence is written as U+FFFD, so
// the output is always valid JSON that reads back (and hashes) the same.
void appendJsonString(std::string& out, std::string_view text);

// `text` as a quoted JSON string, as appendJsonString writes it.
std::string jsonString(std::string_view text);

// The shortest decimal that reads back to `value`, in the form a JVM writes a
// double: "1.0" for whole numbers, plain decimals for 1e-3 <= |x| < 1e7
// ("0.001", "1234567.0"), otherwise one digit before the point and a capital
// E ("1.0E7", "1.7000000005E9", "1.0E-4"). Zero keeps its sign ("-0.0"); the
// non-finite values print as "NaN", "Infinity" and "-Infinity".
std::string formatDouble(double value);

// Appends `value` as a JSON number in the form of formatDouble. Throws
// JsonWriteError for NaN and the infinities, which JSON cannot hold.
void appendJsonDouble(std::string& out, double value);

// Appends a decimal integer.
void appendJsonInteger(std::string& out, std::int64_t value);
void appendJsonUnsigned(std::string& out, std::uint64_t value);

}  // namespace vardenix::modules::records
