#pragma once

#include <functional>
#include <random>
#include <string>

namespace vardenix::testing {

// The n-th write (n = 1, 2, ...) of a writer; false when it failed.
using Write = std::function<bool(long n)>;

// Runs writes in a child process, as fast as it can for up to 30 s, and
// kills it with SIGKILL at a random moment: up to `jitterMicros` after its
// `minimumWrites`-th write returned. `makeWrite` runs in the child and sets
// up what the writes need (a store opened there, not shared with the parent).
// Answers "" once the child was killed mid-writes, else what went wrong (it
// never got to `minimumWrites`, a write failed, it ended by itself).
std::string killMidWrites(std::mt19937& random, long minimumWrites, int jitterMicros,
                          const std::function<Write()>& makeWrite);

}  // namespace vardenix::testing
