/*
 * Reads one JSON document front to back with simdjson's on-demand parser, working on a padded copy
 * of the text. The constructor makes the document's value the current one. Entering a container
 * pushes a frame of iterators, and moving on advances the innermost frame and replaces the current
 * value, so calls must follow the nesting of the text. Number tokens and checked skips go through
 * stricter grammar checks than simdjson's own. Parser and copy belong to the thread and are lent
 * to one cursor at a time through a flag.
 */
#include "modules/records/JsonCursor.h"

#include <simdjson.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "modules/records/JsonScanner.h"

namespace vardenix::modules::records::detail {

namespace ondemand = simdjson::ondemand;

void declineCursor()
{
    throw CursorDeclined{};
}

namespace {

// Moves the value out of a simdjson result or declines, so callers can chain calls without
// checking errors themselves. T must be default-constructible, since it exists before get fills
// it.
template <class T>
T take(simdjson::simdjson_result<T>&& result)
{
    T value{};
    if (std::move(result).get(value) != simdjson::SUCCESS) {
        declineCursor();
    }
    return value;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A raw token from simdjson runs up to the next token, so in {"a": 12 } it is "12 " with the
// space. numberFrom would decline that space as a leftover character.
std::string_view withoutTrailingWhitespace(std::string_view token)
{
    while (!token.empty()) {
        const char c = token.back();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            break;
        }
        token.remove_suffix(1);
    }
    return token;
}

// Classifies and converts a number token exactly as parseJson does; declines
// a token that is no JSON number or that no double can hold.
CursorNumber numberFrom(std::string_view token)
{
    const std::size_t n = token.size();
    std::size_t i = 0;
    const bool negative = i < n && token[i] == '-';
    if (negative) {
        ++i;
    }
    const std::size_t firstDigit = i;
    // A leading zero ends the integer part at once. For "01" the index stops at 1 while n is 2,
    // and the final length check declines it.
    if (i < n && token[i] == '0') {
        ++i;
    } else if (i < n && isDigit(token[i])) {
        while (i < n && isDigit(token[i])) {
            ++i;
        }
    } else {
        declineCursor();
    }
    const std::size_t endOfInteger = i;
    bool whole = true;
    if (i < n && token[i] == '.') {
        whole = false;
        ++i;
        if (i >= n || !isDigit(token[i])) {
            declineCursor();
        }
        while (i < n && isDigit(token[i])) {
            ++i;
        }
    }
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        whole = false;
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-')) {
            ++i;
        }
        if (i >= n || !isDigit(token[i])) {
            declineCursor();
        }
        while (i < n && isDigit(token[i])) {
            ++i;
        }
    }
    if (i != n) {
        declineCursor();
    }
    CursorNumber number;
    if (whole) {
        std::uint64_t magnitude = 0;
        // The sign is left out because an unsigned from_chars accepts none; it is applied below
        // from the negative flag.
        const auto parsed = std::from_chars(token.data() + firstDigit, token.data() + endOfInteger, magnitude);
        if (parsed.ec == std::errc()) {
            constexpr auto INT64_MAX_MAGNITUDE = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (!negative && magnitude <= INT64_MAX_MAGNITUDE) {
                number.kind = CursorNumber::Kind::Int64;
                number.int64 = static_cast<std::int64_t>(magnitude);
                return number;
            }
            // Reached above the int64 maximum: 9223372036854775808 is the first value kept as
            // UInt64.
            if (!negative) {
                number.kind = CursorNumber::Kind::UInt64;
                number.uint64 = magnitude;
                return number;
            }
            // The negative side reaches one further: -9223372036854775808 has the magnitude
            // maximum + 1. Subtracting from zero wraps in unsigned arithmetic, so magnitude 5
            // becomes 2^64 - 5, which converts to -5 without overflowing a signed type.
            if (magnitude <= INT64_MAX_MAGNITUDE + 1) {
                number.kind = CursorNumber::Kind::Int64;
                number.int64 = static_cast<std::int64_t>(0 - magnitude);
                return number;
            }
        }
        // Beyond 64 bits a whole number is held as a double.
    }
    number.kind = CursorNumber::Kind::Double;
    // Converts the whole token, sign included. 18446744073709551616 arrives here because it
    // overflowed the integer conversion, and 1e400 declines because it exceeds a double.
    const auto converted = std::from_chars(token.data(), token.data() + n, number.real);
    if (converted.ec != std::errc() || converted.ptr != token.data() + n) {
        declineCursor();
    }
    return number;
}

