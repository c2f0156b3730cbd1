#pragma once

// The child process of the killed-process test: a host application that
// makes decisions in a loop on a store folder until it is killed. The test
// binary runs it when its first argument is STORE_WRITER_FLAG:
//
//   <binary> --store-writer <store folder> <settings id> <first decision> <log file>
//            [<backend base address> <decisions> <go file>]
//
// It starts its own sample backend (or talks to the one given), initialises
// the facade on the store and appends to the log file "ready", then "start
// K" and "done K" around each decision K, so the killer knows which
// decisions may have reached the store. Given a backend, it appends "ready"
// first, waits for the go file to exist, then initialises the facade, makes
// that many decisions, appends "controller <id>" (the controller id it
// decided under) and "finished", and goes on sending until it is killed.

#include <array>
#include <cstdint>
#include <optional>

namespace vardenix::faults {

inline constexpr const char* STORE_WRITER_FLAG = "--store-writer";

// What decision K sets. Two neighbouring decisions never set the same.
// The default variant: the functional and the marketing service.
// The TCF variant: vendors 8 and 10, and purpose 1.
inline std::array<bool, 3> decisionBits(std::int64_t k)
{
    return {(k & 1) != 0, (k & 2) != 0, (k & 4) != 0};
}

// What a counted decision of `kind` sets (given a backend): 16 kinds (the
// functional service, the marketing service or both, each on or off, of
// either consent type). A writer whose first decision is F makes kinds F
// and F + 1 in turn: writers started at 0, 2, ..., 14 never make equal
// records, and one writer's neighbouring decisions differ.
struct CountedDecision {
    std::optional<bool> functional;
    std::optional<bool> marketing;
    bool explicitType = true;
};
inline CountedDecision countedDecision(std::int64_t kind16)
{
    const int kind = static_cast<int>(kind16 % 16);
    const int services = kind % 8;
    CountedDecision decision;
    decision.explicitType = kind < 8;
    if (services < 2) {
        decision.functional = services == 1;
    } else if (services < 4) {
        decision.marketing = services == 3;
    } else {
        decision.functional = (services & 1) != 0;
        decision.marketing = (services & 2) != 0;
    }
    return decision;
}

// Runs the writer; answers the process's exit code (it only returns when
// something failed).
int runStoreWriter(int argc, char** argv);

}  // namespace vardenix::faults
