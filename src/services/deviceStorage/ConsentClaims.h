#pragma once

// Who may send the consent buffer's next record: the claims of its senders,
// decided from the stored claim, the buffer and one sender's step, and
// nothing else. The device storage reads them, asks this, and writes the
// answer, all inside one write.
//
// A claim binds the other senders while all of these hold:
// - its owner lives: an owner holds its owner lock while it lives, and the
//   kernel drops the lock when the process dies, so a claim whose owner's
//   lock is free is stale at once (a claim made without a lock has only its
//   lease);
// - its lease has not ended, on the wall time read inside the write that
//   decides (a time read before the write waited for the store would take a
//   claim made meanwhile for one more than a lease ahead);
// - it is not further ahead than one lease (two when its owner's lock
//   shows it lives: that owner's clock may run a little ahead of this
//   one's): one made before the clock was set back ends with the lease, not
//   with the clock;
// - its record is still buffered.
// The lease also bounds an owner that lives but hangs.

#include <cstdint>
#include <optional>
#include <string>

#include "services/deviceStorage/ConsentBuffer.h"

namespace vardenix::services::deviceStorage {

// What the owner lock of a claim's owner says.
enum class ClaimOwner {
    // Held: the owner lives.
    Alive,
    // Free: the owner ended (killed, or gone without releasing its claim).
    Gone,
    // Not known (no lock, or it could not be looked at): the lease decides.
    Unknown,
};

// Whether `claim` binds the sender `owner` at `nowMs` on `buffer`.
bool bindsOthers(const std::optional<ConsentClaim>& claim, ClaimOwner claimOwner, const std::string& owner,
                 std::int64_t nowMs, std::int64_t leaseMs, const ConsentBuffer& buffer);

// What one sender's step does with the claim (see
// DeviceStorage::claimNextConsent), `done` already out of `buffer`.
struct ClaimDecision {
    ConsentClaimAnswer::Outcome outcome = ConsentClaimAnswer::Outcome::NothingToSend;
    // The buffer position claimed, with Claimed.
    std::size_t claimed = 0;
    // The claim to store afterwards (nullopt: none).
    std::optional<ConsentClaim> next;
};

// `stored`: the claim as the store holds it; `storedOwner`: what its owner's
// lock says; `nowMs`: the wall time read inside the write.
ClaimDecision decideClaim(const std::optional<ConsentClaim>& stored, ClaimOwner storedOwner,
                          const ConsentBuffer& buffer, const ConsentClaimRequest& request, std::int64_t nowMs);

// What the stored claim text holds: nullopt when absent, blank or unreadable
// (an unreadable claim binds nobody; the next claim replaces it).
std::optional<ConsentClaim> readConsentClaim(const std::string* stored);

}  // namespace vardenix::services::deviceStorage
