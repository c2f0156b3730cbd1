// The field encoders, Base64url and the vendor-section form choice.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/iabtcf/core/encoder/Base64Url.h"
#include "services/iabtcf/core/encoder/field/FieldEncoders.h"
#include "services/iabtcf/core/encoder/field/VectorEncodingType.h"
#include "tests/services/iabtcf/core/TCCoreFixtures.h"

namespace vardenix::services::iabtcf::core::encoder {
namespace {

using errors::DecodingError;
using errors::EncodingError;
using field::DateEncoder;
using field::FixedVectorEncoder;
using field::IntEncoder;
using field::LangEncoder;
using field::PurposeRestrictionVectorEncoder;
using field::VendorVectorEncoder;
using model::StringOrNumber;
using testing::zeros;

// Checks the field encoders bit by bit: values go in and the output is compared with bit strings
// written out by hand, wrong input is compared with the exact error text, and bits are then fed
// back through the decoders. The larger tests are tables of named cases run in one loop, so a
// mismatch names its case and the loop goes on. Small helpers build an id vector, a run of ids and
// the text of an expected exception. The tests share no state and can run in any order.
model::Vector vectorOf(std::vector<std::int32_t> ids)
{
    model::Vector vector;
    vector.set(ids);
    return vector;
}

// Both ends are included, so range(1, 45) gives 45 ids. A first above last gives an empty list.
std::vector<std::int32_t> range(std::int32_t first, std::int32_t last)
{
    std::vector<std::int32_t> ids;
    for (std::int32_t id = first; id <= last; ++id) ids.push_back(id);
    return ids;
}

// Which exception and message an operation ends with ("" when it succeeds).
template <class E>
std::string failure(const std::function<void()>& operation)
{
    // Only E and types derived from it are caught. Another exception type passes through and fails
    // the test, so a case checks the type as well as the text.
    try {
        operation();
    } catch (const E& error) {
        return error.what();
    }
    // Reached only when nothing was thrown. None of the messages expected in this file is empty,
    // so an operation that wrongly succeeds shows up as a mismatch.
    return "";
}

TEST(FieldEncodersTest, EncodesValuesToExactBits)
{
    // The last 99 ms are below the field's resolution of 100 ms. The value is cut to 16000000001
    // deciseconds; rounding would give 16000000002 and change the last bits.
    const model::Date cutDate{std::chrono::milliseconds(1600000000199)};
    struct Case {
        const char* name;
        std::function<std::string()> encode;
        std::string bits;
    };
    // Text is accepted as a number, sign included, so "+7" gives 7. A language letter is its
    // distance from A in 6 bits: E is 4 (000100) and N is 13 (001101). In 12 bits there is room
    // for two letters, so "eng" gives the same bits as "en". Without restrictions only the 12-bit
    // count of zero is left.
    const std::vector<Case> cases = {
        {"int 5 in 6", [] { return IntEncoder::encode(StringOrNumber::Int(5), 6); }, "000101"},
        {"int 255 in 8", [] { return IntEncoder::encode(StringOrNumber::Int(255), 8); }, "11111111"},
        {"text +7 in 6", [] { return IntEncoder::encode(StringOrNumber::String("+7"), 6); }, "000111"},
        {"date cut to deciseconds", [&] { return DateEncoder::encode(cutDate, 36); },
         "001110111001101011001010000000000001"},
        {"lang en", [] { return LangEncoder::encode("en", 12); }, "000100001101"},
        {"lang eng", [] { return LangEncoder::encode("eng", 12); }, "000100001101"},
        {"fixed {1,3,30} in 24",
         [] {
             // Id n is the n-th bit from the left, so 1 and 3 give 101. Id 30 lies past the 24
             // bits and is dropped without an error.
             return FixedVectorEncoder::encode(vectorOf({1, 3, 30}), 24);
         },
         "101" + zeros(21)},
        {"fixed in 0 bits", [] { return FixedVectorEncoder::encode(vectorOf({1}), 0); }, ""},
        {"empty restrictions", [] { return PurposeRestrictionVectorEncoder::encode({}); }, zeros(12)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.encode(), c.bits) << c.name;
}

TEST(FieldEncodersTest, RefusesWithExactMessages)
{
    struct Case {
        const char* name;
        std::function<std::string()> fail;
        std::string message;
    };
    // The limits are tested just past the edge: 256 needs nine bits, and a field of 0 bits refuses
    // even 0. A negative number is reported with the same "too large" text. The language code is
    // put in upper case before its letters are checked, which is why "e1" is reported as E1.
    const std::vector<Case> cases = {
        {"256 in 8", [] { return failure<EncodingError>([] { IntEncoder::encode(StringOrNumber::Int(256), 8); }); },
         "256 too large to encode into 8"},
        {"-1", [] { return failure<EncodingError>([] { IntEncoder::encode(StringOrNumber::Int(-1), 8); }); },
         "-1 too large to encode into 8"},
        {"0 in 0 bits", [] { return failure<EncodingError>([] { IntEncoder::encodeLong(0, 0); }); },
         "0 too large to encode into 0"},
        {"text 7a", [] { return failure<EncodingError>([] { IntEncoder::encode(StringOrNumber::String("7a"), 6); }); },
         "IntEncoder value: 7a"},
        {"int length", [] { return failure<DecodingError>([] { IntEncoder::decode("0101", 3); }); },
         "Invalid Bit Length"},
        {"date length", [] { return failure<DecodingError>([] { DateEncoder::decode("0101", 3); }); },
         "Invalid bit length"},
        {"lang letter", [] { return failure<EncodingError>([] { LangEncoder::encode("e1", 12); }); },
         "Invalid Language Code: E1"},
        {"lang odd", [] { return failure<EncodingError>([] { LangEncoder::encode("en", 11); }); },
         "numBits must be even, 11 is not valid"},
        {"lang decode length", [] { return failure<DecodingError>([] { LangEncoder::decode("0101", 12); }); },
         "Invalid bit length for language"},
        {"fixed length", [] { return failure<DecodingError>([] { FixedVectorEncoder::decode("101", 4); }); },
         "bitfield encoding length mismatch"},
        {"bitField empty", [] { return failure<EncodingError>([] { Base64Url::encode(std::string_view("")); }); },
         "Invalid bitField"},
        {"bitField 2", [] { return failure<EncodingError>([] { Base64Url::encode(std::string_view("012")); }); },
         "Invalid bitField"},
        {"base64 =", [] { return failure<DecodingError>([] { Base64Url::decode("AA=="); }); },
         "Invalid encoded Base64URL string"},
        {"base64 empty", [] { return failure<DecodingError>([] { Base64Url::decode(""); }); },
         "Invalid encoded Base64URL string"},
        {"restriction range backwards",
         [] {
             return failure<DecodingError>([] {
                 // Read in order: one restriction, purpose 2, type 1, one entry, flag 1 for a
                 // range, then start 5 and end 3. The end below the start is what gets refused.
                 PurposeRestrictionVectorEncoder::decode(
                     "000000000001"
                     "000010"
                     "01"
                     "000000000001"
                     "1"
                     "0000000000000101"
                     "0000000000000011");
             });
         },
         "Invalid RangeEntry: endVendorId 3 is less than 5"},
        {"restriction type 3",
         [] {
             return failure<std::runtime_error>([] {
                 // One restriction for purpose 2 with type 3 and no entries. The type is refused
                 // even though no vendor would receive it.
                 PurposeRestrictionVectorEncoder::decode(
                     "000000000001"
                     "000010"
                     "11"
                     "000000000000");
             });
         },
         "Invalid Value for RestrictionType: 3"},
        {"encoding type 2", [] { return failure<std::runtime_error>([] { field::getVectorEncodingTypeByValue(2); }); },
         "Invalid Value for VectorEncodingType: 2, valid values are 0 and 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.fail(), c.message) << c.name;
    // Only the exception type is checked for these two: a code with no second letter to read, and
    // an empty text whose length matches the 0 bits asked for but which holds no number.
    EXPECT_THROW(LangEncoder::encode("e", 12), std::out_of_range);
    EXPECT_THROW(IntEncoder::decode("", 0), std::invalid_argument);
}

TEST(FieldEncodersTest, DecodesBitsBack)
{
    // The 36 bits hold 16000000001 deciseconds, which come back as 1600000000100 ms. What was cut
    // off below 100 ms on encoding doesn't return.
    EXPECT_EQ(DateEncoder::decode("001110111001101011001010000000000001", 36),
              model::Date(std::chrono::milliseconds(1600000000100)));
    // 011010 is 26, one past Z, and 'A' + 26 is '['. Decoding does not check for letters as
    // encoding does.
    EXPECT_EQ(LangEncoder::decode("011010011010", 12), "[[");
    // The second and third bits are set, so the ids are 2 and 3. bitLength records how many bits
    // were consumed.
    const model::Vector decoded = FixedVectorEncoder::decode("0110", 4);
    EXPECT_EQ(decoded.ids(), (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(decoded.bitLength, 4);
    EXPECT_TRUE(field::BooleanEncoder::decode("1"));
    // Only "1" reads as true here; the other texts, even an empty one, give false and don't throw.
    for (const char* text : {"0", "true", ""}) EXPECT_FALSE(field::BooleanEncoder::decode(text)) << text;
}

TEST(FieldEncodersTest, Base64UrlPadsToWholeGroupsAndKeepsPadOnDecode)
{
    // One bit is filled up with zeros to 24, giving four characters. The first six bits, 100000,
    // are 32, which is g.
    EXPECT_EQ(Base64Url::encode(std::string_view("1")), "gAAA");
    EXPECT_EQ(Base64Url::encode(std::string_view(zeros(24))), "AAAA");
    EXPECT_EQ(Base64Url::encode(std::string_view("000100001101")), "ENAA");
    // The decoder can't tell padding from data, so the 12 zeros added on encoding come back. A
    // reader has to stop by its own field widths, not at the end of the text.
    EXPECT_EQ(Base64Url::decode("ENAA"), "000100001101" + zeros(12));
    // Decoding does not need a whole group of four: one character gives its 6 bits.
    EXPECT_EQ(Base64Url::decode("g"), "100000");
    // 64 characters of 6 bits are 384 bits, or 16 whole groups of 24, so no padding is added and
    // the text comes back unchanged.
    std::string all(Base64Url::DICT);
    EXPECT_EQ(Base64Url::encode(std::string_view(Base64Url::decode(all))), all);
}

// The vendor section takes the bit field or the ranges by the running
// estimate, which is not always the shorter form.
TEST(FieldEncodersTest, VendorSectionFormChoice)
{
    struct Case {
        const char* name;
        std::vector<std::int32_t> ids;
        std::string bits;
    };
    // A section is a 16-bit highest id, one flag bit, then either a bit per id (flag 0) or a
    // 12-bit entry count with entries of 17 bits for a single id and 33 for a range (flag 1). For
    // 1..45 one range takes 12 + 33 = 45 bits, a tie that goes to the bit field. {1,46} also ties,
    // at 12 + 2 * 17 = 46, but takes ranges. The sparse case takes ranges at 12 + 7 * 17 = 131
    // bits although the field needs 109.
    const std::vector<Case> cases = {
        {"empty", {}, zeros(17)},
        {"1..45 bit field", range(1, 45),
         "0000000000101101"
         "0" +
             std::string(45, '1')},
        {"{46} ranges",
         {46},
         "0000000000101110"
         "1"
         "000000000001"
         "0"
         "0000000000101110"},
        {"1..46 one range", range(1, 46),
         "0000000000101110"
         "1"
         "000000000001"
         "1"
         "0000000000000001"
         "0000000000101110"},
        {"{1,46} ranges as long as the field",
         {1, 46},
         "0000000000101110"
         "1"
         "000000000010"
         "0"
         "0000000000000001"
         "0"
         "0000000000101110"},
        {"{3} bit field",
         {3},
         "0000000000000011"
         "0"
         "001"},
        {"sparse ranges longer than the field",
         {1, 5, 43, 54, 58, 89, 109},
         "0000000001101101"
         "1"
         "000000000111"
         "0"
         "0000000000000001"
         "0"
         "0000000000000101"
         "0"
         "0000000000101011"
         "0"
         "0000000000110110"
         "0"
         "0000000000111010"
         "0"
         "0000000001011001"
         "0"
         "0000000001101101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bits = VendorVectorEncoder::encode(vectorOf(c.ids));
        EXPECT_EQ(bits, c.bits);
        // The four extra ones stand for whatever follows in a real segment. The decoder must stop
        // at the end of its own section, and bitLength tells the caller where that is, so it has
        // to equal the length without them.
        const model::Vector back = VendorVectorEncoder::decode(bits + "1111");
        EXPECT_EQ(back.ids(), c.ids);
        EXPECT_EQ(back.bitLength, static_cast<std::int32_t>(bits.size()));
    }
    // An emptied vector keeps its maxId: ranges with no entry.
    model::Vector emptied = vectorOf({50});
    // The highest id 50 is still written, followed by an entry count of 0. That is 29 bits, where
    // a bit field would need 17 + 50 = 67.
    emptied.empty();
    EXPECT_EQ(VendorVectorEncoder::encode(emptied),
              "0000000000110010"
              "1"
              "000000000000");
}

TEST(FieldEncodersTest, RestrictionSectionRoundTrip)
{
    model::PurposeRestrictionVector restrictions;
    for (std::int32_t vendor : {1, 2, 3, 10})
        restrictions.add(vendor, model::PurposeRestriction(2, model::RestrictionType::REQUIRE_CONSENT));
    // One restriction, purpose 2, type 1 and two entries: the neighbours 1, 2, 3 merge into one
    // range, while 10 stands alone with flag 0.
    const std::string bits =
        "000000000001"
        "000010"
        "01"
        "000000000010"
        "1"
        "0000000000000001"
        "0000000000000011"
        "0"
        "0000000000001010";
    EXPECT_EQ(PurposeRestrictionVectorEncoder::encode(restrictions), bits);
    const model::PurposeRestrictionVector back = PurposeRestrictionVectorEncoder::decode(bits + "0101");
    EXPECT_EQ(back.getVendors(model::PurposeRestriction(2, model::RestrictionType::REQUIRE_CONSENT)),
              (std::vector<std::int32_t>{1, 2, 3, 10}));
    // 12 + 6 + 2 + 12 bits of header, 33 for the range and 17 for the single id make 82. The four
    // bits appended before decoding are not counted.
    EXPECT_EQ(back.bitLength, 82);
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core::encoder
