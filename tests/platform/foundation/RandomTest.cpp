/*
 * Checks how Random turns sixteen bytes into a version 4 UUID, and how the source from
 * secureRandom behaves. Formatting is tested with stub sources that override only bytes, which
 * makes the UUID predictable or makes the draw fail. The real source can only be judged by its
 * statistics: length, form, spread and the absence of repeats across calls, threads and a fork.
 * Those checks could in theory fail by chance, but their sizes make that negligible.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Random.h"

namespace vardenix::platform {
namespace {

// Answers the bytes it was given, over and over.
class FixedRandom final : public Random {
public:
    explicit FixedRandom(std::string pattern) : pattern_(std::move(pattern))
    {
        // With an empty pattern the loop in bytes would never reach its length.
        if (pattern_.empty()) throw std::invalid_argument("FixedRandom needs bytes");
    }
    // Appends whole patterns and cuts the surplus: five bytes from "ab" grow to "ababab" and
    // become "ababa". No position is kept, so each call starts at the pattern's beginning.
    std::string bytes(std::size_t count) override
    {
        std::string out;
        while (out.size() < count) out += pattern_;
        out.resize(count);
        return out;
    }

private:
    std::string pattern_;
};

class ExhaustedRandom final : public Random {
public:
    std::string bytes(std::size_t) override { throw std::runtime_error("no secure random bytes are available"); }
};

// Sixteen bytes from a literal that may hold zero bytes.
std::string bytes16(const char (&literal)[17])
{
    return std::string(literal, 16);
}

TEST(Random, UuidV4SetsVersionAndVariantBitsOnTheGivenBytes)
{
    struct Case {
        std::string bytes;
        std::string uuid;
    };
    // In the third case byte 6 goes from 66 to 46, while byte 8 stays 88 since its top bits are
    // already 10. In the last, cd becomes 4d and 7f becomes bf.
    const std::vector<Case> cases = {
        {std::string(16, '\0'), "00000000-0000-4000-8000-000000000000"},
        {std::string(16, '\xff'), "ffffffff-ffff-4fff-bfff-ffffffffffff"},
        {bytes16("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff"),
         "00112233-4455-4677-8899-aabbccddeeff"},
        // Only the top nibble of byte 6 and the top two bits of byte 8 change.
        {bytes16("\x01\x23\x45\x67\x89\xab\xcd\xef\x7f\x01\x23\x45\x67\x89\xab\xcd"),
         "01234567-89ab-4def-bf01-23456789abcd"},
    };
    for (const auto& c : cases) {
        FixedRandom random(c.bytes);
        EXPECT_EQ(random.uuidV4(), c.uuid);
    }
}

// A failed draw must reach the caller as an exception, never as a UUID made without random bytes.
TEST(Random, UuidV4PassesOnTheSourcesFailure)
{
    ExhaustedRandom random;
    EXPECT_THROW(random.uuidV4(), std::runtime_error);
}

TEST(Random, SecureRandomGivesDistinctWellFormedUuids)
{
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    const auto random = secureRandom();
    std::set<std::string> seen;
    for (int i = 0; i < 10000; ++i) {
        const std::string uuid = random->uuidV4();
        ASSERT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // A set drops duplicates, so one repeated UUID would make it smaller.
    EXPECT_EQ(seen.size(), 10000u);
}

TEST(Random, SecureRandomVariesInEveryRandomNibble)
{
    // Every nibble that is not fixed by version or variant takes more than
    // one value over many draws: the bytes come from the random source.
    const auto random = secureRandom();
    std::set<char> perPosition[36];
    for (int i = 0; i < 500; ++i) {
        const std::string uuid = random->uuidV4();
        for (int p = 0; p < 36; ++p) perPosition[p].insert(uuid[p]);
    }
    for (int p = 0; p < 36; ++p) {
        if (p == 8 || p == 13 || p == 18 || p == 23) {
            EXPECT_EQ(perPosition[p], std::set<char>{'-'});
        } else if (p == 14) {
            EXPECT_EQ(perPosition[p], std::set<char>{'4'});
        } else if (p == 19) {
            // With 500 draws, missing one of the four variant digits is practically impossible, so
            // the exact set can be demanded.
            EXPECT_EQ(perPosition[p], (std::set<char>{'8', '9', 'a', 'b'}));
        } else {
            // Sixteen digits are possible here; asking for at least nine leaves ample room for
            // chance.
            EXPECT_GT(perPosition[p].size(), 8u) << "position " << p;
        }
    }
}

TEST(Random, SecureRandomBytesHaveTheAskedLength)
{
    const auto random = secureRandom();
    // A count of zero is valid and gives an empty string.
    for (const std::size_t count : {0u, 1u, 64u, 100000u}) EXPECT_EQ(random->bytes(count).size(), count);
    EXPECT_NE(random->bytes(64), random->bytes(64));
}

TEST(Random, SecureRandomDrawsOfEverySizeAreFreshAndNotBlank)
{
    // Sizes around the points where small draws share a refilled pool and
    // where larger ones bypass it; a draw must never repeat the previous one
    // or answer bytes already wiped.
    const auto random = secureRandom();
    // Sizes start at 8 because very short draws repeat by chance: two single bytes match once in
    // 256 times.
    for (const std::size_t count : {8u, 16u, 255u, 256u, 257u, 4087u, 4088u, 4089u, 9000u}) {
        for (int round = 0; round < 40; ++round) {
            const std::string first = random->bytes(count);
            const std::string second = random->bytes(count);
            ASSERT_EQ(first.size(), count);
            ASSERT_NE(first, second) << "count " << count;
            ASSERT_FALSE(std::all_of(first.begin(), first.end(), [](char c) { return c == '\0'; }))
                << "count " << count;
        }
    }
}

TEST(Random, SecureRandomThreadsNeverShareIds)
{
    const auto random = secureRandom();
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 2000;
    // Sized before the threads start, so the references they hold stay valid. Each thread appends
    // to its own vector and needs no lock; only the random source is shared.
    std::vector<std::vector<std::string>> drawn(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&random, &mine = drawn[static_cast<std::size_t>(t)]] {
            for (int i = 0; i < PER_THREAD; ++i) mine.push_back(random->uuidV4());
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> seen;
    for (const auto& mine : drawn) seen.insert(mine.begin(), mine.end());
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(THREADS * PER_THREAD));
}

// fork copies the parent's memory, including random bytes drawn but not yet handed out. Unless the
// source notices the fork, both processes would answer the same ones.
TEST(Random, SecureRandomForkedChildDoesNotRepeatTheParentsBytes)
{
    const auto random = secureRandom();
    random->uuidV4();  // the parent now holds unused random bytes
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        close(pipeEnds[0]);
        const std::string drawn = random->bytes(64);
        const bool written = write(pipeEnds[1], drawn.data(), drawn.size()) == static_cast<ssize_t>(drawn.size());
        // Leaves at once, so the child neither runs the remaining tests nor flushes output buffers
        // inherited from the parent. The exit status tells the parent whether all 64 bytes were
        // written.
        _exit(written ? 0 : 1);
    }
    // While the parent kept its own write end open, read would never report the end of the data if
    // the child died early.
    close(pipeEnds[1]);
    const std::string parentDraw = random->bytes(64);
    std::string childDraw(64, '\0');
    std::size_t got = 0;
    // A pipe may deliver fewer bytes than asked, so reading goes on until 64 have arrived. End of
    // data or an error leaves the loop, and the check on got then fails.
    while (got < childDraw.size()) {
        const ssize_t n = read(pipeEnds[0], childDraw.data() + got, childDraw.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(pipeEnds[0]);
    int status = 0;
    // Collects the child so that no zombie process remains, and yields the status tested next.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, childDraw.size());
    EXPECT_NE(childDraw, parentDraw);
}

}  // namespace
}  // namespace vardenix::platform
