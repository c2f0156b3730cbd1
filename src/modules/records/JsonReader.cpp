/*
 * Parses JSON text into a Boost.JSON value and converts such values to C++ types, reporting bad
 * input as JsonReadError. In parsing, Boost's basic_parser sends events to a handler that
 * assembles the document on a value stack, and the finished value is released only after the error
 * checks. The read functions work on that value afterwards: they check its kind first, then its
 * range, and use the key only to word the error message.
 */
#include "modules/records/JsonReader.h"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

namespace vardenix::modules::records {
namespace {

// Builds the document like boost::json::parser does, except for numbers with
// a fraction or exponent: the parser's own conversion is not correctly
// rounded for every input, so their text is converted again here.
class PreciseHandler {
public:
    // basic_parser requires these four limits of its handler and reports an error for anything
    // larger. They are set to what the Boost containers can hold.
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    // Finished values wait here until their container ends. It must be reset with the storage
    // before parsing starts and released once the document is complete.
    boost::json::value_stack stack;
    // Set when a number cannot be held by a double; the parser's error code
    // alone would not say which number failed.
    std::string numberFailure;

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_object_begin(boost::json::error_code&) { return true; }
    // The members already lie on the stack, so n tells how many to gather. For {"a":1,"b":2} n is
    // 2, and two key-value pairs are replaced by one object.
    bool on_object_end(std::size_t n, boost::json::error_code&)
    {
        stack.push_object(n);
        return true;
    }
    bool on_array_begin(boost::json::error_code&) { return true; }
    bool on_array_end(std::size_t n, boost::json::error_code&)
    {
        stack.push_array(n);
        return true;
    }
    // A key may arrive in pieces, for instance around an escape. The pieces collect on the stack
    // until on_key delivers the last one and completes the key; strings work the same way.
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&)
    {
        stack.push_chars(s);
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&)
    {
        stack.push_key(s);
        return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&)
    {
        stack.push_chars(s);
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&)
    {
        stack.push_string(s);
        return true;
    }
    // Keeps the leading pieces of a number's text; the closing number event brings only the rest.
    bool on_number_part(boost::json::string_view s, boost::json::error_code&)
    {
        numberText_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code&)
    {
        // An integer's own text is not needed, but leftover pieces must go: a remaining "12" would
        // turn a following 0.5 into "120.5".
        numberText_.clear();
        stack.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code&)
    {
        numberText_.clear();
        stack.push_uint64(u);
        return true;
    }
    // Ignores the value the parser computed and converts the full text, that is the collected
    // pieces plus this last one.
    bool on_double(double, boost::json::string_view s, boost::json::error_code& ec)
    {
        numberText_.append(s.data(), s.size());
        double value = 0;
        const char* first = numberText_.data();
        const char* last = first + numberText_.size();
        const auto result = std::from_chars(first, last, value);
        // Fails for a number such as 1e400. The message is built before the text is cleared, and
        // ec must be set because returning false stops the parser.
        if (result.ec != std::errc() || result.ptr != last) {
            numberFailure = "the number " + numberText_ + " is out of the range of a double";
            numberText_.clear();
            ec = boost::json::error::exponent_overflow;
            return false;
        }
        numberText_.clear();
        stack.push_double(value);
        return true;
    }
    bool on_bool(bool b, boost::json::error_code&)
    {
        stack.push_bool(b);
        return true;
    }
    bool on_null(boost::json::error_code&)
    {
        stack.push_null();
        return true;
    }
    // The default parse options refuse comments, so these two are not called, but basic_parser
    // needs them to compile.
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

private:
    std::string numberText_;
};

std::string formatInteger(std::int64_t value)
{
    return std::to_string(value);
}

}  // namespace

boost::json::value parseJson(std::string_view text)
{
    // An empty storage_ptr stands for Boost.JSON's default memory resource.
    return parseJson(text, boost::json::storage_ptr());
}

boost::json::value parseJson(std::string_view text, boost::json::storage_ptr storage)
{
    boost::json::basic_parser<PreciseHandler> parser{boost::json::parse_options{}};
    // Must come before write_some, since the values are allocated from this storage while the text
    // is being parsed.
    parser.handler().stack.reset(std::move(storage));
    boost::json::error_code ec;
    // The first argument says that no more text will follow, so a document that breaks off, such
    // as [1, is an error instead of a pause for more input.
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // The parser stops after one complete value and the whitespace behind it without calling the
    // rest an error. For "1 2" it stops at the 2, which is reported as extra data.
    if (!ec && used < text.size()) {
        ec = boost::json::error::extra_data;
    }
    if (ec) {
        // The handler's message names the number that failed, so it is preferred to the general
        // text of the error code.
        const std::string& numberFailure = parser.handler().numberFailure;
        throw JsonReadError("Malformed JSON at offset " + std::to_string(used) + ": " +
                            (numberFailure.empty() ? ec.message() : numberFailure));
    }
    // The stack holds exactly one finished value only after a successful parse, so this has to
    // follow the error check.
    return parser.handler().stack.release();
}

std::string_view describeKind(const boost::json::value& value)
{
    switch (value.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "a boolean";
    // Both integer kinds share one wording, because which of them the parser picks depends only on
    // the size of the number.
    case boost::json::kind::int64:
    case boost::json::kind::uint64: return "an integer";
    case boost::json::kind::double_: return "a number with a fraction or exponent";
    case boost::json::kind::string: return "a string";
    case boost::json::kind::array: return "an array";
    case boost::json::kind::object: return "an object";
    }
    return "an unknown value";
}

