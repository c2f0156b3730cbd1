#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>

#include "modules/records/JsonCursor.h"
#include "modules/records/JsonReader.h"
#include "modules/records/JsonScanner.h"
#include "modules/records/JsonWriter.h"
#include "modules/records/RecordLayout.h"

namespace vardenix::modules::records {

namespace detail {

template <class>
inline constexpr bool noJsonForm = false;

// What a field's rule changes about the values inside it.
struct ValueOptions {
    bool byWireValue = false;
    bool loneStringAsList = false;
};

// ---- Writing ----

template <class T>
void appendJsonValue(std::string& out, const T& value, ValueOptions options);

template <class T>
void appendRecordJson(std::string& out, const T& record)
{
    const auto& layout = recordSpec<T>();
    out += '{';
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<RecordLayout<T>::size>>([&](auto index) {
        constexpr std::size_t I = decltype(index)::value;
        const auto& field = std::get<I>(layout.fields);
        if constexpr (I > 0) {
            out += ',';
        }
        out += field.jsonPrefix;
        appendJsonValue(out, record.*MemberAt<T, I>::pointer, ValueOptions{field.byWireValue, false});
    });
    out += '}';
}

template <class E>
void appendEnumJson(std::string& out, E value, bool byWireValue)
{
    if (!enumName(value)) {
        throw JsonWriteError("Enum value " +
                             std::to_string(static_cast<std::int64_t>(static_cast<std::underlying_type_t<E>>(value))) +
                             " is no entry of its enumeration");
    }
    if constexpr (WireEnum<E>) {
        if (byWireValue) {
            const auto wire = wireValue(value);
            using Wire = std::remove_cvref_t<decltype(wire)>;
            if constexpr (std::is_convertible_v<Wire, std::string_view>) {
                appendJsonString(out, std::string_view(wire));
            } else {
                static_assert(std::is_integral_v<Wire>, "A wire value is a text or an integer");
                appendJsonInteger(out, static_cast<std::int64_t>(wire));
            }
            return;
        }
    }
    appendJsonString(out, *enumName(value));
}

template <class T>
void appendJsonValue(std::string& out, const T& value, ValueOptions options)
{
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_signed_v<T>) {
            appendJsonInteger(out, value);
        } else {
            appendJsonUnsigned(out, value);
        }
    } else if constexpr (std::is_same_v<T, double>) {
        appendJsonDouble(out, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        appendJsonString(out, value);
    } else if constexpr (DescribedEnum<T>) {
        appendEnumJson(out, value, options.byWireValue);
    } else if constexpr (IsOptional<T>::value) {
        if (value) {
            appendJsonValue(out, *value, options);
        } else {
            out += "null";
        }
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ',';
            }
            first = false;
            appendJsonValue(out, element, options);
        }
        out += ']';
    } else if constexpr (Record<T>) {
        appendRecordJson(out, value);
    } else {
        static_assert(noJsonForm<T>, "This field type has no JSON form");
    }
}

// ---- Reading ----

// Gives every field of `record` that the text did not hold (`seen[I]` false)
// its default; a required one calls `missingRequired(key)`, which must not
// return (both readers throw, each its own way).
template <class T, class MissingRequired>
void fillUnseenFields(T& record, const std::array<bool, RecordLayout<T>::size>& seen, MissingRequired&& missingRequired)
{
    const auto& layout = recordSpec<T>();
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<RecordLayout<T>::size>>([&](auto fieldIndex) {
        constexpr std::size_t I = decltype(fieldIndex)::value;
        if (seen[I]) {
            return;
        }
        const auto& field = std::get<I>(layout.fields);
        if (field.required) {
            missingRequired(field.key);
        }
        record.*MemberAt<T, I>::pointer = *field.defaultValue;
    });
}

template <class T>
T readJsonValue(const boost::json::value& value, std::string_view key, ReadMode mode, ValueOptions options);