// The parser and the padded copy of the text that a thread's cursors reuse,
// so that reading a document costs no allocation once buffers have grown.
struct Buffers {
    ondemand::parser parser;
    std::vector<char> padded;
    // Set by the cursor that borrows these buffers and cleared when its State is destroyed.
    bool inUse = false;
};

// The buffers live until their thread ends, so a cursor that borrows them must not outlast the
// thread that opened it.
Buffers& threadBuffers()
{
    thread_local Buffers buffers;
    return buffers;
}

}  // namespace

// The document, the current value and the iterators refer to the parser and the padded text. They
// are declared after `own` so that they are destroyed before it.
struct JsonCursor::State {
    // One container that has been entered. An object sets the member iterators and an array the
    // element iterators; the other pair stays unset.
    struct Frame {
        bool isObject = false;
        // False until the first move: a fresh iterator already stands on the first item, so
        // advancing it then would lose that item.
        bool started = false;
        ondemand::object_iterator member;
        ondemand::object_iterator memberEnd;
        ondemand::array_iterator element;
        ondemand::array_iterator elementEnd;
    };

    Buffers* buffers = nullptr;
    std::optional<Buffers> own;
    // Views the padded copy, not the caller's text, so pointers from simdjson can be turned into
    // offsets by subtraction.
    std::string_view text;
    ondemand::document document;
    ondemand::value current;
    std::vector<Frame> frames;

    // Hands the shared buffers back. This also runs when the JsonCursor constructor throws,
    // because state_ is complete by then, so a declined text does not leave the flag set.
    ~State()
    {
        if (!own) {
            buffers->inUse = false;
        }
    }
};

JsonCursor::JsonCursor(std::string_view text) : state_(std::make_unique<State>())
{
    State& s = *state_;
    Buffers& shared = threadBuffers();
    // An outer cursor on this thread still reads from the shared buffers. Resizing or reparsing
    // them would invalidate its views and iterators.
    if (shared.inUse) {
        s.own.emplace();
        s.buffers = &*s.own;
    } else {
        shared.inUse = true;
        s.buffers = &shared;
    }
    std::vector<char>& padded = s.buffers->padded;
    padded.resize(text.size() + simdjson::SIMDJSON_PADDING);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) {
        std::memcpy(padded.data(), text.data(), text.size());
    }
    // The parser may read past the end of the text, and a reused buffer could still hold bytes of
    // an earlier document there.
    std::memset(padded.data() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    s.text = std::string_view(padded.data(), text.size());
    s.document =
        take(s.buffers->parser.iterate(simdjson::padded_string_view(padded.data(), text.size(), padded.size())));
    // simdjson hands out a document as a value only if it is an object or an array, so a bare
    // scalar such as 5 declines here.
    s.current = take(s.document.get_value());
    s.frames.reserve(16);
}

// Defined here because unique_ptr can delete State only where the type is complete.
JsonCursor::~JsonCursor() = default;

bool JsonCursor::isNull()
{
    bool null = false;
    if (state_->current.is_null().get(null) != simdjson::SUCCESS) {
        declineCursor();
    }
    return null;
}

bool JsonCursor::readBool()
{
    return take(state_->current.get_bool());
}

std::string_view JsonCursor::readString()
{
    return take(state_->current.get_string());
}

CursorNumber JsonCursor::readNumber()
{
    // The type is judged by the first character alone, so "12x" passes here and is declined by
    // numberFrom. Reading the raw token does not consume the value; the next move steps over it.
    if (take(state_->current.type()) != ondemand::json_type::number) {
        declineCursor();
    }
    return numberFrom(withoutTrailingWhitespace(state_->current.raw_json_token()));
}

std::string_view JsonCursor::rawScalar()
{
    const auto type = take(state_->current.type());
    if (type == ondemand::json_type::object || type == ondemand::json_type::array) {
        declineCursor();
    }
    return skipChecked();
}