std::string fieldLabel(std::string_view key)
{
    if (key.empty()) {
        return "The JSON value";
    }
    return "Field '" + std::string(key) + "'";
}

// Does not return, which lets callers use it as the last branch of a function that must yield a
// value.
void throwTypeMismatch(std::string_view key, std::string_view expected, const boost::json::value& found)
{
    throw JsonReadError(fieldLabel(key) + " expected " + std::string(expected) + ", but found " +
                        std::string(describeKind(found)));
}

bool readBool(const boost::json::value& value, std::string_view key)
{
    if (!value.is_bool()) {
        throwTypeMismatch(key, "a boolean", value);
    }
    return value.get_bool();
}

std::string readString(const boost::json::value& value, std::string_view key)
{
    if (!value.is_string()) {
        throwTypeMismatch(key, "a string", value);
    }
    // Copies the characters, so the answer stays valid after the document is gone.
    const auto& text = value.get_string();
    return std::string(text.data(), text.size());
}

// Accepts all three number kinds, because the parser stores 1 as an integer and 1.0 as a double.
double readDouble(const boost::json::value& value, std::string_view key)
{
    switch (value.kind()) {
    case boost::json::kind::double_: return value.get_double();
    case boost::json::kind::int64: return static_cast<double>(value.get_int64());
    case boost::json::kind::uint64: return static_cast<double>(value.get_uint64());
    default: throwTypeMismatch(key, "a number", value);
    }
}

std::int64_t readInteger(const boost::json::value& value, std::string_view key, std::int64_t minimum,
                         std::int64_t maximum)
{
    bool inRange = false;
    std::int64_t result = 0;
    std::string shown;
    if (value.is_int64()) {
        result = value.get_int64();
        inRange = result >= minimum && result <= maximum;
        shown = formatInteger(result);
    } else if (value.is_uint64()) {
        const std::uint64_t unsignedValue = value.get_uint64();
        // The sign of the maximum is tested first: -1 converted to unsigned is
        // 18446744073709551615, and every value would then seem to fit.
        inRange = maximum >= 0 && unsignedValue <= static_cast<std::uint64_t>(maximum);
        // The zero is not returned, since the range check below throws whenever inRange is false.
        result = inRange ? static_cast<std::int64_t>(unsignedValue) : 0;
        shown = std::to_string(unsignedValue);
    } else {
        throwTypeMismatch(key, "a whole number", value);
    }
    if (!inRange) {
        throw JsonReadError(fieldLabel(key) + " holds " + shown + ", which is outside the range " +
                            formatInteger(minimum) + " to " + formatInteger(maximum));
    }
    return result;
}

// Takes both integer kinds, because the parser stores a number that fits an int64 as one: 5
// arrives signed, while 9223372036854775808 arrives unsigned.
std::uint64_t readUnsigned(const boost::json::value& value, std::string_view key, std::uint64_t maximum)
{
    std::uint64_t result = 0;
    if (value.is_uint64()) {
        result = value.get_uint64();
    } else if (value.is_int64()) {
        const std::int64_t signedValue = value.get_int64();
        // Must be checked before the conversion, as -1 would become 18446744073709551615 and pass
        // when the maximum is that large.
        if (signedValue < 0) {
            throw JsonReadError(fieldLabel(key) + " holds " + formatInteger(signedValue) +
                                ", which is outside the range 0 to " + std::to_string(maximum));
        }
        result = static_cast<std::uint64_t>(signedValue);
    } else {
        throwTypeMismatch(key, "a whole number", value);
    }
    if (result > maximum) {
        throw JsonReadError(fieldLabel(key) + " holds " + std::to_string(result) +
                            ", which is outside the range 0 to " + std::to_string(maximum));
    }
    return result;
}

std::int32_t int32FromNumberOrDigits(const boost::json::value& value, std::string_view key)
{
    constexpr std::int64_t MIN = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t MAX = std::numeric_limits<std::int32_t>::max();
    if (!value.is_string()) {
        // The bounds given to readInteger are those of an int32, so the narrowing loses nothing.
        return static_cast<std::int32_t>(readInteger(value, key, MIN, MAX));
    }
    const auto& text = value.get_string();
    const std::string_view digits(text.data(), text.size());
    const std::size_t firstDigit = !digits.empty() && digits.front() == '-' ? 1 : 0;
    // The length test refuses "" and "-", where the search finds no wrong character because there
    // is nothing to search. "+14" and " 14" fail on their first character, while "007" passes and
    // reads as 7.
    const bool onlyDigits =
        digits.size() > firstDigit && digits.find_first_not_of("0123456789", firstDigit) == std::string_view::npos;
    std::int32_t result = 0;
    if (onlyDigits) {
        // Starts at the optional '-', so the sign is part of the conversion. With only digits
        // left, a failure means the number is too large or too small, as for "2147483648".
        const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), result);
        if (parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size()) {
            return result;
        }
        throw JsonReadError(fieldLabel(key) + " holds \"" + std::string(digits) + "\", which is outside the range " +
                            formatInteger(MIN) + " to " + formatInteger(MAX));
    }
    throw JsonReadError(fieldLabel(key) + " expected a whole number or its digits in quotes, but found the string \"" +
                        std::string(digits) + "\"");
}

}  // namespace vardenix::modules::records