template <class T>
T readRecordJson(const boost::json::value& value, std::string_view key, ReadMode mode)
{
    static_assert(std::is_default_constructible_v<T>, "A record read from JSON must be default-constructible");
    const auto& layout = recordSpec<T>();
    if (!value.is_object()) {
        throw JsonReadError(fieldLabel(key) + " expected an object (" + std::string(layout.name) + "), but found " +
                            std::string(describeKind(value)));
    }
    constexpr std::size_t N = RecordLayout<T>::size;
    T record{};
    std::array<bool, N> seen{};
    for (const auto& member : value.get_object()) {
        const std::string_view memberKey(member.key().data(), member.key().size());
        const auto index = layout.indexOf(memberKey);
        if (!index) {
            if (mode == ReadMode::Strict) {
                throw JsonReadError("Key '" + std::string(memberKey) + "' names no field of " +
                                    std::string(layout.name));
            }
            continue;
        }
        boost::mp11::mp_with_index<N>(*index, [&](auto fieldIndex) {
            constexpr std::size_t I = decltype(fieldIndex)::value;
            using M = MemberType<T, MemberAt<T, I>>;
            const auto& field = std::get<I>(layout.fields);
            auto& target = record.*MemberAt<T, I>::pointer;
            if (field.decoder) {
                target = field.decoder(member.value(), field.key);
            } else {
                target = readJsonValue<M>(member.value(), field.key, mode,
                                          ValueOptions{field.byWireValue, field.loneStringAsList});
            }
        });
        seen[*index] = true;
    }
    fillUnseenFields(record, seen, [](const std::string& key) {
        throw JsonReadError("Field '" + key + "' is required, but it was missing");
    });
    return record;
}

template <class E>
E readEnumJson(const boost::json::value& value, std::string_view key, bool byWireValue)
{
    std::optional<E> result;
    if constexpr (WireEnum<E>) {
        if (byWireValue) {
            using Wire = std::remove_cvref_t<decltype(wireValue(E{}))>;
            if constexpr (std::is_convertible_v<Wire, std::string_view>) {
                const std::string text = readString(value, key);
                boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto entry) {
                    if (!result && std::string_view(wireValue(entry.value)) == text) {
                        result = entry.value;
                    }
                });
                if (!result) {
                    throw JsonReadError(fieldLabel(key) + " holds \"" + text +
                                        "\", which is no wire value of its enumeration");
                }
            } else {
                const std::int64_t number = readInteger(value, key, std::numeric_limits<std::int64_t>::min(),
                                                        std::numeric_limits<std::int64_t>::max());
                boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto entry) {
                    if (!result && static_cast<std::int64_t>(wireValue(entry.value)) == number) {
                        result = entry.value;
                    }
                });
                if (!result) {
                    throw JsonReadError(fieldLabel(key) + " holds " + std::to_string(number) +
                                        ", which is no wire value of its enumeration");
                }
            }
            return *result;
        }
    }
    const std::string text = readString(value, key);
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto entry) {
        if (!result && text == entry.name) {
            result = entry.value;
        }
    });
    if (!result) {
        throw JsonReadError(fieldLabel(key) + " holds \"" + text + "\", which names no entry of its enumeration");
    }
    return *result;
}

