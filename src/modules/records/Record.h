#pragma once

// Records: value types whose fields are listed once and which then get a
// hash, a text form and a JSON form from generic code.
//
// Declaring a record. Write a plain struct, fields in their declaration order,
// with `bool operator==(const T&) const = default;`, and list the fields right
// after it, in the same namespace:
//
//     struct Link {
//         std::string label;
//         std::optional<std::string> url;
//         bool operator==(const Link&) const = default;
//     };
//     VARDENIX_RECORD(Link, (label, url))
//
// That line is all a record with no special needs declares: hashOf, toString
// ("Link(label=Imprint, url=null)"), toJson/appendJson and fromJson/
// fromJsonValue now work for it, for lists of it and for records that hold it.
// By default every JSON key equals the member's name and is required; an
// std::optional field accepts null but its key must still be present. Field
// types: bool, integers (int32_t reads only what fits in 32 bits), double,
// std::string, enums declared with BOOST_DEFINE_ENUM_CLASS (written by entry
// name), std::optional, std::vector and other records; platform objects that
// declare platformHash/platformDescription take part in hash and text form.
// What a field list cannot say goes into one rules line after it, one
// field(&Self::member) per field that differs, naming only what differs:
//
//     VARDENIX_RECORD_RULES(Link, field(&Self::url).optional())
//
// The rules are key("default") for a member that cannot carry its key (a C++
// keyword such as `default_`, or a field named like a type; the text form
// shows the key too), optional() or optional(value) for a key that may be
// absent, loneStringAsList() for a list of texts that also accepts a lone
// string, byWireValue() for an enum written and read as the `wireValue(E)`
// declared beside it, and decoder(function) for a field read by hand
// (int32FromNumberOrDigits reads 14 and "14" alike). Rules combine:
// field(&Self::tags).optional().loneStringAsList().
// Readers choose ReadMode::Strict or ReadMode::Lenient for keys naming no
// field. A record holds at most 52 fields, the limit of the field-list macro.

#include <string_view>

#include <boost/describe/class.hpp>

#include "modules/records/FieldRules.h"
#include "modules/records/JsonReader.h"
#include "modules/records/JsonWriter.h"
#include "modules/records/RecordHash.h"
#include "modules/records/RecordJson.h"
#include "modules/records/RecordLayout.h"
#include "modules/records/RecordText.h"
#include "modules/records/TextHash.h"

// Lists the fields of record `Type` in declaration order and gives it its
// name for the text form. Use in the namespace that declares `Type`.
#define VARDENIX_RECORD(Type, Fields)                  \
    BOOST_DESCRIBE_STRUCT(Type, (), Fields)            \
    constexpr std::string_view recordName(const Type*) \
    {                                                  \
        return #Type;                                  \
    }

// Declares the rules of record `Type`: field(&Self::member)... with the
// modifiers described above. Use right after VARDENIX_RECORD.
#define VARDENIX_RECORD_RULES(Type, ...)                              \
    inline auto recordRules(const Type*)                              \
    {                                                                 \
        using Self [[maybe_unused]] = Type;                           \
        using ::vardenix::modules::records::field;                    \
        return ::vardenix::modules::records::FieldRules(__VA_ARGS__); \
    }
