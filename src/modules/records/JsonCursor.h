#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace vardenix::modules::records::detail {

// Thrown by JsonCursor, and by the record reader that drives it, when the
// text cannot be read along the cursor's way alone: anything malformed, out
// of range, of the wrong type, missing, repeated or too deep. The caller then
// reads the text through the parsed document (parseJson), which accepts and
// refuses exactly as before and names the fault.
struct CursorDeclined {};

[[noreturn]] void declineCursor();

// A JSON number as parseJson keeps it: a whole number is an int64 when it
// fits, else an uint64 when it fits, else (as is any number with a fraction
// or an exponent) a double, converted with correct rounding.
struct CursorNumber {
    enum class Kind { Int64, UInt64, Double };
    Kind kind = Kind::Int64;
    std::int64_t int64 = 0;
    std::uint64_t uint64 = 0;
    double real = 0;
};

// A forward-only reader over one JSON document that reads values where they
// stand in the text, without building a document first.
//
// It never answers with more than parseJson would accept: UTF-8, control
// characters in strings, escapes and surrogate pairs of the strings it reads,
// the grammar of every number and literal it reads and of every value it
// skips are checked, each as parseJson checks it; what it cannot decide the
// same way it declines (CursorDeclined) instead of guessing. Undeclared
// values are skipped by grammar only, as the tree reader blanks them.
//
// Use: the cursor starts at the document's value. enterObject/enterArray
// step into the value at hand; nextKey/nextElement then move to each member
// or element in turn, making it the value at hand, and answer false after
// the last, leaving the container. Every value at hand is read once, entered,
// or skipped by moving on (skipChecked first checks its grammar). finish()
// confirms that nothing but whitespace follows the document.
//
// One cursor per thread at a time reuses that thread's parser buffers; a
// cursor opened inside another gets buffers of its own. Not thread-safe.
class JsonCursor {
public:
    explicit JsonCursor(std::string_view text);
    ~JsonCursor();
    JsonCursor(const JsonCursor&) = delete;
    JsonCursor& operator=(const JsonCursor&) = delete;

    // Consume the value at hand if it is null / true or false / a string /
    // a number; otherwise isNull answers false and the others decline.
    bool isNull();
    bool readBool();
    // The decoded text; it stays valid until the cursor moves on.
    std::string_view readString();
    CursorNumber readNumber();
    // The exact text of the member value at hand if it is no object or
    // array (declines otherwise), for a field decoder to read on its own.
    std::string_view rawScalar();

    // Whether the value at hand is an object (or an array): then steps in.
    bool enterObject();
    bool enterArray();
    // The next member's key, decoded; it stays valid until the cursor moves on.
    bool nextKey(std::string_view& key);
    bool nextElement();

    // Checks the grammar of the member value at hand, which is then
    // skipped, and answers its text.
    std::string_view skipChecked();

    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vardenix::modules::records::detail