template <class T>
T readJsonValue(const boost::json::value& value, std::string_view key, ReadMode mode, ValueOptions options)
{
    if constexpr (IsOptional<T>::value) {
        if (value.is_null()) {
            return std::nullopt;
        }
        return T(readJsonValue<typename T::value_type>(value, key, mode, options));
    } else {
        if (value.is_null()) {
            throw JsonReadError(fieldLabel(key) + " must not be null");
        }
        if constexpr (std::is_same_v<T, bool>) {
            return readBool(value, key);
        } else if constexpr (std::is_integral_v<T>) {
            if constexpr (std::is_signed_v<T>) {
                return static_cast<T>(
                    readInteger(value, key, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
            } else {
                return static_cast<T>(readUnsigned(value, key, std::numeric_limits<T>::max()));
            }
        } else if constexpr (std::is_same_v<T, double>) {
            return readDouble(value, key);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return readString(value, key);
        } else if constexpr (DescribedEnum<T>) {
            return readEnumJson<T>(value, key, options.byWireValue);
        } else if constexpr (IsVector<T>::value) {
            using Element = typename T::value_type;
            const ValueOptions elementOptions{options.byWireValue, false};
            T result;
            if (!value.is_array()) {
                if (!options.loneStringAsList) {
                    throwTypeMismatch(key, "an array", value);
                }
                result.push_back(readJsonValue<Element>(value, key, mode, elementOptions));
                return result;
            }
            const auto& array = value.get_array();
            result.reserve(array.size());
            for (const auto& element : array) {
                result.push_back(readJsonValue<Element>(element, key, mode, elementOptions));
            }
            return result;
        } else if constexpr (Record<T>) {
            return readRecordJson<T>(value, key, mode);
        } else {
            static_assert(noJsonForm<T>, "This field type has no JSON form");
        }
    }
}

// ---- Reading along a cursor ----

// A record nests its declared containers far less deep than this; deeper, the
// cursor declines and parseJson's own depth limit decides.
inline constexpr std::size_t MAX_CURSOR_DEPTH = 24;

// These read a T where readJsonValue would read it from the parsed document,
// and give the same answer whenever that one succeeds. They never report a
// fault themselves: whatever readJsonValue or parseJson would refuse, and
// whatever they cannot settle alone (a repeated key, a strict read's unknown
// key), declines, and the caller reads the document instead, which names the
// fault as before.
template <class T>
T readCursorValue(JsonCursor& cursor, ReadMode mode, ValueOptions options, std::size_t depth);

template <class T>
T readCursorRecord(JsonCursor& cursor, ReadMode mode, std::size_t depth)
{
    static_assert(std::is_default_constructible_v<T>, "A record read from JSON must be default-constructible");
    const auto& layout = recordSpec<T>();
    if (depth >= MAX_CURSOR_DEPTH || !cursor.enterObject()) {
        declineCursor();
    }
    constexpr std::size_t N = RecordLayout<T>::size;
    T record{};
    std::array<bool, N> seen{};
    std::string_view key;
    while (cursor.nextKey(key)) {
        const auto index = layout.indexOf(key);
        if (!index) {
            if (mode == ReadMode::Strict) {
                declineCursor();
            }
            cursor.skipChecked();
            continue;
        }
        // A repeated key's later value overwrites the earlier one: the
        // document, too, keeps the last.
        seen[*index] = true;
        boost::mp11::mp_with_index<N>(*index, [&](auto fieldIndex) {
            constexpr std::size_t I = decltype(fieldIndex)::value;
            using M = MemberType<T, MemberAt<T, I>>;
            const auto& field = std::get<I>(layout.fields);
            auto& target = record.*MemberAt<T, I>::pointer;
            if (field.decoder) {
                target = field.decoder(parseJson(cursor.rawScalar()), field.key);
            } else {
                target = readCursorValue<M>(cursor, mode, ValueOptions{field.byWireValue, field.loneStringAsList},
                                            depth + 1);
            }
        });
    }
    fillUnseenFields(record, seen, [](const std::string&) { declineCursor(); });
    return record;
}

template <class E>
E readCursorEnum(JsonCursor& cursor, bool byWireValue)
{
    std::optional<E> result;
    if constexpr (WireEnum<E>) {
        if (byWireValue) {
            using Wire = std::remove_cvref_t<decltype(wireValue(E{}))>;
            if constexpr (std::is_convertible_v<Wire, std::string_view>) {
                const std::string_view text = cursor.readString();
                boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto entry) {
                    if (!result && std::string_view(wireValue(entry.value)) == text) {
                        result = entry.value;
                    }
                });
            } else {
                const CursorNumber number = cursor.readNumber();
                if (number.kind != CursorNumber::Kind::Int64) {
                    declineCursor();
                }
                boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto entry) {
                    if (!result && static_cast<std::int64_t>(wireValue(entry.value)) == number.int64) {
                        result = entry.value;
                    }
                });
            }
            if (!result) {
                declineCursor();
            }
            return *result;
        }
    }
    const std::string_view text = cursor.readString();
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto entry) {
        if (!result && text == entry.name) {
            result = entry.value;
        }
    });
    if (!result) {
        declineCursor();
    }
    return *result;
}

