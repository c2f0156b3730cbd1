/*
 * Checks how JSON text becomes records: which texts are accepted, what value lands in which
 * member, and how a refusal is worded. A test hands text to fromJson in Strict or Lenient mode,
 * then compares the record with its defaulted operator==, or passes a lambda to expectReadError,
 * which compares the whole message. Where the parser itself should refuse a value, parseErrorOf
 * takes the expected wording from parseJson on the same text. The tests share no mutable state, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "tests/modules/records/RecordTestRecords.h"

namespace vardenix::modules::records {
namespace {

using namespace samples;

// Expects `read` to throw JsonReadError with exactly `message`.
template <class Read>
void expectReadError(Read read, const std::string& message)
{
    // Only JsonReadError is caught, so an exception of another type leaves the helper and fails
    // the calling test. A missing exception is a nonfatal failure, which lets loops over cases go
    // on.
    try {
        read();
        ADD_FAILURE() << "expected JsonReadError: " << message;
    } catch (const JsonReadError& error) {
        EXPECT_EQ(std::string(error.what()), message);
    }
}

// Gives all ten fields a value that differs from the default, so a field dropped while writing or
// reading breaks the equality check.
Item fullItem()
{
    Item item;
    // Mixes two-byte and four-byte UTF-8 characters with a quote, a backslash, a slash, a newline
    // and the control byte 0x01, so that escaping and unescaping have to cancel out exactly.
    item.name = "Caf\xC3\xA9 \"\\/\n\x01 \xF0\x9F\x98\x80";
    item.enabled = true;
    item.count = 2147483647;
    // This is -(2^53 + 1), which a double cannot hold. Passing through one would yield
    // -9007199254740992 and the comparison would fail.
    item.big = -9007199254740993;
    item.ratio = 1700000000.123;
    item.colour = Colour::GREEN;
    item.note = "n";
    item.tags = {"", "b"};
    item.tag = Tag{"t"};
    item.children = {Tag{"x"}, Tag{"y"}};
    return item;
}

TEST(RecordJsonRead, WrittenRecordsReadBackEqualInEitherMode)
{
    const Item full = fullItem();
    const Description description{std::nullopt, "d", "s"};
    const Template withDefaults{"t", {}, {}, "", std::nullopt, "unknown", true};
    // Here dataProcessor is null and hidden is false, although their defaults are an empty string
    // and true. Confusing null or false with an absent key would bring the defaults back.
    const Template withoutDefaults{"t", {"a"}, {"p"}, std::nullopt, "https://c", "", false};
    // Only actionName travels by entry name. The rest goes by wire value: action as onDenyAll,
    // targets as [3] and target as 1.
    const Decision decision{Action::DENY_ALL, Action::NONE_ACTION, {Target::SECOND_LAYER}, Target::FIRST_LAYER};
    for (const ReadMode mode : {ReadMode::Strict, ReadMode::Lenient}) {
        EXPECT_EQ(fromJson<Item>(toJson(full), mode), full);
        EXPECT_EQ(fromJson<Item>(toJson(Item{}), mode), Item{});
        EXPECT_EQ(fromJson<Description>(toJson(description), mode), description);
        EXPECT_EQ(fromJson<Template>(toJson(withDefaults), mode), withDefaults);
        EXPECT_EQ(fromJson<Template>(toJson(withoutDefaults), mode), withoutDefaults);
        EXPECT_EQ(fromJson<Decision>(toJson(decision), mode), decision);
        EXPECT_EQ(fromJson<std::vector<Item>>(toJson(std::vector<Item>{full, Item{}}), mode),
                  (std::vector<Item>{full, Item{}}));
    }
}

TEST(RecordJsonRead, KeysMayComeInAnyOrder)
{
    // The keys stand in the exact reverse of declaration order. The ratio is written as the
    // integer 2 and still has to arrive as 2.0.
    const std::string reordered =
        R"({"children":[{"name":"x"}],"tag":null,"tags":["a"],"note":null,"colour":"BLUE","ratio":2,)"
        R"("big":5,"count":3,"enabled":true,"name":"n"})";
    Item expected;
    expected.name = "n";
    expected.enabled = true;
    expected.count = 3;
    expected.big = 5;
    expected.ratio = 2.0;
    expected.colour = Colour::BLUE;
    expected.tags = {"a"};
    expected.children = {Tag{"x"}};
    EXPECT_EQ(fromJson<Item>(reordered, ReadMode::Strict), expected);
}

TEST(RecordJsonRead, UnknownKeysFailStrictReadsAndAreSkippedByLenientOnesAtEveryDepth)
{
    const std::string topLevel = R"({"name":"a","extra":{"deep":[1,2]}})";
    // colour is a field of Item but not of Tag, so the inner record must be checked against its
    // own field list.
    const std::string nested =
        R"({"name":"","enabled":false,"count":0,"big":0,"ratio":0,"colour":"RED","note":null,"tags":[],)"
        R"("tag":{"name":"t","colour":"RED"},"children":[]})";
    EXPECT_EQ(fromJson<Tag>(topLevel, ReadMode::Lenient), Tag{"a"});
    expectReadError([&] { fromJson<Tag>(topLevel, ReadMode::Strict); }, "Key 'extra' names no field of Tag");
    EXPECT_EQ(fromJson<Item>(nested, ReadMode::Lenient).tag, Tag{"t"});
    expectReadError([&] { fromJson<Item>(nested, ReadMode::Strict); }, "Key 'colour' names no field of Tag");
}

TEST(RecordJsonRead, KeysThatDifferInOneLetterReachTheirOwnFields)
{
    const Lookalikes expected{"a", "e", "s"};
    struct Case {
        const char* label;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"declaration order", R"({"dataList":"a","dateList":"e","dataLists":"s"})"},
        {"reversed", R"({"dataLists":"s","dateList":"e","dataList":"a"})"},
        {"with look-alike unknown keys between", R"({"datoList":1,"dateList":"e","dataList":"a","dutaList":[],)"
                                                 R"("dataLists":"s","dataListz":null,"dataLis":{}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fromJson<Lookalikes>(c.json, ReadMode::Lenient), expected) << c.label;
    }
    // One inner letter changed, wrong case at the end or the start, one letter too many, one too
    // few, and an empty key: none may match by length, prefix or a case-blind comparison.
    for (const char* unknown : {"datoList", "dataLisT", "DataList", "dataListss", "dataLis", ""}) {
        // The three declared keys come first with proper values, which leaves the added key as the
        // sole reason to throw.
        const std::string json =
            R"({"dataList":"a","dateList":"e","dataLists":"s",")" + std::string(unknown) + R"(":0})";
        expectReadError([&] { fromJson<Lookalikes>(json, ReadMode::Strict); },
                        "Key '" + std::string(unknown) + "' names no field of Lookalikes");
    }
}

// Well-formed JSON values that parseJson refuses.
struct RefusedValue {
    const char* label;
    std::string json;
    // Part of the parse error they cause.
    const char* reason;
};

// Supplies values that parseJson throws on because of number range, nesting depth or lone
// surrogates. The caller puts them under undeclared keys, where they must not matter, and under
// declared ones, where they must.
std::vector<RefusedValue> refusedValues()
{
    return {
        {"a number beyond a double", "1e999", "the number 1e999 is out of the range of a double"},
        {"a number too small for a double", "-1e-999", "the number -1e-999 is out of the range of a double"},
        {"an integer beyond a double", "1" + std::string(400, '0'), "is out of the range of a double"},
        {"60 levels of arrays", std::string(60, '[') + std::string(60, ']'), "too deep"},
        {"mixed nesting far deeper than any record",
         [] {
             // Each of the 50000 openings adds an object and an array, making 100000 levels. A
             // skip that used one stack frame per level could run out of stack here.
             std::string deep;
             for (int i = 0; i < 50000; ++i) deep += R"({"a":[)";
             for (int i = 0; i < 50000; ++i) deep += "]}";
             return deep;
         }(),
         "too deep"},
        {"an escaped lone leading surrogate", R"("\ud800")", "syntax error"},
        {"an escaped lone trailing surrogate", R"("a\uDC00b")", "surrogate"},
        {"lone surrogates inside an array", R"(["\ud800x", {"\udbff":"\ud800"}])", "syntax error"},
    };
}

std::string parseErrorOf(const std::string& text)
{
    try {
        (void)parseJson(text);
    } catch (const JsonReadError& error) {
        return error.what();
    }
    // The text parsed without error. No reason in the table is empty, so the caller's search fails
    // on this result instead of passing by accident.
    return "";
}

TEST(RecordJsonRead, AnUndeclaredKeyIsSkippedWhateverItHolds)
{
    // Only three members are set because the text gives the other seven the same values that a
    // fresh Item has.
    Item expected;
    expected.name = "n";
    expected.tag = Tag{"t"};
    expected.children = {Tag{"c"}};
    for (const auto& value : refusedValues()) {
        SCOPED_TRACE(value.label);
        const std::string& v = value.json;
        // Undeclared at the top, in a nested record, in records of a list,
        // first and last among its siblings, escaped key.
        const std::string text = R"({"x":)" + v + R"(,"name":"n","enabled":false,"count":0,"big":0,"ratio":0,)" +
                                 R"("colour":"RED","note":null,"tags":[],"tag":{"name":"t","x":)" + v +
                                 R"(},"children":[{"x":)" + v + R"(,"name":"c","\u00e9":)" + v + R"(}],"y":)" + v + "}";
        EXPECT_EQ(fromJson<Item>(text, ReadMode::Lenient), expected);
        // In Strict mode the unknown key is the error, and it wins over the parse error its value
        // would cause. The outermost x comes first, so the message names Item and not Tag.
        expectReadError([&] { fromJson<Item>(text, ReadMode::Strict); }, "Key 'x' names no field of Item");
        EXPECT_EQ(fromJson<std::vector<Tag>>(R"([{"name":"a","x":)" + v + "}]", ReadMode::Lenient),
                  std::vector<Tag>{Tag{"a"}});

        // The same value under a declared key fails as parseJson fails on it.
        const std::vector<std::string> declared = {
            R"({"name":"n","ratio":)" + v + "}",
            R"({"name":"n","tag":{"name":)" + v + "}}",
            R"({"name":"n","children":[{"name":"c"},{"name":)" + v + "}]}",
            R"({"name":"n","tags":)" + v + "}",
            R"({"name":"n","n\u0061me":)" + v + "}",
        };
        for (const std::string& declaredText : declared) {
            const std::string parseError = parseErrorOf(declaredText);
            // Confirms that the parser failed for the tabled reason and not over a slip in the
            // surrounding text.
            EXPECT_NE(parseError.find(value.reason), std::string::npos) << parseError;
            expectReadError([&] { fromJson<Item>(declaredText, ReadMode::Lenient); }, parseError);
        }
        // A field read by a custom decoder gets its value as found.
        const std::string decoded = R"({"family":"f","size":)" + v + "}";
        expectReadError([&] { fromJson<FontSpec>(decoded, ReadMode::Lenient); }, parseErrorOf(decoded));
    }
}

TEST(RecordJsonRead, AnUndeclaredValueMustStillBeWellFormed)
{
    for (const char* malformed : {"[1,]",
                                  "[1 2]",
                                  "01",
                                  "-",
                                  "1.",
                                  ".5",
                                  "1e",
                                  "+1",
                                  "tru",
                                  "nul",
                                  "{\"a\" 1}",
                                  "{\"a\":1,}",
                                  "{a:1}",
                                  "'a'",
                                  R"("\q")",
                                  R"("\u12G4")",
                                  "\"a\tb\"",
                                  "\"\xFF\"",
                                  "\"\xED\xA0\x80\"",
                                  "[",
                                  "{\"a\":",
                                  "[1]]",
                                  "NaN",
                                  "Infinity"}) {
        // A proper name follows the bad value, so Tag has all it requires and only a check of the
        // skipped part can make the read throw.
        const std::string text = std::string(R"({"x":)") + malformed + R"(,"name":"a"})";
        EXPECT_THROW(fromJson<Tag>(text, ReadMode::Lenient), JsonReadError) << malformed;
    }
    // Skipping leaves every offset as it was: a fault after the skipped
    // value is reported where it stands in the text.
    const std::string trailing = R"({"x":[[1e999,"\ud800"]],"name":"a"} !)";
    // The exclamation mark is the last character, hence size minus one. Cutting the skipped value
    // out before parsing would shift this offset.
    expectReadError([&] { fromJson<Tag>(trailing, ReadMode::Lenient); },
                    "Malformed JSON at offset " + std::to_string(trailing.size() - 1) + ": extra data");
}

TEST(RecordJsonRead, MissingRequiredKeyNamesTheFirstInDeclarationOrder)
{
    struct Case {
        const char* label;
        std::function<void()> read;
        std::string message;
    };
    // The first text lacks big, children and others besides enabled, which is expected because it
    // is declared earliest among them. With default_ as a key, Lenient skips it as unknown and the
    // required default is still missing.
    const std::vector<Case> cases = {
        {"several missing: the first declared is named, not the first alphabetically",
         [] { fromJson<Item>(R"({"name":"n","ratio":1})", ReadMode::Lenient); },
         "Field 'enabled' is required, but it was missing"},
        {"only the last missing",
         [] {
             fromJson<Item>(R"({"name":"","enabled":false,"count":0,"big":0,"ratio":0,"colour":"RED","note":null,)"
                            R"("tags":[],"tag":null})",
                            ReadMode::Lenient);
         },
         "Field 'children' is required, but it was missing"},
        {"a nullable key must still be present",
         [] { fromJson<Description>(R"({"default":"d","short":"s"})", ReadMode::Lenient); },
         "Field 'additionalInfo' is required, but it was missing"},
        {"a renamed key is named by its JSON key",
         [] { fromJson<Description>(R"({"additionalInfo":null,"short":"s"})", ReadMode::Lenient); },
         "Field 'default' is required, but it was missing"},
        {"the member's own name is no key",
         [] { fromJson<Description>(R"({"additionalInfo":null,"default_":"d","short":"s"})", ReadMode::Lenient); },
         "Field 'default' is required, but it was missing"},
        {"optional keys absent before a missing required one",
         [] { fromJson<Template>(R"({"templateId":"t"})", ReadMode::Lenient); },
         "Field 'dataPurposes' is required, but it was missing"},
        {"inside a nested record", [] { fromJson<std::vector<Tag>>(R"([{"name":"a"},{}])", ReadMode::Lenient); },
         "Field 'name' is required, but it was missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expectReadError(c.read, c.message);
    }
}

TEST(RecordJsonRead, OptionalKeysTakeTheirDefaultsWhenAbsentButNullOnlyWhereNullable)
{
    // Strict accepts the five absent optional keys. hidden comes back true from its rule, not
    // false from the member's initializer, and dataProcessor becomes an empty string, while
    // cookiePolicyURL, whose rule gives no value, stays null.
    const Template absent = fromJson<Template>(R"({"templateId":"t","dataPurposes":[]})", ReadMode::Strict);
    EXPECT_EQ(absent, (Template{"t", {}, {}, "", std::nullopt, "unknown", true}));

    // An explicit null counts as a value for a nullable member, so dataProcessor ends up null and
    // not as its default empty string.
    const Template nulls = fromJson<Template>(
        R"({"templateId":"t","dataPurposes":[],"dataProcessor":null,"cookiePolicyURL":null})", ReadMode::Strict);
    EXPECT_EQ(nulls.dataProcessor, std::nullopt);
    EXPECT_EQ(nulls.cookiePolicyURL, std::nullopt);

    // Having a default does not make a field nullable: retention is a plain string, so null is
    // refused rather than replaced by unknown.
    expectReadError(
        [] { fromJson<Template>(R"({"templateId":"t","dataPurposes":[],"retention":null})", ReadMode::Strict); },
        "Field 'retention' must not be null");
    expectReadError(
        [] { fromJson<Template>(R"({"templateId":"t","dataPurposes":[],"hidden":null})", ReadMode::Strict); },
        "Field 'hidden' must not be null");
    expectReadError([] { fromJson<Tag>(R"({"name":null})", ReadMode::Strict); }, "Field 'name' must not be null");
}

TEST(RecordJsonRead, LoneStringIsAListOnlyWhereDeclared)
{
    const auto read = [](const std::string& collected) {
        return fromJson<Template>(R"({"templateId":"t","dataPurposes":[],"dataCollectedList":)" + collected + "}",
                                  ReadMode::Strict)
            .dataCollectedList;
    };
    EXPECT_EQ(read(R"("IP address")"), (std::vector<std::string>{"IP address"}));
    // An empty string is still a string, so the result holds one empty entry and is not an empty
    // list.
    EXPECT_EQ(read(R"("")"), (std::vector<std::string>{""}));
    EXPECT_EQ(read(R"(["a","b"])"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(read("[]"), std::vector<std::string>{});
    // The rule wraps a lone string and nothing else. Inside an array the elements must already be
    // strings, so [1] fails too.
    for (const char* notAString : {"1", "true", "null", "{}", "[[\"a\"]]", "[1]"}) {
        EXPECT_THROW(read(notAString), JsonReadError) << notAString;
    }
    expectReadError([] { fromJson<Template>(R"({"templateId":"t","dataPurposes":"p"})", ReadMode::Strict); },
                    "Field 'dataPurposes' expected an array, but found a string");
}

TEST(RecordJsonRead, Int32FieldsAcceptOnlyWholeNumbersInRange)
{
    const auto readCount = [](const std::string& count) {
        return fromJson<Item>(
                   R"({"name":"","enabled":false,"count":)" + count +
                       R"(,"big":0,"ratio":0,"colour":"RED","note":null,"tags":[],"tag":null,"children":[]})",
                   ReadMode::Strict)
            .count;
    };
    EXPECT_EQ(readCount("2147483647"), 2147483647);
    EXPECT_EQ(readCount("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(readCount("-0"), 0);
    struct Case {
        const char* json;
        const char* message;
    };
    // The range has to be checked before narrowing. 18446744073709551615 is 2^64 - 1, which would
    // become -1 as a signed 64-bit value and slip into the range. 1.0 and 1e2 are whole in value
    // but refused for their notation.
    const std::vector<Case> refused = {
        {"2147483648", "Field 'count' holds 2147483648, which is outside the range -2147483648 to 2147483647"},
        {"-2147483649", "Field 'count' holds -2147483649, which is outside the range -2147483648 to 2147483647"},
        {"18446744073709551615",
         "Field 'count' holds 18446744073709551615, which is outside the range -2147483648 to 2147483647"},
        {"1.5", "Field 'count' expected a whole number, but found a number with a fraction or exponent"},
        {"1.0", "Field 'count' expected a whole number, but found a number with a fraction or exponent"},
        {"1e2", "Field 'count' expected a whole number, but found a number with a fraction or exponent"},
        {"\"14\"", "Field 'count' expected a whole number, but found a string"},
        {"true", "Field 'count' expected a whole number, but found a boolean"},
    };
    for (const auto& c : refused) {
        expectReadError([&] { readCount(c.json); }, c.message);
    }
    EXPECT_THROW(readCount("1x"), JsonReadError);
}

TEST(RecordJsonRead, CustomDecoderReadsDigitsInQuotesForItsFieldOnly)
{
    struct Case {
        const char* size;
        std::int32_t expected;
    };
    const std::vector<Case> accepted = {{"14", 14}, {"\"14\"", 14}, {"\"-3\"", -3}, {"\"2147483647\"", 2147483647}};
    for (const Case& c : accepted) {
        EXPECT_EQ(fromJson<FontSpec>(std::string(R"({"family":"Inter","size":)") + c.size + "}", ReadMode::Strict),
                  (FontSpec{"Inter", c.expected}))
            << c.size;
    }
    // Quoted text must be digits with at most a leading minus, and must fit 32 bits. Unquoted
    // values other than whole numbers are refused as well.
    for (const char* refused :
         {"\"\"", "\"-\"", "\"1.5\"", "\" 14\"", "\"+14\"", "\"14px\"", "\"2147483648\"", "1.5", "null", "true"}) {
        EXPECT_THROW(fromJson<FontSpec>(std::string(R"({"family":"Inter","size":)") + refused + "}", ReadMode::Strict),
                     JsonReadError)
            << refused;
    }
    // Writing is unchanged: the size goes out as a number.
    EXPECT_EQ(toJson(FontSpec{"Inter", 14}), R"({"family":"Inter","size":14})");
}

TEST(RecordJsonRead, EnumsReadByEntryNameOrWireValueAsDeclared)
{
    const auto read = [](const std::string& json) { return fromJson<Decision>(json, ReadMode::Strict); };
    // The empty text is the wire value of NONE_ACTION and must not count as missing. The list
    // [3,1] maps to SECOND_LAYER, then FIRST_LAYER, in the order given.
    EXPECT_EQ(
        read(R"({"action":"","actionName":"DENY_ALL","targets":[3,1],"target":null})"),
        (Decision{Action::NONE_ACTION, Action::DENY_ALL, {Target::SECOND_LAYER, Target::FIRST_LAYER}, std::nullopt}));
    struct Case {
        const char* json;
        const char* message;
    };
    // Entry names and wire values are not interchangeable, and names are case-sensitive. The 0 is
    // the ordinal of FIRST_LAYER, whose wire value is 1, so accepting it would mean ordinals were
    // being read.
    const std::vector<Case> refused = {
        {R"({"action":"ACCEPT_ALL","actionName":"DENY_ALL","targets":[],"target":null})",
         "Field 'action' holds \"ACCEPT_ALL\", which is no wire value of its enumeration"},
        {R"({"action":"onAcceptAll","actionName":"onDenyAll","targets":[],"target":null})",
         "Field 'actionName' holds \"onDenyAll\", which names no entry of its enumeration"},
        {R"({"action":"onAcceptAll","actionName":"deny_all","targets":[],"target":null})",
         "Field 'actionName' holds \"deny_all\", which names no entry of its enumeration"},
        {R"({"action":"onAcceptAll","actionName":"DENY_ALL","targets":[0],"target":null})",
         "Field 'targets' holds 0, which is no wire value of its enumeration"},
        {R"({"action":"onAcceptAll","actionName":"DENY_ALL","targets":[],"target":"FIRST_LAYER"})",
         "Field 'target' expected a whole number, but found a string"},
    };
    for (const auto& c : refused) {
        expectReadError([&] { read(c.json); }, c.message);
    }
}

TEST(RecordJsonRead, WrongJsonTypesFailNamingTheKey)
{
    struct Case {
        const char* json;
        const char* message;
    };
    const std::vector<Case> cases = {
        {R"({"name":1})", "Field 'name' expected a string, but found an integer"},
        {R"({"name":["a"]})", "Field 'name' expected a string, but found an array"},
        {R"(["a"])", "The JSON value expected an object (Tag), but found an array"},
        {R"("a")", "The JSON value expected an object (Tag), but found a string"},
    };
    for (const auto& c : cases) {
        expectReadError([&] { fromJson<Tag>(c.json, ReadMode::Lenient); }, c.message);
    }
    expectReadError(
        [] {
            fromJson<Item>(R"({"name":"","enabled":"true","count":0,"big":0,"ratio":0,"colour":"RED","note":null,)"
                           R"("tags":[],"tag":null,"children":[]})",
                           ReadMode::Lenient);
        },
        "Field 'enabled' expected a boolean, but found a string");
    // The fault lies in an element of children, and the message gives the innermost key without a
    // path or an index.
    expectReadError(
        [] {
            fromJson<Item>(R"({"name":"","enabled":false,"count":0,"big":0,"ratio":0,"colour":"RED","note":null,)"
                           R"("tags":[],"tag":null,"children":[{"name":2}]})",
                           ReadMode::Lenient);
        },
        "Field 'name' expected a string, but found an integer");
    // A single object is not wrapped into a list of one, unlike a lone string under
    // loneStringAsList.
    expectReadError([] { fromJson<std::vector<Tag>>(R"({"name":"a"})", ReadMode::Lenient); },
                    "The JSON value expected an array, but found an object");
}

TEST(RecordJsonRead, DocumentLevelRules)
{
    // A repeated key keeps its last value.
    EXPECT_EQ(fromJson<Tag>(R"({"name":"first","name":"last"})", ReadMode::Strict), Tag{"last"});
    EXPECT_EQ(
        fromJson<Description>(R"({"default":"a","additionalInfo":"x","short":"s","default":"b"})", ReadMode::Strict)
            .default_,
        "b");
    // Whitespace around the document is fine; anything else after it is not.
    EXPECT_EQ(fromJson<Tag>(" \n{\"name\":\"a\"}\t ", ReadMode::Strict), Tag{"a"});
    // Lenient mode grants no looser syntax: trailing commas, single quotes, bare keys and comments
    // still fail, as do empty and blank documents.
    for (const char* malformed :
         {R"({"name":"a"} x)", R"({"name":"a"}{})", R"({"name":"a"},)", R"({"name":"a")", "", "   ", R"({"name":'a'})",
          R"({"name":"a",})", R"({name:"a"})", "{\"name\":\"\xFF\"}", R"({"name":"a"} // note)"}) {
        EXPECT_THROW(fromJson<Tag>(malformed, ReadMode::Lenient), JsonReadError) << malformed;
    }
    // The loop above already demands that this same text throws, so only the message matters here.
    // The object takes offsets 0 to 11 and the blank 12, which puts x at 13.
    try {
        fromJson<Tag>(R"({"name":"a"} x)", ReadMode::Lenient);
    } catch (const JsonReadError& error) {
        EXPECT_EQ(std::string(error.what()), "Malformed JSON at offset 13: extra data");
    }
}

TEST(RecordJsonRead, DoublesReadBackBitForBit)
{
    const auto readStamp = [](const std::string& number) {
        return fromJson<Stamp>(R"({"timestamp":)" + number + "}", ReadMode::Strict).timestamp;
    };
    EXPECT_EQ(readStamp("1.7000000005E9"), 1700000000.5);
    EXPECT_EQ(readStamp("1700000000.5"), 1700000000.5);
    EXPECT_EQ(readStamp("1700000000"), 1700000000.0);
    EXPECT_EQ(readStamp("17e8"), 1700000000.0);
    // Numbers a double cannot hold are refused rather than turned into infinity or zero.
    EXPECT_THROW(readStamp("1e400"), JsonReadError);
    EXPECT_THROW(readStamp("-1e400"), JsonReadError);
    EXPECT_THROW(readStamp("1e-400"), JsonReadError);
    EXPECT_THROW(readStamp("NaN"), JsonReadError);
    EXPECT_THROW(readStamp("Infinity"), JsonReadError);

    // Values whose digits the parser's own conversion would round wrongly.
    std::mt19937_64 random(20240601);
    // The seed is fixed and the generator's sequence standardized, so a failing value turns up
    // again on the next run. Drawing bit patterns instead of numbers can reach all exponents, both
    // signs and subnormals.
    for (int i = 0; i < 20000; ++i) {
        const double value = std::bit_cast<double>(random());
        // Patterns with all exponent bits set are NaN or infinity, about one in 2048. toJson
        // throws on those, so they are left out.
        if (!std::isfinite(value)) {
            continue;
        }
        const std::string json = toJson(Stamp{value});
        const double readBack = fromJson<Stamp>(json, ReadMode::Strict).timestamp;
        // Bits are compared because == treats 0.0 and -0.0 as equal. ASSERT ends the test at the
        // first mismatch instead of reporting thousands.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(readBack), std::bit_cast<std::uint64_t>(value)) << json;
    }
}

TEST(RecordJsonRead, ParsedDocumentsCanBeReadInSteps)
{
    // The text is parsed once and both reads work on parts of that tree. They receive references
    // into document, so it has to outlive them.
    const boost::json::value document = parseJson(R"({"items":[{"name":"a"},{"name":"b"}],"single":{"name":"c"}})");
    EXPECT_EQ(fromJsonValue<std::vector<Tag>>(document.at("items"), ReadMode::Strict),
              (std::vector<Tag>{Tag{"a"}, Tag{"b"}}));
    EXPECT_EQ(fromJsonValue<Tag>(document.at("single"), ReadMode::Strict), Tag{"c"});
}

}  // namespace
}  // namespace vardenix::modules::records
