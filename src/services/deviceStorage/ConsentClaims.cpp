/*
 * Decides which of several senders may send the next buffered consent. The stored text becomes a
 * claim, bindsOthers judges whether it still holds other senders back, and decideClaim returns the
 * outcome with the claim to keep. Time, buffer and owner state are all passed in, and nothing is
 * stored here.
 */
#include "services/deviceStorage/ConsentClaims.h"

#include <algorithm>

#include "modules/helpers/Text.h"
#include "modules/records/Record.h"

namespace vardenix::services::deviceStorage {

bool bindsOthers(const std::optional<ConsentClaim>& claim, ClaimOwner claimOwner, const std::string& owner,
                 std::int64_t nowMs, std::int64_t leaseMs, const ConsentBuffer& buffer)
{
    if (!claim || claim->owner == owner) return false;
    if (claim->locked && claimOwner == ClaimOwner::Gone) return false;
    // The clocks of two live processes may disagree by a little: a live
    // owner's claim binds up to a second lease ahead.
    const bool alive = claim->locked && claimOwner == ClaimOwner::Alive;
    const std::int64_t ahead = alive ? 2 * leaseMs : leaseMs;
    // With a lease of 30000 at time 100000, a claim until 130000 binds; one until 130001 binds
    // only for a live locked owner, whose limit is 160000. One until 100000 has expired.
    if (claim->until <= nowMs || claim->until - nowMs > ahead) return false;
    // A claim whose key has left the buffer holds nobody back.
    return std::any_of(buffer.begin(), buffer.end(), [&](const auto& held) { return held.first == claim->key; });
}

ClaimDecision decideClaim(const std::optional<ConsentClaim>& stored, ClaimOwner storedOwner,
                          const ConsentBuffer& buffer, const ConsentClaimRequest& request, std::int64_t nowMs)
{
    ClaimDecision decision;
    // Kept by default, so another sender's binding claim survives this step.
    decision.next = stored;
    const bool binds = bindsOthers(stored, storedOwner, request.owner, nowMs, request.leaseMs, buffer);
    if (request.claimNext && binds) {
        decision.outcome = ConsentClaimAnswer::Outcome::HeldElsewhere;
        return decision;
    }
    const auto next =
        !request.claimNext ? buffer.end() : std::find_if(buffer.begin(), buffer.end(), [&](const auto& held) {
            // Compares key and entry together: a different entry under a skipped key can still be
            // claimed.
            return std::find(request.skip.begin(), request.skip.end(), held) == request.skip.end();
        });
    if (next == buffer.end()) {
        // Released: this sender's claim, or one that binds nobody.
        if (stored && (stored->owner == request.owner || !binds)) decision.next.reset();
        return decision;
    }
    decision.outcome = ConsentClaimAnswer::Outcome::Claimed;
    // An index into `buffer` as passed, valid only until that changes.
    decision.claimed = static_cast<std::size_t>(next - buffer.begin());
    decision.next = ConsentClaim{request.owner, next->first, nowMs + request.leaseMs, request.ownerLocked};
    return decision;
}

std::optional<ConsentClaim> readConsentClaim(const std::string* stored)
{
    if (!stored || modules::helpers::isBlank(*stored)) return std::nullopt;
    try {
        return modules::records::fromJson<ConsentClaim>(*stored, modules::records::ReadMode::Lenient);
    } catch (const modules::records::JsonReadError&) {
        // An unreadable claim counts as none, so it cannot block sending.
        return std::nullopt;
    }
}

}  // namespace vardenix::services::deviceStorage