template <class T>
T readCursorValue(JsonCursor& cursor, ReadMode mode, ValueOptions options, std::size_t depth)
{
    // Null fails every reading below but the optional's own.
    if constexpr (IsOptional<T>::value) {
        if (cursor.isNull()) {
            return std::nullopt;
        }
        return T(readCursorValue<typename T::value_type>(cursor, mode, options, depth));
    } else if constexpr (std::is_same_v<T, bool>) {
        return cursor.readBool();
    } else if constexpr (std::is_integral_v<T>) {
        const CursorNumber number = cursor.readNumber();
        if constexpr (std::is_signed_v<T>) {
            if (number.kind == CursorNumber::Kind::Int64 && number.int64 >= std::numeric_limits<T>::min() &&
                number.int64 <= std::numeric_limits<T>::max()) {
                return static_cast<T>(number.int64);
            }
            if (number.kind == CursorNumber::Kind::UInt64 &&
                number.uint64 <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return static_cast<T>(number.uint64);
            }
        } else {
            if (number.kind == CursorNumber::Kind::UInt64 && number.uint64 <= std::numeric_limits<T>::max()) {
                return static_cast<T>(number.uint64);
            }
            if (number.kind == CursorNumber::Kind::Int64 && number.int64 >= 0 &&
                static_cast<std::uint64_t>(number.int64) <= std::numeric_limits<T>::max()) {
                return static_cast<T>(number.int64);
            }
        }
        declineCursor();
    } else if constexpr (std::is_same_v<T, double>) {
        const CursorNumber number = cursor.readNumber();
        switch (number.kind) {
        case CursorNumber::Kind::Double: return number.real;
        case CursorNumber::Kind::Int64: return static_cast<double>(number.int64);
        case CursorNumber::Kind::UInt64: return static_cast<double>(number.uint64);
        }
        declineCursor();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return std::string(cursor.readString());
    } else if constexpr (DescribedEnum<T>) {
        return readCursorEnum<T>(cursor, options.byWireValue);
    } else if constexpr (IsVector<T>::value) {
        using Element = typename T::value_type;
        const ValueOptions elementOptions{options.byWireValue, false};
        T result;
        if (depth >= MAX_CURSOR_DEPTH) {
            declineCursor();
        }
        if (!cursor.enterArray()) {
            if (!options.loneStringAsList) {
                declineCursor();
            }
            result.push_back(readCursorValue<Element>(cursor, mode, elementOptions, depth));
            return result;
        }
        while (cursor.nextElement()) {
            result.push_back(readCursorValue<Element>(cursor, mode, elementOptions, depth + 1));
        }
        return result;
    } else if constexpr (Record<T>) {
        return readCursorRecord<T>(cursor, mode, depth);
    } else {
        static_assert(noJsonForm<T>, "This field type has no JSON form");
    }
}

// ---- Finding the values of undeclared keys ----

// Deeper than this no declared container can be, as parseJson refuses it.
inline constexpr std::size_t MAX_DECLARED_DEPTH = 32;

// Steps over the value at the scanner's position as a T would be read from
// it, adding to `unknown` the value of every member whose key names no field
// of its record. Where the value does not have T's shape, it is stepped over
// whole: the read then fails on it as it would without this walk. Answers
// false on text that is not well-formed; what was added so far stays right.
template <class T>
bool findUndeclaredValues(JsonScanner& scanner, std::vector<ValueRange>& unknown, std::size_t depth)
{
    if constexpr (IsOptional<T>::value) {
        return findUndeclaredValues<typename T::value_type>(scanner, unknown, depth);
    } else if constexpr (IsVector<T>::value) {
        if (depth >= MAX_DECLARED_DEPTH || !scanner.consume('[')) {
            return scanner.skipValue();
        }
        if (scanner.consume(']')) {
            return true;
        }
        do {
            if (!findUndeclaredValues<typename T::value_type>(scanner, unknown, depth + 1)) {
                return false;
            }
        } while (scanner.consume(','));
        return scanner.consume(']');
    } else if constexpr (Record<T>) {
        if (depth >= MAX_DECLARED_DEPTH || !scanner.consume('{')) {
            return scanner.skipValue();
        }
        if (scanner.consume('}')) {
            return true;
        }
        const auto& layout = recordSpec<T>();
        std::string scratch;
        do {
            std::string_view key;
            if (!scanner.readKey(scratch, key) || !scanner.consume(':')) {
                return false;
            }
            const auto index = layout.indexOf(key);
            if (!index) {
                const std::size_t begin = scanner.position();
                if (!scanner.skipValue()) {
                    return false;
                }
                unknown.push_back(ValueRange{begin, scanner.position()});
                continue;
            }
            const bool wellFormed = boost::mp11::mp_with_index<RecordLayout<T>::size>(*index, [&](auto fieldIndex) {
                constexpr std::size_t I = decltype(fieldIndex)::value;
                // A custom decoder reads the value as found.
                if (std::get<I>(layout.fields).decoder) {
                    return scanner.skipValue();
                }
                return findUndeclaredValues<MemberType<T, MemberAt<T, I>>>(scanner, unknown, depth + 1);
            });
            if (!wellFormed) {
                return false;
            }
        } while (scanner.consume(','));
        return scanner.consume('}');
    } else {
        return scanner.skipValue();
    }
}

