/*
 * Pins down the exact text that records, strings and doubles are written as, and which values
 * writing refuses. Tables pair an input with its full expected text, so a change of key order,
 * spacing or number form shows up. The last test goes one step further: it reads written text back
 * through fromJson and compares hashes. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "tests/modules/records/RecordTestRecords.h"

namespace vardenix::modules::records {
namespace {

using namespace samples;

TEST(RecordJsonWrite, FormatDoubleWritesShortestDigitsInJvmForm)
{
    struct Case {
        double value;
        const char* expected;
    };
    // Nonzero magnitudes from 0.001 up to but not including 10^7 are written plainly. Outside that
    // range one digit stands before the point and an exponent follows, so 9999999.999 stays as it
    // is while 12345678.0 becomes 1.2345678E7. At least one digit follows the point, which is why
    // the smallest subnormal, about 4.94E-324, gives 4.9E-324: with two digits to fill, 4.9 is
    // nearer than 5.0.
    const std::vector<Case> cases = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {1.5, "1.5"},
        {-2.5, "-2.5"},
        {100.0, "100.0"},
        {1234567.0, "1234567.0"},
        {9999999.999, "9999999.999"},
        {1.0e7, "1.0E7"},
        {12345678.0, "1.2345678E7"},
        {1700000000.0, "1.7E9"},
        {1700000000.5, "1.7000000005E9"},
        {1700000000.123, "1.700000000123E9"},
        {123456789.123, "1.23456789123E8"},
        {0.001, "0.001"},
        {0.00123, "0.00123"},
        {1.0e-4, "1.0E-4"},
        {-1.25e-5, "-1.25E-5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1.0e21, "1.0E21"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014E-308"},
        {std::numeric_limits<double>::denorm_min(), "4.9E-324"},
        {2 * std::numeric_limits<double>::denorm_min(), "9.9E-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDouble(c.value), c.expected) << "for " << c.expected;
    }
}

TEST(RecordJsonWrite, StringsAreEscapedByOneRule)
{
    struct Case {
        const char* label;
        std::string text;
        std::string expected;
    };
    // Some literals are split because a hex escape would take the following b as a further digit.
    // The NUL case gives a length, since a plain literal would end at that byte.
    const std::vector<Case> cases = {
        {"plain", "abc", R"("abc")"},
        {"quote", "a\"b", R"("a\"b")"},
        {"backslash", "a\\b", R"("a\\b")"},
        {"named controls", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other controls in lower-case hex", std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"NUL", std::string(1, '\0'), R"("\u0000")"},
        {"slash and DEL unchanged", "a/b\x7F", "\"a/b\x7F\""},
        {"non-ASCII unchanged", "\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
        {"invalid UTF-8 byte becomes U+FFFD",
         "a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonString(c.text), c.expected) << c.label;
    }
}

TEST(RecordJsonWrite, RecordsAreWrittenCompactInDeclarationOrder)
{
    Item full;
    full.name = "n";
    full.enabled = true;
    full.count = -2147483647 - 1;
    full.big = 9007199254740993;
    full.ratio = 1700000000.5;
    full.colour = Colour::BLUE;
    full.note = "x";
    full.tags = {"a"};
    full.tag = Tag{"t"};
    full.children = {Tag{"c"}, Tag{""}};

    struct Case {
        const char* label;
        std::string actual;
        std::string expected;
    };
    // The targets come out as 1 and 3, not as the ordinals 0 and 1. Fields holding null or a
    // default are written too, because a read fails when a required key is absent, even a nullable
    // one.
    const std::vector<Case> cases = {
        {"defaults, nulls and empty lists are all written", toJson(Item{}),
         R"({"name":"","enabled":false,"count":0,"big":0,"ratio":0.0,"colour":"RED","note":null,"tags":[],)"
         R"("tag":null,"children":[]})"},
        {"every kind of field", toJson(full),
         R"({"name":"n","enabled":true,"count":-2147483648,"big":9007199254740993,"ratio":1.7000000005E9,)"
         R"("colour":"BLUE","note":"x","tags":["a"],"tag":{"name":"t"},"children":[{"name":"c"},{"name":""}]})"},
        {"renamed keys", toJson(Description{std::nullopt, "d", "s"}),
         R"({"additionalInfo":null,"default":"d","short":"s"})"},
        {"optional keys holding their defaults are written",
         toJson(Template{"t1", {}, {}, "", std::nullopt, "unknown", true}),
         R"({"templateId":"t1","dataCollectedList":[],"dataPurposes":[],"dataProcessor":"",)"
         R"("cookiePolicyURL":null,"retention":"unknown","hidden":true})"},
        {"enums by wire value only where the rule says so",
         toJson(Decision{Action::ACCEPT_ALL,
                         Action::ACCEPT_ALL,
                         {Target::FIRST_LAYER, Target::SECOND_LAYER},
                         Target::SECOND_LAYER}),
         R"({"action":"onAcceptAll","actionName":"ACCEPT_ALL","targets":[1,3],"target":3})"},
        {"empty wire value", toJson(Decision{Action::NONE_ACTION, Action::NONE_ACTION, {}, std::nullopt}),
         R"({"action":"","actionName":"NONE_ACTION","targets":[],"target":null})"},
        {"list of records", toJson(std::vector<Tag>{Tag{"a"}, Tag{"b"}}), R"([{"name":"a"},{"name":"b"}])"},
        {"empty list of records", toJson(std::vector<Tag>{}), "[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.label;
    }
}

TEST(RecordJsonWrite, ValuesJsonCannotHoldAreRefused)
{
    for (const double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
        // formatDouble has texts for these three values, but JSON has no such numbers, so toJson
        // must throw instead of emitting them.
        EXPECT_THROW(toJson(Stamp{value}), JsonWriteError) << formatDouble(value);
    }
    Decision outOfRange;
    // The underlying type is int, so the cast is well defined, yet 42 matches no entry and leaves
    // no name to write.
    outOfRange.actionName = static_cast<Action>(42);
    EXPECT_THROW(toJson(outOfRange), JsonWriteError);
}

TEST(RecordJsonWrite, InvalidUtf8IsRepairedSoTheTextReadsBackWithTheSameHash)
{
    // C3 opens a two-byte sequence that the letter e cannot complete, and FF never occurs in
    // UTF-8. Only the bad byte is replaced, so the e survives.
    const Tag broken{
        "caf\xC3"
        "e \xFF"};
    const std::string json = toJson(broken);
    const Tag readBack = fromJson<Tag>(json, ReadMode::Strict);
    EXPECT_EQ(readBack.name,
              "caf\xEF\xBF\xBD"
              "e \xEF\xBF\xBD");
    // The two names hold different bytes, so == would tell the records apart. Their hashes must
    // still agree, which rules out hashing the unrepaired bytes.
    EXPECT_EQ(hashOf(readBack), hashOf(broken));
}

}  // namespace
}  // namespace vardenix::modules::records
