#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

namespace vardenix::modules::records {

// How a reader treats an object key that names no field of its record.
enum class ReadMode {
    Strict,   // the key fails the read
    Lenient,  // the key is skipped with its value
};

// The one failure of every JSON read: malformed text, a missing required
// key, a null or a value of the wrong JSON type, a number out of range, an
// unknown key in strict mode. The message names the key concerned.
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses one complete JSON document. Standard JSON only: no comments, no
// trailing commas, no NaN or infinities, valid UTF-8, at most 32 levels of
// nesting, and nothing but whitespace after the value. Numbers with a fraction
// or an exponent are converted with correct rounding, so a double written by
// formatDouble reads back bit for bit; one outside the range of a double
// fails. A key given twice keeps its last value. Throws JsonReadError.
boost::json::value parseJson(std::string_view text);

// As parseJson, with every part of the document allocated from `storage`,
// which must outlive the answer.
boost::json::value parseJson(std::string_view text, boost::json::storage_ptr storage);

// Building blocks for field decoders. `key` is the JSON key being read; it
// only serves the error message ("" for a value that is no field's).

// "a string", "a number", "null", ... for error messages.
std::string_view describeKind(const boost::json::value& value);

// "Field 'key'", or "The JSON value" when `key` is empty.
std::string fieldLabel(std::string_view key);

// Throws JsonReadError: "<field label> expected <expected>, but found <kind>".
[[noreturn]] void throwTypeMismatch(std::string_view key, std::string_view expected, const boost::json::value& found);

bool readBool(const boost::json::value& value, std::string_view key);
std::string readString(const boost::json::value& value, std::string_view key);
// Any JSON number; integers beyond 2^53 are rounded to the nearest double.
double readDouble(const boost::json::value& value, std::string_view key);
// A JSON number without fraction or exponent within [minimum, maximum].
std::int64_t readInteger(const boost::json::value& value, std::string_view key, std::int64_t minimum,
                         std::int64_t maximum);
std::uint64_t readUnsigned(const boost::json::value& value, std::string_view key, std::uint64_t maximum);

// A decoder for a 32-bit integer field that the backend may also send as the
// same digits in quotes: 14 and "14" both read as 14. The quoted form is an
// optional '-' and decimal digits, nothing else; either form must lie in the
// 32-bit signed range.
std::int32_t int32FromNumberOrDigits(const boost::json::value& value, std::string_view key);

}  // namespace vardenix::modules::records