// What an arena starts with for the document of `textSize` bytes: the parsed
// document takes about twice its text; a small text does not need a
// block of its own size.
inline std::size_t arenaSizeFor(std::size_t textSize)
{
    return textSize * 2 + 1024;
}

// The document fromJson reads a T from, allocated from `storage`.
template <class T>
boost::json::value parseDeclared(std::string_view text, boost::json::storage_ptr storage)
{
    try {
        return parseJson(text, storage);
    } catch (const JsonReadError&) {
        // Perhaps only undeclared values broke a limit: parse again without
        // them. Text that is not well-formed keeps those found before the
        // fault, so that the second parse reports the fault itself.
        std::vector<ValueRange> undeclared;
        JsonScanner scanner(text);
        (void)findUndeclaredValues<T>(scanner, undeclared, 0);
        if (undeclared.empty()) {
            throw;
        }
        return parseJson(withValuesBlanked(text, undeclared), std::move(storage));
    }
}

}  // namespace detail

// Appends the compact JSON of a record or a list of records: every field in
// declaration order under its JSON key, null as null, enum entries by name
// (by wire value where a rule says so). Throws JsonWriteError for a value
// JSON cannot hold (a non-finite double, an enum value outside its entries).
template <class T>
requires Record<T> || RecordList<T>
void appendJson(std::string& out, const T& value)
{
    detail::appendJsonValue(out, value, detail::ValueOptions{});
}

// The compact JSON of a record or a list of records, as appendJson writes it.
template <class T>
requires Record<T> || RecordList<T> std::string toJson(const T& value)
{
    std::string out;
    appendJson(out, value);
    return out;
}

// Reads a T from an already parsed document. Keys may come in any order;
// a key naming no field fails in ReadMode::Strict and is skipped in
// ReadMode::Lenient, at every depth. An absent key takes its rule's default,
// or fails with "Field '<key>' is required, but it was missing", naming the
// first missing key in declaration order. Null is accepted only by
// std::optional fields (whose key, unless optional, must still be present).
// Integers must be whole JSON numbers within the field type's range. Throws
// JsonReadError; no partial value is returned. The document was parsed
// whole, so parseJson's limits held for undeclared keys too; fromJson spares
// them.
template <class T>
T fromJsonValue(const boost::json::value& value, ReadMode mode)
{
    return detail::readJsonValue<T>(value, "", mode, detail::ValueOptions{});
}

namespace detail {

// fromJson's usual way: reads the fields where they stand in the text.
// Throws CursorDeclined where fromJsonDocument may answer otherwise.
template <class T>
T fromJsonCursor(std::string_view text, ReadMode mode)
{
    JsonCursor cursor(text);
    T value = readCursorValue<T>(cursor, mode, ValueOptions{}, 0);
    cursor.finish();
    return value;
}

// fromJson by way of the parsed document: the reference for every answer,
// and the reader of every text that the cursor declines.
template <class T>
T fromJsonDocument(std::string_view text, ReadMode mode)
{
    // The document lives only for this read: its parts come from one arena
    // that is dropped whole afterwards, instead of one heap block each.
    boost::json::monotonic_resource arena(arenaSizeFor(text.size()));
    const boost::json::value document = parseDeclared<T>(text, &arena);
    return fromJsonValue<T>(document, mode);
}

}  // namespace detail

// Parses `text` (see parseJson: one document, trailing text fails, the last
// of a repeated key wins) and reads a T from it as fromJsonValue does. The
// value of a key that names no field cannot fail the read whatever it holds
// (nesting of any depth, a number beyond a double, a lone surrogate escape),
// as long as it is well-formed JSON; in ReadMode::Strict the key itself
// still fails. Declared fields are held to every limit of parseJson, and an
// error's offset is the one in `text`.
//
// A record or a list of records is read along the text with simdjson, no
// document built; only a text the cursor declines (any fault among them) is
// parsed into a document and read from it, which answers alike and names
// the fault.
template <class T>
T fromJson(std::string_view text, ReadMode mode)
{
    if constexpr (Record<T> || RecordList<T>) {
        try {
            return detail::fromJsonCursor<T>(text, mode);
        } catch (const detail::CursorDeclined&) {
        } catch (const JsonReadError&) {
            // A field decoder's refusal: the document read below names it.
        }
    }
    return detail::fromJsonDocument<T>(text, mode);
}

}  // namespace vardenix::modules::records
