#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vardenix::modules::records::detail {

// Steps through a JSON text without building it, so that a record reader can
// find the values under keys its record does not declare and parse the text
// without them. Such a value is skipped whatever it holds: skipValue checks the
// grammar as parseJson does (valid UTF-8, no control characters in strings,
// standard escapes, standard numbers, no comments or trailing commas) but
// none of parseJson's limits on a value: any depth of nesting, numbers of
// any magnitude, \u escapes that pair no surrogates.
//
// Every operation first skips whitespace. An operation that answers false
// found text that is not well-formed JSON; the position is then unspecified
// and the caller stops scanning.
class JsonScanner {
public:
    explicit JsonScanner(std::string_view text) : text_(text) {}
    // Starts at offset `position` of `text`.
    JsonScanner(std::string_view text, std::size_t position) : text_(text), pos_(position) {}

    // The offset of the next byte that is not whitespace.
    std::size_t position();

    // Consumes `c` if it comes next.
    bool consume(char c);

    // Reads an object key with its escapes decoded. `key` views the text, or
    // `scratch` when the key holds escapes. A key that parseJson would refuse
    // (a lone surrogate included) answers false.
    bool readKey(std::string& scratch, std::string_view& key);

    // Steps over one complete value.
    bool skipValue();

private:
    void skipWhitespace();
    // At the opening quote. Appends the decoded text to `decoded` unless it
    // is null; only a string that is decoded must pair its surrogates.
    bool scanString(std::string* decoded);
    bool scanEscape(std::string* decoded);
    bool scanHex4(char32_t& unit);
    bool scanNumber();
    bool scanLiteral(std::string_view word);

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The bytes [begin, end) of one JSON value in a text.
struct ValueRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// `text` with each of `values` (well-formed, in text order, not
// overlapping) replaced by a 0 padded with spaces: the text stays well-formed
// wherever it was, and every other byte keeps its offset, so a parse error
// reports the offset of the original text.
std::string withValuesBlanked(std::string_view text, const std::vector<ValueRange>& values);

}  // namespace vardenix::modules::records::detail
