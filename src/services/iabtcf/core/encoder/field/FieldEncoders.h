#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/iabtcf/core/encoder/BitIO.h"
#include "services/iabtcf/core/model/PurposeRestrictionVector.h"
#include "services/iabtcf/core/model/StringOrNumber.h"
#include "services/iabtcf/core/model/TCModelPropType.h"
#include "services/iabtcf/core/model/Vector.h"

namespace vardenix::services::iabtcf::core::encoder::field {

// One encoder per kind of TC string field. Each offers the exported
// operations over bit strings ("0"/"1" text, most significant bit first) and
// the `write`/`read` pair over a BitWriter/BitReader that the TC string codec
// uses. Stateless.
//
// Errors: a value that does not fit raises errors::EncodingError with the
// messages of the exported interface; input of the wrong length raises
// errors::DecodingError; reading past the end of a reader raises
// errors::DecodingError (kTruncatedMessage).

struct IntEncoder {
    // A negative value, or one with more binary digits than numBits, raises
    // "<value> too large to encode into <numBits>"; a text that is no decimal
    // 32-bit integer "IntEncoder value: <text>".
    static std::string encode(const model::StringOrNumber& value, std::int32_t numBits);
    static std::string encodeLong(std::int64_t value, std::int32_t numBits);
    // "Invalid Bit Length" when the length differs from numBits; a text that
    // is no base-2 number raises std::invalid_argument.
    static std::int64_t decode(std::string_view value, std::int32_t numBits);

    static void write(BitWriter& out, std::int64_t value, std::int32_t numBits);
};

struct BooleanEncoder {
    static std::string encode(bool value) { return value ? "1" : "0"; }
    static bool decode(std::string_view value) { return value == "1"; }
};

// Deciseconds since 1970, the part below a decisecond cut off.
struct DateEncoder {
    static std::string encode(const model::Date& value, std::int32_t numBits);
    // "Invalid bit length" when the length differs from numBits.
    static model::Date decode(std::string_view value, std::int32_t numBits);

    static void write(BitWriter& out, const model::Date& value, std::int32_t numBits);
    static model::Date read(BitReader& in, std::int32_t numBits);
    // What `read` gives back from what `write` wrote.
    static model::Date asRead(const model::Date& value);
};

// Two letters, each as its distance from "A" in numBits / 2 bits.
struct LangEncoder {
    // Fewer than two characters raise std::out_of_range; a non-letter among
    // the first two "Invalid Language Code: <upper-cased text>"; an odd
    // numBits "numBits must be even, <n> is not valid".
    static std::string encode(std::string_view value, std::int32_t numBits);
    // "Invalid bit length for language" for a wrong length or odd numBits.
    static std::string decode(std::string_view value, std::int32_t numBits);

    static void write(BitWriter& out, std::string_view value, std::int32_t numBits);
    static std::string read(BitReader& in, std::int32_t numBits);
    // What `read` gives back from what `write` wrote (the value was written).
    static std::string asRead(std::string_view value);
};

// Ids 1..numBits as one bit each; ids above numBits are left out.
struct FixedVectorEncoder {
    static std::string encode(const model::Vector& value, std::int32_t numBits);
    // "bitfield encoding length mismatch" when the length differs.
    static model::Vector decode(std::string_view value, std::int32_t numBits);

    static void write(BitWriter& out, const model::Vector& value, std::int32_t numBits);
    static model::Vector read(BitReader& in, std::int32_t numBits);
    // What `read` gives back from what `write` wrote.
    static model::Vector asRead(const model::Vector& value, std::int32_t numBits);
};

// A vendor section: the highest id in 16 bits, then a bit field or ranges,
// whichever the running size estimate prefers.
struct VendorVectorEncoder {
    static std::string encode(const model::Vector& value);
    static model::Vector decode(std::string_view value);

    // With `asRead`, also stores there what `read` gives back from the
    // section written, without reading it.
    static void write(BitWriter& out, const model::Vector& value, model::Vector* asRead = nullptr);
    // A range whose end is before its start sets nothing; vendor id 0
    // raises DecodingError. The vector's bitLength is the section's width.
    static model::Vector read(BitReader& in);
    // The vendor section of a version-1 string: its range form carries a
    // default bit before the entry count; with the default set, every id up
    // to the highest is present but the listed ones.
    static model::Vector readVersionOne(BitReader& in);
};

// The publisher-restrictions section: a 12-bit count, then per restriction
// its purpose, type and vendor ranges.
struct PurposeRestrictionVectorEncoder {
    static std::string encode(const model::PurposeRestrictionVector& prVector);
    static model::PurposeRestrictionVector decode(std::string_view encodedString);

    // With `asRead`, as VendorVectorEncoder::write (restrictions without
    // vendors, which the section does not carry, are not there).
    static void write(BitWriter& out, const model::PurposeRestrictionVector& prVector,
                      model::PurposeRestrictionVector* asRead = nullptr);
    // "Invalid RangeEntry: endVendorId <last> is less than <first>"; vendor
    // id 0 raises DecodingError too.
    static model::PurposeRestrictionVector read(BitReader& in);
};

}  // namespace vardenix::services::iabtcf::core::encoder::field