// Looking at the type consumes nothing, so after false the same value can still be read another
// way. An empty object is entered too, and its first nextKey answers false.
bool JsonCursor::enterObject()
{
    State& s = *state_;
    if (take(s.current.type()) != ondemand::json_type::object) {
        return false;
    }
    ondemand::object object = take(s.current.get_object());
    State::Frame frame;
    frame.isObject = true;
    frame.member = take(object.begin());
    frame.memberEnd = take(object.end());
    s.frames.push_back(frame);
    return true;
}

bool JsonCursor::enterArray()
{
    State& s = *state_;
    if (take(s.current.type()) != ondemand::json_type::array) {
        return false;
    }
    ondemand::array array = take(s.current.get_array());
    State::Frame frame;
    frame.element = take(array.begin());
    frame.elementEnd = take(array.end());
    s.frames.push_back(frame);
    return true;
}

// The innermost open container must be one entered with enterObject; the frame stack is not
// checked for being empty.
bool JsonCursor::nextKey(std::string_view& key)
{
    State& s = *state_;
    State::Frame& frame = s.frames.back();
    if (frame.started) {
        ++frame.member;
    }
    frame.started = true;
    // The frame is dropped before answering false, so the next call continues in the enclosing
    // container.
    if (!(frame.member != frame.memberEnd)) {
        s.frames.pop_back();
        return false;
    }
    // Dereferencing reads the key and its colon from the stream, so it may happen only once per
    // step.
    ondemand::field field = take(*frame.member);
    // Most keys hold no escape: they are read where they stand, and only
    // the others are decoded.
    const char* begin = field.key().raw();
    const auto* end = static_cast<const char*>(
        std::memchr(begin, '"', static_cast<std::size_t>(s.text.data() + s.text.size() - begin)));
    if (end == nullptr) {
        declineCursor();
    }
    // With an escaped quote, as in a\"b, the search above stops too early, at the inner quote. The
    // part before it then ends in a backslash, which sends the key to the decoder.
    if (std::memchr(begin, '\\', static_cast<std::size_t>(end - begin)) == nullptr) {
        key = std::string_view(begin, static_cast<std::size_t>(end - begin));
    } else {
        key = take(field.unescaped_key());
    }
    s.current = field.value();
    return true;
}

// Works like nextKey, for a container entered with enterArray.
bool JsonCursor::nextElement()
{
    State& s = *state_;
    State::Frame& frame = s.frames.back();
    if (frame.started) {
        ++frame.element;
    }
    frame.started = true;
    if (!(frame.element != frame.elementEnd)) {
        s.frames.pop_back();
        return false;
    }
    s.current = take(*frame.element);
    return true;
}

std::string_view JsonCursor::skipChecked()
{
    State& s = *state_;
    // The raw token points into the padded copy, so the difference is the value's offset in
    // s.text. The scan does not move simdjson, which skips the value itself on the next move.
    const auto begin = static_cast<std::size_t>(s.current.raw_json_token().data() - s.text.data());
    JsonScanner scanner(s.text, begin);
    // The parser skips a value by its brackets alone, stepping over stray
    // colons and commas, and takes "01" or "nulll" for one token: the value
    // must end where the scanner ends it, right before the next member or
    // the end of its object.
    if (!scanner.skipValue()) {
        declineCursor();
    }
    const std::size_t end = scanner.position();
    // For {"a": 01} the scanner stops after the 0 and finds a 1 here, so the text declines. An
    // array's last element declines too, as ']' is not accepted.
    if (end >= s.text.size() || (s.text[end] != ',' && s.text[end] != '}')) {
        declineCursor();
    }
    return withoutTrailingWhitespace(s.text.substr(begin, end - begin));
}

void JsonCursor::finish()
{
    State& s = *state_;
    // A frame goes away only when nextKey or nextElement answers false, so each container entered
    // must be read to its end first.
    if (!s.frames.empty()) {
        declineCursor();
    }
    const char* rest = nullptr;
    // Out of bounds: nothing but whitespace follows the document.
    if (s.document.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) {
        declineCursor();
    }
}

}  // namespace vardenix::modules::records::detail
