/*
 * Puts the same text through detail::fromJsonCursor and detail::fromJsonDocument and compares the
 * two outcomes. viaCursor turns a decline or a read error into an empty optional. cursorAgrees
 * then runs the document reader and records a failure itself when the cursor answered wrongly. Its
 * return value says only whether the cursor answered, so a test that needs the cursor to take a
 * text wraps the call in EXPECT_TRUE, while the table loops drop the result and accept a decline.
 * The fixed tables cover numbers, strings and structure, and the last test makes thousands of
 * further texts by editing valid ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "tests/modules/records/RecordTestRecords.h"

// fromJson reads along the text and falls back to the parsed document only
// where the cursor declines. These tests hold the cursor to the document:
// whatever it answers, the document answers the same, to the byte; and it
// takes the ordinary documents itself instead of declining them.

namespace vardenix::modules::records {
namespace {

using namespace samples;

// Folds a decline and a read error into the same empty result, since in both cases the cursor has
// given no value to compare. An exception of another type is not caught here and fails the running
// test.
template <class T>
std::optional<T> viaCursor(const std::string& text, ReadMode mode)
{
    try {
        return detail::fromJsonCursor<T>(text, mode);
    } catch (const detail::CursorDeclined&) {
    } catch (const JsonReadError&) {
    }
    return std::nullopt;
}

// Fails when the cursor answers where the document refuses, or answers
// otherwise. Answers whether the cursor answered.
template <class T>
bool cursorAgrees(const std::string& text, ReadMode mode)
{
    // The explicit mode goes to both readers unchanged, because a text refused in Strict may be
    // accepted in Lenient and the comparison means something only within one mode.
    const std::optional<T> cursor = viaCursor<T>(text, mode);
    std::optional<T> document;
    // Kept so that the failure message can say why the document reader refused a text that the
    // cursor accepted.
    std::string refusal;
    try {
        // Runs even when the cursor gave nothing, so an exception other than JsonReadError from
        // the document reader still comes to light.
        document = detail::fromJsonDocument<T>(text, mode);
    } catch (const JsonReadError& error) {
        refusal = error.what();
    }
    // An empty result is no failure, whatever the document reader said. A caller that must not let
    // the cursor decline has to check the returned value.
    if (!cursor) {
        return false;
    }
    // The dangerous direction: a value from the cursor for a text the document reader rejects. It
    // returns true because the cursor did answer, and the failure is already recorded.
    if (!document) {
        ADD_FAILURE() << "the cursor read what the document refuses (" << refusal << "): " << text;
        return true;
    }
    // Compares the written JSON instead of the records, as record equality takes 0.0 and -0.0 for
    // the same value and would hide a difference that the written form can show.
    EXPECT_EQ(toJson(*cursor), toJson(*document)) << text;
    return true;
}

// The head ends in a comma so that the tail can follow directly, and the two together are one
// complete Item. The number test looks for the comma after count, big and ratio, so these must
// keep a following member and a value without commas.
const std::string ITEM_HEAD = R"({"name":"n","enabled":true,"count":1,"big":2,"ratio":0.5,"colour":"RED","note":null,)";
const std::string ITEM_TAIL = R"("tags":["a"],"tag":{"name":"t"},"children":[{"name":"c"}]})";

// Appends one more member after a complete set of Item members. Key and value go in raw, without
// escaping, so a malformed value reaches the readers as it stands. A key that is already in the
// text, such as tags, makes a repeated member whose new value comes second.
std::string itemWith(const std::string& key, const std::string& value)
{
    // The second literal ends with the quote that opens the key, and the code after it supplies
    // only the closing one.
    return R"({"name":"n","enabled":true,"count":1,"big":2,"ratio":0.5,"colour":"RED","note":null,"tags":["a"],)"
           R"("tag":{"name":"t"},"children":[{"name":"c"}],")" +
           key + "\":" + value + "}";
}

TEST(RecordCursorRead, OrdinaryDocumentsAreReadAlongTheText)
{
    // The values sit where a careless reader loses something: the name mixes multi-byte UTF-8 with
    // characters that need escapes, count is the lowest int32, and big is -(2^53 + 1), which a
    // detour through double would round. The int32 minimum is written as a subtraction because
    // 2147483648 does not fit an int literal.
    const Item item{"Caf\xC3\xA9 \"\\/\n\x01 \xF0\x9F\x98\x80",
                    true,
                    -2147483647 - 1,
                    -9007199254740993,
                    1.7e9,
                    Colour::BLUE,
                    "n",
                    {"", "b"},
                    Tag{"t"},
                    {Tag{"x"}, Tag{"y"}}};
    // The first three texts are written by toJson, so they show that the cursor handles the
    // writer's own output, alone, in a list and with whitespace around it.
    const std::vector<std::string> items = {
        toJson(item),
        toJson(std::vector<Item>{item, Item{}}),
        " \n\t" + toJson(item) + "\r\n ",
        // Undeclared keys at every depth, holding every kind of value.
        R"({"x":{"deep":[1,-2.5e-3,true,false,null,"s",{"k":[]}]},"name":"n","enabled":false,"count":0,"big":0,)"
        R"("ratio":0,"colour":"RED","note":"\u00e9\ud83d\ude00","tags":"ignored-lone?","tag":null,"children":[]})",
    };
    // EXPECT_TRUE matters here: without it a cursor that declined everything would pass, since a
    // decline alone records no failure.
    EXPECT_TRUE(cursorAgrees<Item>(items[0], ReadMode::Strict));
    EXPECT_TRUE(cursorAgrees<std::vector<Item>>(items[1], ReadMode::Strict));
    EXPECT_TRUE(cursorAgrees<Item>(items[2], ReadMode::Strict));
    // `tags` takes no lone string: this one goes to the document, which refuses it.
    EXPECT_FALSE(cursorAgrees<Item>(items[3], ReadMode::Lenient));
    // The same nested undeclared value as in the refused text above, now beside members that are
    // all acceptable, so the cursor has to skip it and still answer.
    EXPECT_TRUE(
        cursorAgrees<Item>(itemWith("x", R"({"deep":[1,-2.5e-3,true,false,null,"s",{"k":[]}]})"), ReadMode::Lenient));
    // Here a lone string stands for dataCollectedList and the cursor must take it, unlike the lone
    // string for tags above.
    EXPECT_TRUE(
        cursorAgrees<Template>(R"({"templateId":"t","dataPurposes":[],"dataCollectedList":"IP"})", ReadMode::Strict));
    EXPECT_TRUE(cursorAgrees<Decision>(R"({"action":"","actionName":"DENY_ALL","targets":[3,1],"target":1})",
                                       ReadMode::Strict));
    // The size is given as a string here. The number test gives the same field bare numbers.
    EXPECT_TRUE(cursorAgrees<FontSpec>(R"({"family":"f","size":"14"})", ReadMode::Strict));
    EXPECT_TRUE(
        cursorAgrees<Description>(R"({"additionalInfo":null,"default":"d","sh\u006frt":"s"})", ReadMode::Strict));
}

// The list steps over the edges of the number types: 2147483647 and 2147483648 for int32,
// 9223372036854775807 and 9223372036854775808 for int64, 18446744073709551615 and
// 18446744073709551616 for unsigned 64-bit. 9007199254740993 is 2^53 + 1, the first positive
// integer a double cannot hold. The exponent forms reach past both ends of the double range, and
// the entries from 01 onward break the JSON number grammar. In the loop the cursor may decline; it
// may not disagree.
TEST(RecordCursorRead, NumbersAreKeptAsTheDocumentKeepsThem)
{
    // Each number under an int32, an int64 and a double field.
    for (const std::string& number : std::vector<std::string>{"0",
                                                              "-0",
                                                              "1",
                                                              "-1",
                                                              "2147483647",
                                                              "2147483648",
                                                              "-2147483648",
                                                              "-2147483649",
                                                              "9007199254740993",
                                                              "9223372036854775807",
                                                              "9223372036854775808",
                                                              "-9223372036854775808",
                                                              "-9223372036854775809",
                                                              "18446744073709551615",
                                                              "18446744073709551616",
                                                              "1" + std::string(30, '0'),
                                                              "0.0",
                                                              "-0.0",
                                                              "1.0",
                                                              "1e2",
                                                              "1E+2",
                                                              "1e-2",
                                                              "2.5E-308",
                                                              "4.9e-324",
                                                              "1e-400",
                                                              "1.7976931348623157e308",
                                                              "1e309",
                                                              "0.1",
                                                              "123456789012345678901234567890e-10",
                                                              "01",
                                                              "1.",
                                                              ".1",
                                                              "-",
                                                              "+1",
                                                              "1e",
                                                              "1x",
                                                              "0x10",
                                                              "1.5.2",
                                                              "--1"}) {
        // Adds the number to each failure message, which would otherwise point at the same few
        // lines for the whole table.
        SCOPED_TRACE(number);
        for (const char* field : {"count", "big", "ratio"}) {
            // Rebuilt for each field, so only one number is replaced at a time and a refusal can
            // be laid to that field.
            std::string text = ITEM_HEAD + ITEM_TAIL;
            const std::string key = std::string("\"") + field + "\":";
            // Points just past the colon. For count and the number -1, the range from here to the
            // next comma holds the old 1, and the text becomes "count":-1, with the rest
            // untouched.
            const std::size_t at = text.find(key) + key.size();
            const std::size_t end = text.find(',', at);
            text.replace(at, end - at, number);
            cursorAgrees<Item>(text, ReadMode::Strict);
        }
        // Here the number is followed by a closing brace instead of a comma, so the place where
        // the cursor stops reading it is tested against another delimiter.
        cursorAgrees<Stamp>(R"({"timestamp":)" + number + "}", ReadMode::Strict);
        // As the only array element, the number ends at a closing bracket.
        cursorAgrees<Decision>(R"({"action":"","actionName":"DENY_ALL","targets":[)" + number + R"(],"target":null})",
                               ReadMode::Strict);
        cursorAgrees<FontSpec>(R"({"family":"f","size":)" + number + "}", ReadMode::Strict);
        // The value belongs to an undeclared key and is thrown away in a lenient read, yet a bad
        // number must not slip through: if the document refuses the text, an answer from the
        // cursor is a failure.
        cursorAgrees<Tag>(R"({"name":"n","x":)" + number + "}", ReadMode::Lenient);
    }
    // These two must be answered by the cursor, not left to the document. The first is
    // 1700000000.5, a fraction written with an exponent, and the second is 2^64, one more than an
    // unsigned 64-bit integer holds.
    EXPECT_TRUE(cursorAgrees<Stamp>(R"({"timestamp":1.7000000005E9})", ReadMode::Strict));
    EXPECT_TRUE(cursorAgrees<Stamp>(R"({"timestamp":18446744073709551616})", ReadMode::Strict));
}

// Each body is the raw content between two quotes, so the backslashes in the raw literals reach
// the readers as JSON escapes. The table runs from valid escapes through lone and mismatched
// surrogates and unknown escapes to bare control bytes and ill-formed UTF-8. F4 8F BF BF is
// U+10FFFF, the last code point, and F4 90 80 80 lies just beyond it; E2 82 is a sequence cut
// short by the closing quote.
TEST(RecordCursorRead, TextsAreKeptAsTheDocumentKeepsThem)
{
    for (const std::string& body : {std::string(R"(plain)"),
                                    std::string(R"(\"\\\/\b\f\n\r\t)"),
                                    std::string(R"(\u0000\u001f\u00e9\uFFFF)"),
                                    std::string(R"(\ud83d\ude00)"),
                                    std::string(R"(\ud800)"),
                                    std::string(R"(\udc00)"),
                                    std::string(R"(\ud800\u0041)"),
                                    std::string(R"(\ud83d\ud83d)"),
                                    std::string(R"(\u12G4)"),
                                    std::string(R"(\q)"),
                                    std::string("\t"),
                                    std::string("\x01"),
                                    std::string("\x7F"),
                                    std::string("\xC3\xA9"),
                                    std::string("\xC0\x80"),
                                    std::string("\xED\xA0\x80"),
                                    std::string("\xEF\xBF\xBF"),
                                    std::string("\xF4\x8F\xBF\xBF"),
                                    std::string("\xF4\x90\x80\x80"),
                                    std::string("\xF5\x80\x80\x80"),
                                    std::string("\xE2\x82"),
                                    std::string("\x80"),
                                    std::string("\xFF")}) {
        SCOPED_TRACE(body);
        cursorAgrees<Tag>(R"({"name":")" + body + "\"}", ReadMode::Strict);
        // The text is skipped, not stored, so this checks that skipping applies the same string
        // rules as reading.
        cursorAgrees<Tag>(R"({"name":"n","x":")" + body + "\"}", ReadMode::Lenient);
        // The body becomes an undeclared key, which the cursor has to decode or judge before it
        // can tell that no field bears that name.
        cursorAgrees<Tag>(R"({"name":"n",")" + body + "\":1}", ReadMode::Lenient);
        cursorAgrees<Decision>(R"({"action":")" + body + R"(","actionName":"DENY_ALL","targets":[],"target":null})",
                               ReadMode::Strict);
        // A string in the size field, where most of these bodies are not numbers.
        cursorAgrees<FontSpec>(R"({"family":"f","size":")" + body + "\"}", ReadMode::Strict);
    }
}

// Covers rules that go beyond a single value: repeated and missing keys, strict against lenient
// reads, and what may follow the document. The tables ask for agreement only, so a label such as
// "last wins" is a description and not something the loop asserts.
TEST(RecordCursorRead, DocumentRulesHoldAlongTheText)
{
    struct Case {
        const char* label;
        std::string text;
        ReadMode mode;
    };
    const std::vector<Case> cases = {
        {"repeated key, last wins", R"({"name":"first","name":"last"})", ReadMode::Strict},
        {"repeated key, first bad", R"({"name":1,"name":"last"})", ReadMode::Strict},
        {"repeated key, last bad", R"({"name":"first","name":1})", ReadMode::Strict},
        {"repeated unknown key", R"({"x":1,"name":"a","x":[})", ReadMode::Lenient},
        {"escaped repeat", R"({"name":"a","n\u0061me":"b"})", ReadMode::Strict},
        {"unknown key in a strict read", R"({"name":"a","x":1})", ReadMode::Strict},
        {"missing key", R"({})", ReadMode::Lenient},
        {"null for a text", R"({"name":null})", ReadMode::Lenient},
        {"trailing text", R"({"name":"a"} x)", ReadMode::Lenient},
        {"second document", R"({"name":"a"}{})", ReadMode::Lenient},
        {"trailing comma", R"({"name":"a",})", ReadMode::Lenient},
        {"missing comma", R"({"name":"a" "x":1})", ReadMode::Lenient},
        {"unclosed", R"({"name":"a")", ReadMode::Lenient},
        {"extra bracket", R"({"name":"a"}})", ReadMode::Lenient},
        {"comment", R"({"name":"a"} // note)", ReadMode::Lenient},
        {"empty", "", ReadMode::Lenient},
        {"blank", " \n ", ReadMode::Lenient},
        {"array for a record", R"(["a"])", ReadMode::Lenient},
        {"scalar document", R"("a")", ReadMode::Lenient},
        {"padding-sized document", std::string(R"({"name":")") + std::string(100, 'a') + "\"}", ReadMode::Strict},
    };
    // The cursor must handle a repeated key itself; the next check repeats one with other members
    // in between.
    EXPECT_TRUE(cursorAgrees<Tag>(cases[0].text, cases[0].mode));
    EXPECT_TRUE(cursorAgrees<Description>(R"({"default":"a","additionalInfo":"x","short":"s","default":"b"})",
                                          ReadMode::Strict));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        cursorAgrees<Tag>(c.text, c.mode);
        // Wrapping changes what some cases mean: the empty and the blank text become empty lists,
        // and the text ending in a comment swallows the closing bracket.
        cursorAgrees<std::vector<Tag>>("[" + c.text + "]", c.mode);
    }
    // Each entry stands where a value belongs. Most break the grammar, but 1e999 is well formed
    // and merely too large for a double, and the lone surrogates are valid as escape syntax.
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
                                  "nulll",
                                  "truex",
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
                                  "Infinity",
                                  "[1}",
                                  "{\"a\"]",
                                  "1e999",
                                  R"("\ud800")",
                                  R"({"\ud800":1})"}) {
        SCOPED_TRACE(malformed);
        // The bad value comes before the required name, so the cursor meets it first. An unclosed
        // [ here takes in the following member, while in the next call it meets the closing brace
        // at once.
        cursorAgrees<Tag>(std::string(R"({"x":)") + malformed + R"(,"name":"a"})", ReadMode::Lenient);
        cursorAgrees<Tag>(std::string(R"({"name":"a","x":)") + malformed + "}", ReadMode::Lenient);
        // By now all declared members have been read, so an answer given without checking the rest
        // of the text would show up as a disagreement.
        cursorAgrees<Item>(itemWith("x", malformed), ReadMode::Lenient);
    }
    // Nesting: shallow enough for the document, and beyond its limit under
    // an undeclared key (which the document spares) and a declared one.
    for (const int levels : {5, 31, 32, 33, 2000}) {
        SCOPED_TRACE(levels);
        // For 5 levels this is [[[[[]]]]]. The enclosing record adds one more container, so 31, 32
        // and 33 brackets make 32, 33 and 34 nested containers in the Tag text.
        const std::string deep = std::string(levels, '[') + std::string(levels, ']');
        cursorAgrees<Tag>(R"({"name":"a","x":)" + deep + "}", ReadMode::Lenient);
        // itemWith already writes tags, so the deep value arrives as a repeat of a declared key.
        cursorAgrees<Item>(itemWith("tags", deep), ReadMode::Lenient);
    }
}

// Texts near the ordinary ones: each a written record with a few bytes
// changed, dropped, doubled or moved. Most are refused; those the document
// takes, the cursor must read alike or leave to it.
TEST(RecordCursorRead, AnyTextNearAnOrdinaryOneIsReadAsTheDocumentReadsIt)
{
    const Item item{"Caf\xC3\xA9 \\u", true,         2147483647, -9007199254740993, 1.25e-3,
                    Colour::GREEN,     std::nullopt, {"a", "b"}, Tag{"t"},          {Tag{"x"}, Tag{"y"}}};
    // The order is tied to the switch on seedIndex below, which picks the record type for each
    // seed. Adding or moving a seed means changing both.
    const std::vector<std::string> seeds = {
        toJson(std::vector<Item>{item, Item{}}),
        R"({"templateId":"t","dataCollectedList":"IP","dataPurposes":["p"],"dataProcessor":null,"x":[1,{"y":"\ud800"}],)"
        R"("retention":"r","hidden":false})",
        R"({"action":"onDenyAll","actionName":"ACCEPT_ALL","targets":[1,3],"target":3})",
        R"({"family":"f","size":"14","x":-1.5e7})",
    };
    // Structure characters, digits, the letters of true, false and null, pieces of escapes, the
    // two bytes of one UTF-8 character, and FF, which is never valid in UTF-8. Random bytes from
    // here often hit something the readers treat specially.
    const std::string alphabet = "{}[]:,\"\\ -.0123456789eEtrufalsn\t\nuxd8\xC3\xA9\xFF";
    // The fixed seed gives the same texts on each run, so a failure can be reproduced. Adding or
    // reordering draws changes the texts that follow.
    std::mt19937 random(31);
    int read = 0;
    // With four seeds taken in turn, each one is edited in 1500 rounds, always from its original
    // form.
    for (int round = 0; round < 6000; ++round) {
        const std::size_t seedIndex = static_cast<std::size_t>(round) % seeds.size();
        std::string text = seeds[seedIndex];
        const int edits = 1 + static_cast<int>(random() % 3);
        // An erase can empty the text, and the next position would then be a remainder by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 5) {
            case 0: text[at] = alphabet[random() % alphabet.size()]; break;
            case 4: {
                // A digit for a digit, a letter for a letter: often still readable.
                const char c = text[at];
                // Other characters stay as they are, so this edit can leave the text unchanged.
                if (c >= '0' && c <= '9') {
                    text[at] = static_cast<char>('0' + random() % 10);
                } else if (c >= 'a' && c <= 'z') {
                    text[at] = static_cast<char>('a' + random() % 26);
                }
                break;
            }
            // Removes one to three bytes; erase stops at the end of the text, so a position near
            // the end is fine.
            case 1: text.erase(at, 1 + random() % 3); break;
            case 2: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            default: {
                // Copies one to twelve bytes from anywhere in the text to another place. substr
                // makes its own string, so inserting into the source of the copy does no harm.
                const std::size_t from = random() % text.size();
                text.insert(at, text.substr(from, 1 + random() % 12));
            }
            }
        }
        for (const ReadMode mode : {ReadMode::Strict, ReadMode::Lenient}) {
            bool answered = false;
            switch (seedIndex) {
            case 0: answered = cursorAgrees<std::vector<Item>>(text, mode); break;
            case 1: answered = cursorAgrees<Template>(text, mode); break;
            case 2: answered = cursorAgrees<Decision>(text, mode); break;
            default: answered = cursorAgrees<FontSpec>(text, mode); break;
            }
            // Counts answers, not agreements, over both modes; up to 12000 are possible.
            read += answered ? 1 : 0;
        }
        // Stops after the first bad round, whose text is already in the failure message, instead
        // of flooding the log.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    // Some changes keep a text readable (a digit for a digit, a dropped
    // undeclared byte); the comparison must have met those too.
    EXPECT_GT(read, 100);
}

}  // namespace
}  // namespace vardenix::modules::records
