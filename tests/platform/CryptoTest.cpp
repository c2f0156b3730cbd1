/*
 * Checks SHA-256 digests, version 4 UUIDs, random bytes and the wall-clock reading. Digests are
 * compared with fixed values, while random output can only be checked for its form, its length and
 * its spread over many draws. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "platform/foundation/Crypto.h"

namespace vardenix::platform {
namespace {

TEST(Crypto, Sha256OfTheEmptyText)
{
    EXPECT_EQ(Crypto::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Crypto, Sha256KnownVectors)
{
    EXPECT_EQ(Crypto::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length
    // (56 + 1 + 8 = 65), so the padding runs into a second block.
    EXPECT_EQ(Crypto::sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // One million bytes are exactly 15625 blocks of 64, so the padding gets a block of its own.
    EXPECT_EQ(Crypto::sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Crypto, Sha256OfNonAsciiUtf8Text)
{
    // "Grüße 日本 😀" in UTF-8: two-, three- and four-byte characters.
    const std::string text = "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
    // 7 bytes for the first word, 6 for the second, 4 for the emoji and 2 spaces make 19. A
    // wrongly written escape would show here before the digest is compared.
    EXPECT_EQ(text.size(), 19u);
    // printf '%s' 'Grüße 日本 😀' | sha256sum
    EXPECT_EQ(Crypto::sha256Hex(text), "1caab3a394c6b0f12ca79287624d56a4249169e6b97821fc1f7653cd67c3b1a1");
}

TEST(Crypto, Sha256HandlesEmbeddedZeroBytes)
{
    // The explicit length keeps all three bytes; without it the string would end at the zero.
    const std::string withZero("a\0b", 3);
    // A hash that stopped at the zero byte would see only "a" and give equal digests.
    EXPECT_NE(Crypto::sha256Hex(withZero), Crypto::sha256Hex("a"));
    EXPECT_EQ(Crypto::sha256Hex(withZero).size(), 64u);
}

TEST(Crypto, Sha256AnswersSixtyFourLowerCaseHexDigits)
{
    const std::regex hex("^[0-9a-f]{64}$");
    for (const std::string input : {"", "x", "The quick brown fox", "\xff\xfe\x00"}) {
        EXPECT_TRUE(std::regex_match(Crypto::sha256Hex(input), hex)) << input;
    }
}

TEST(Crypto, UuidV4HasTheFormVersionAndVariant)
{
    // The 4 is the version digit. The digit after the third hyphen holds the variant, whose top
    // two bits are 10, which leaves 8, 9, a or b.
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = Crypto::uuidV4();
        ASSERT_EQ(uuid.size(), 36u);
        ASSERT_TRUE(std::regex_match(uuid, form)) << uuid;
    }
}

TEST(Crypto, UuidV4IsUnique)
{
    std::set<std::string> seen;
    for (int i = 0; i < 10000; ++i) seen.insert(Crypto::uuidV4());
    // The set drops duplicates, so a single repeated UUID would leave fewer than 10000 entries.
    EXPECT_EQ(seen.size(), 10000u);
}

TEST(Crypto, UuidV4VariesInEveryRandomNibble)
{
    // Every nibble that is not fixed by version or variant takes more than
    // one value over many draws: the bytes come from the random source.
    std::set<char> perPosition[36];
    for (int i = 0; i < 500; ++i) {
        const std::string uuid = Crypto::uuidV4();
        for (int p = 0; p < 36; ++p) perPosition[p].insert(uuid[p]);
    }
    for (int p = 0; p < 36; ++p) {
        if (p == 8 || p == 13 || p == 18 || p == 23) {
            EXPECT_EQ(perPosition[p], std::set<char>{'-'});
        } else if (p == 14) {
            EXPECT_EQ(perPosition[p], std::set<char>{'4'});
        } else if (p == 19) {
            EXPECT_EQ(perPosition[p], (std::set<char>{'8', '9', 'a', 'b'}));
        } else {
            // One stuck bit would leave a hex digit at most 8 of its 16 values, so more than 8
            // shows that all four bits vary.
            EXPECT_GT(perPosition[p].size(), 8u) << "position " << p;
        }
    }
}

TEST(Crypto, RandomBytesHaveTheAskedLength)
{
    EXPECT_EQ(Crypto::randomBytes(0).size(), 0u);
    EXPECT_EQ(Crypto::randomBytes(1).size(), 1u);
    const std::string a = Crypto::randomBytes(64);
    const std::string b = Crypto::randomBytes(64);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
}

TEST(Crypto, CurrentTimeMillisIsWallClockTime)
{
    const int64_t now = Crypto::currentTimeMillis();
    EXPECT_GT(now, 1'600'000'000'000);  // after September 2020
    EXPECT_LT(now, 4'102'444'800'000);  // before 2100
    // The second reading is normally equal or later; the extra second tolerates a wall clock that
    // is set back slightly between the two.
    EXPECT_LE(now, Crypto::currentTimeMillis() + 1000);
}

}  // namespace
}  // namespace vardenix::platform
