/*
 * Checks plain helper functions: hashing text, reporting version constants, converting request
 * options to and from their record forms, and shortening text to a byte limit. Inputs are fixed
 * tables and literals, and nothing is shared between the tests. Expected strings are compared in
 * full, so a change in field order or wording shows up as a failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "modules/helpers/Helpers.h"

namespace vardenix::modules::helpers {
namespace {

TEST(HashFunction, MatchesSha256Vectors)
{
    struct Case {
        std::string input;
        std::string digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Two-, three- and four-byte UTF-8 sequences are hashed as their bytes.
        {"\xC3\xA9", "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"},
        {"Grüße 日本 😀", "1caab3a394c6b0f12ca79287624d56a4249169e6b97821fc1f7653cd67c3b1a1"},
    };
    for (const auto& c : cases) {
        const std::string hash = hashFunction(c.input);
        // A SHA-256 digest has 32 bytes, and each is written as two lowercase hex digits, which
        // gives 64 characters.
        EXPECT_EQ(hash.size(), 64u);
        EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(hash, c.digest) << c.input;
    }
}

TEST(Helpers, ApplicationVersionAndCmpVersion)
{
    EXPECT_EQ(getApplicationVersion(), "SDK-1.0.0");
    EXPECT_EQ(tcfCmpVersion, 3);
}

}  // namespace
}  // namespace vardenix::modules::helpers

#include "modules/helpers/OptionalOptions.h"
#include "modules/records/Record.h"

namespace vardenix::modules::helpers {
namespace {

TEST(OptionalOptions, RecordFormsKeepHeaderOrderAndRequireEveryKey)
{
    const OptionalOptions options{"omit", {{"Accept", "application/json"}, {"X-Request-ID", "1"}}, "cors"};
    EXPECT_EQ(records::toString(options),
              "OptionalOptions(credentials=omit, headers=[HeaderField(name=Accept, value=application/json), "
              "HeaderField(name=X-Request-ID, value=1)], mode=cors)");
    const std::string json = records::toJson(options);
    EXPECT_EQ(json, R"({"credentials":"omit","headers":[{"name":"Accept","value":"application/json"},)"
                    R"({"name":"X-Request-ID","value":"1"}],"mode":"cors"})");
    // Reading back in strict mode must give an equal value, so the written JSON loses nothing.
    EXPECT_EQ(records::fromJson<OptionalOptions>(json, records::ReadMode::Strict), options);
    try {
        // The result is dropped because the call is expected to throw. FAIL ends the test if it
        // returns, and the exact message pins which key was missed.
        records::fromJson<OptionalOptions>(R"({"credentials":"omit","headers":[]})", records::ReadMode::Strict);
        FAIL() << "a document without mode must not read";
    } catch (const records::JsonReadError& e) {
        EXPECT_STREQ(e.what(), "Field 'mode' is required, but it was missing");
    }
    OptionalOptions reordered = options;
    // The swap keeps the same fields in another order, so unequal hashes show that header order is
    // part of the value.
    std::swap(reordered.headers[0], reordered.headers[1]);
    EXPECT_NE(records::hashOf(reordered), records::hashOf(options));
}

}  // namespace
}  // namespace vardenix::modules::helpers

#include "modules/helpers/Text.h"

namespace {

// A cut never splits a character: the kept bytes are whole UTF-8 sequences,
// as long as fit in the limit.
TEST(CapText, CutsOnACharacterBoundary)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string kept;
        bool cut;
    };
    const std::string euro = "\xE2\x82\xAC";       // three bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
    // "ab" plus the euro sign has 5 bytes and the limit is 4: the sign would end at byte 5, so the
    // cut falls back to 2. Two smiles take 8 bytes, and a limit of 6 keeps the first 4. When not
    // even the first character fits, nothing is left.
    const Case cases[] = {
        {"shorter than the limit", "abc", 4, "abc", false},
        {"exactly the limit", "abcd", 4, "abcd", false},
        {"ASCII over the limit", "abcdef", 4, "abcd", true},
        {"limit inside a 3-byte character", "ab" + euro, 4, "ab", true},
        {"limit right after a 3-byte character", "a" + euro + "z", 4, "a" + euro, true},
        {"limit inside a 4-byte character", smile + smile, 6, smile, true},
        {"limit inside the first character", smile, 2, "", true},
        {"empty limit", "x", 0, "", true},
    };
    for (const auto& c : cases) {
        // capText shortens its argument in place and returns whether it cut, so it works on a copy
        // of the row's text.
        std::string text = c.text;
        EXPECT_EQ(vardenix::modules::helpers::capText(text, c.limit), c.cut) << c.name;
        EXPECT_EQ(text, c.kept) << c.name;
    }
}

}  // namespace
