/*
 * Checks SHA-256 digests against fixed values, first on one thread and then on eight at once. The
 * concurrent test computes known digests in parallel and counts the wrong ones per thread, so any
 * state shared between calls would show up as mismatches.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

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
    // At 56 bytes, the message and its padding need two 64-byte blocks.
    EXPECT_EQ(Crypto::sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Crypto::sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Crypto, Sha256OfNonAsciiUtf8Text)
{
    // "Grüße 日本 😀" in UTF-8: two-, three- and four-byte characters.
    const std::string text =
        "Gr\xc3\xbc\xc3\x9f"
        "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
    // Guards the hand-written escapes: a wrong byte count would explain a digest mismatch below.
    EXPECT_EQ(text.size(), 19u);
    // printf '%s' 'Grüße 日本 😀' | sha256sum
    EXPECT_EQ(Crypto::sha256Hex(text), "1caab3a394c6b0f12ca79287624d56a4249169e6b97821fc1f7653cd67c3b1a1");
}

TEST(Crypto, Sha256HandlesEmbeddedZeroBytes)
{
    const std::string withZero("a\0b", 3);
    // Differing digests show that the bytes from the zero onwards are hashed too.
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

TEST(Crypto, Sha256FromManyThreadsAtOnce)
{
    struct Case {
        std::string input;
        std::string digest;
    };
    // Shared by all threads without a lock, which is fine because they only read it.
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    constexpr int THREADS = 8;
    // Each thread has a counter of its own, so no lock is needed. The vector must not be resized
    // while threads run, as they hold references into it.
    std::vector<int> wrong(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // The reference is bound to this thread's counter here, and t is copied because the loop
        // goes on changing it.
        threads.emplace_back([&cases, &mistakes = wrong[static_cast<std::size_t>(t)], t] {
            for (int i = 0; i < 3000; ++i) {
                // Adding t shifts the starting point: thread 0 begins with the empty text, thread
                // 1 with "abc", and thread 3 with the empty text again. Neighbouring threads
                // therefore tend to hash different inputs at the same time.
                const Case& c = cases[static_cast<std::size_t>(i + t) % cases.size()];
                if (Crypto::sha256Hex(c.input) != c.digest) ++mistakes;
            }
        });
    }
    // Joining first makes sure that every count is final and visible to this thread before it is
    // read.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace vardenix::platform
