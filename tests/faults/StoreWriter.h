#pragma once

// The child process of the killed-process test: a host application that
// makes decisions in a loop on a store folder until it is killed. The test
// binary runs it when its first argument is STORE_WRITER_FLAG:
//
//   <binary> --store-writer <store folder> <settings id> <first decision> <log file>
//
// It starts its own sample backend, initialises the facade on the store and
// appends to the log file "ready", then "start K" and "done K" around each
// decision K, so the killer knows which decisions may have reached the store.

#include <array>
#include <cstdint>

namespace vardenix::faults {

inline constexpr const char* STORE_WRITER_FLAG = "--store-writer";

// What decision K sets. Two neighbouring decisions never set the same.
// The default variant: the functional and the marketing service.
// The TCF variant: vendors 8 and 10, and purpose 1.
inline std::array<bool, 3> decisionBits(std::int64_t k)
{
    return {(k & 1) != 0, (k & 2) != 0, (k & 4) != 0};
}

// Runs the writer; answers the process's exit code (it only returns when
// something failed).
int runStoreWriter(int argc, char** argv);

}  // namespace vardenix::faults
