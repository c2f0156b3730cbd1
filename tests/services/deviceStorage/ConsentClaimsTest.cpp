// Who may send the buffer's next record, decided from the stored claim, what
// its owner's lock says, the buffer and one sender's step.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/deviceStorage/ConsentClaims.h"

namespace vardenix::services::deviceStorage {
namespace {

using Outcome = ConsentClaimAnswer::Outcome;

// Wall-clock time in milliseconds at which the default step is judged. Rows that need another
// moment are offsets from it, such as T0 + LEASE or T0 - 86'400'000 for a day earlier.
constexpr std::int64_t T0 = 1'700'000'000'000;
// In milliseconds too. A claim made at T0 runs until 1'700'000'060'000, and that moment is already
// outside it: the row with now = T0 + LEASE expects the record to change hands.
constexpr std::int64_t LEASE = 60'000;

BufferedConsent entryAt(double time)
{
    BufferedConsent entry;
    entry.record.timestamp = time;
    entry.record.settings.controllerId = "controller-1";
    return entry;
}

// Each key equals its record's timestamp, so a claim with key 1.0 names the first entry and one
// with key 9.0 names a record that is not in the buffer. The order matters, as the rows expect the
// first entry that is not skipped.
const ConsentBuffer BUFFER = {{1.0, entryAt(1.0)}, {2.0, entryAt(2.0)}};

// Builds one sender's step. The time is not set here because the tests pass it to decideClaim
// themselves.
ConsentClaimRequest stepOf(const std::string& owner, bool claimNext = true, ConsentBuffer skip = {})
{
    ConsentClaimRequest request;
    request.owner = owner;
    request.leaseMs = LEASE;
    // The expected new claims therefore end in true. Only for such a claim does a Gone owner free
    // the record early.
    request.ownerLocked = true;
    // False makes the step a release: it gives up the sender's own claim and takes no other.
    request.claimNext = claimNext;
    // Records the sender's chain has already sent. They may still be in the buffer, so with entry
    // 1.0 skipped the claim goes to 2.0.
    request.skip = std::move(skip);
    return request;
}

TEST(ConsentClaims, AStepClaimsTheFirstRecordUnlessAnotherSendersClaimBindsIt)
{
    const ConsentClaim byA{"a", 1.0, T0 + LEASE, true};
    // Same claim, but made without a lock: a Gone answer then proves nothing about its owner, and
    // the lease alone decides.
    const ConsentClaim byAUnlocked{"a", 1.0, T0 + LEASE, false};
    // The defaults describe sender b asking at T0 with a live owner and both records buffered, so
    // a row names only what differs. Designated initializers must follow the order of the fields,
    // so a new field's place matters.
    struct Case {
        const char* name;
        std::optional<ConsentClaim> stored{};
        ClaimOwner owner = ClaimOwner::Alive;
        ConsentClaimRequest step = stepOf("b");
        std::int64_t now = T0;
        ConsentBuffer buffer = BUFFER;
        Outcome outcome = Outcome::NothingToSend;
        // Empty means that no claim is to remain stored after the step.
        std::optional<ConsentClaim> next{};
    };
    // What b gets for record 1.0 at T0: its end is the time of judgement plus the lease.
    const ConsentClaim byB{"b", 1.0, T0 + LEASE, true};
    // Rows with an end later than now + LEASE show how clock differences count: one second ahead
    // still binds for a live owner but not for an unknown one, and a day ahead binds not even for
    // a live one.
    const std::vector<Case> cases = {
        {.name = "no claim", .outcome = Outcome::Claimed, .next = byB},
        {.name = "its owner lives, made just now", .stored = byA, .outcome = Outcome::HeldElsewhere, .next = byA},
        {.name = "made 1 ms after the step was asked for, judged at the write's time",
         .stored = ConsentClaim{"a", 1.0, T0 + 1 + LEASE, true},
         .now = T0 + 1,
         .outcome = Outcome::HeldElsewhere,
         .next = ConsentClaim{"a", 1.0, T0 + 1 + LEASE, true}},
        {.name = "its owner was killed",
         .stored = byA,
         .owner = ClaimOwner::Gone,
         .outcome = Outcome::Claimed,
         .next = byB},
        {.name = "its owner lives but hangs past the lease",
         .stored = byA,
         .now = T0 + LEASE,
         .outcome = Outcome::Claimed,
         .next = ConsentClaim{"b", 1.0, T0 + 2 * LEASE, true}},
        {.name = "made without a lock, whose owner seems gone: the lease holds",
         .stored = byAUnlocked,
         .owner = ClaimOwner::Gone,
         .outcome = Outcome::HeldElsewhere,
         .next = byAUnlocked},
        {.name = "its owner cannot be told",
         .stored = byA,
         .owner = ClaimOwner::Unknown,
         .outcome = Outcome::HeldElsewhere,
         .next = byA},
        {.name = "made by a live owner whose clock runs a second ahead",
         .stored = ConsentClaim{"a", 1.0, T0 + 1000 + LEASE, true},
         .outcome = Outcome::HeldElsewhere,
         .next = ConsentClaim{"a", 1.0, T0 + 1000 + LEASE, true}},
        {.name = "made a second ahead by an owner that cannot be told",
         .stored = ConsentClaim{"a", 1.0, T0 + 1000 + LEASE, true},
         .owner = ClaimOwner::Unknown,
         .outcome = Outcome::Claimed,
         .next = byB},
        {.name = "made before the clock was set back a day",
         .stored = byA,
         .now = T0 - 86'400'000,
         .outcome = Outcome::Claimed,
         .next = ConsentClaim{"b", 1.0, T0 - 86'400'000 + LEASE, true}},
        {.name = "its record left the buffer",
         .stored = ConsentClaim{"a", 9.0, T0 + LEASE, true},
         .outcome = Outcome::Claimed,
         .next = byB},
        {.name = "this sender's own claim goes on to the next record",
         .stored = ConsentClaim{"b", 1.0, T0 + LEASE, true},
         .step = stepOf("b", true, {BUFFER[0]}),
         .outcome = Outcome::Claimed,
         .next = ConsentClaim{"b", 2.0, T0 + LEASE, true}},
        {.name = "a release of this sender's claim",
         .stored = byB,
         .step = stepOf("b", false),
         .outcome = Outcome::NothingToSend,
         .next = std::nullopt},
        {.name = "a release leaves another sender's binding claim",
         .stored = byA,
         .step = stepOf("b", false),
         .outcome = Outcome::NothingToSend,
         .next = byA},
        {.name = "a release drops a killed owner's claim",
         .stored = byA,
         .owner = ClaimOwner::Gone,
         .step = stepOf("b", false),
         .outcome = Outcome::NothingToSend,
         .next = std::nullopt},
        {.name = "nothing left but what the chain sent",
         .step = stepOf("b", true, BUFFER),
         .outcome = Outcome::NothingToSend,
         .next = std::nullopt},
        {.name = "an empty buffer",
         .stored = byA,
         .buffer = {},
         .outcome = Outcome::NothingToSend,
         .next = std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The owner's state and the time are plain arguments, so the table needs neither real
        // locks nor a clock.
        const ClaimDecision decision = decideClaim(c.stored, c.owner, c.buffer, c.step, c.now);
        EXPECT_EQ(decision.outcome, c.outcome);
        // Checked for every outcome: a step that is held off must hand back the other sender's
        // claim unchanged, or storing the result would shorten or drop it.
        EXPECT_EQ(decision.next, c.next);
        if (c.outcome == Outcome::Claimed) {
            // The claimed position is an index into the buffer, not a key. It is compared through
            // the key so that the record to send and the stored claim name the same entry. Each
            // row that expects Claimed must set next, which is read here.
            EXPECT_EQ(c.buffer[decision.claimed].first, c.next->key);
        }
    }
}

TEST(ConsentClaims, AStoredClaimThatCannotBeReadBindsNobody)
{
    // Has no lock field, so it must read as false. Such a claim is then held to its lease and not
    // ended by a lock that was never taken.
    const std::string older = R"({"owner":"a","key":1.0,"until":5})";
    const std::string garbled = "{\"owner\":";
    const std::string blank = "  ";
    EXPECT_EQ(readConsentClaim(&older), (ConsentClaim{"a", 1.0, 5, false})) << "stored before owners had locks";
    EXPECT_EQ(readConsentClaim(&garbled), std::nullopt);
    EXPECT_EQ(readConsentClaim(&blank), std::nullopt);
    // A null pointer gives the same result as unreadable text: no claim.
    EXPECT_EQ(readConsentClaim(nullptr), std::nullopt);
}

}  // namespace
}  // namespace vardenix::services::deviceStorage
