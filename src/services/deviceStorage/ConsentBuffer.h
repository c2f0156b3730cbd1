#pragma once

// The consent buffer: the consent saves the backend has not accepted yet,
// each under a key that is its decision time in seconds. A save enters it
// before it is sent and leaves it once the backend has it, so that neither
// a failure nor a process that ends meanwhile loses it.
//
// Stored form: one compact JSON object, one member per entry, in buffer
// order. The member name is the key in the JSON writer's double form
// ("1.7000000005E9"; exponent form from 10^7 up), the value the record's
// device JSON. An entry that carries a consent string has one more member,
// "consentString", at the end of its object; an entry without one is
// byte-identical to the plain record JSON. An empty buffer is "{}".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/records/Record.h"
#include "services/dataFacade/DataTransferObject.h"

namespace vardenix::services::deviceStorage {

// One save: the record, and the TC string it is sent with, if any, so that
// a retry sends the same string again.
struct BufferedConsent {
    dataFacade::DataTransferObject record;
    std::optional<std::string> consentString;
    bool operator==(const BufferedConsent&) const = default;
};

// Keys are distinct; the order is the order of sending.
using ConsentBuffer = std::vector<std::pair<double, BufferedConsent>>;

// Reads the stored form. "" or only white space gives an empty buffer. Never
// throws for bad input: text that is not a JSON object gives an empty buffer,
// and an entry that cannot be read (a member name that is no finite decimal
// number, a record that does not read, a "consentString" that is not a text)
// is skipped while every other entry is kept in order; either case prints one
// line that names neither the stored text nor any identifier. Member names
// are read in either notation ("1.7E9", "1700000000"); undeclared keys inside
// a record are skipped. Two names that denote the same number are kept apart
// as addToConsentBuffer keeps two records of one time apart.
ConsentBuffer readConsentBuffer(std::string_view text);

// The stored form of `buffer`. Throws modules::records::JsonWriteError for a
// non-finite key or timestamp, which JSON cannot hold.
std::string writeConsentBuffer(const ConsentBuffer& buffer);

// Adds a save under the record's timestamp, at the end. An equal record with
// an equal consent string already buffered under any key changes nothing; a
// different one is added under the next representable double above the key
// (repeated until the key is free or holds that very entry), so both survive.
void addToConsentBuffer(ConsentBuffer& buffer, const dataFacade::DataTransferObject& record,
                        std::optional<std::string> consentString);

// ---- What the senders of the buffer keep beside it ----
//
// Several processes send one buffer: a record is claimed before it is sent,
// and only the claimant sends it (see ConsentClaims.h for when a claim
// binds the others). What the backend accepted is kept in the delivery log
// (DeliveryLog.h).

// Where the claim is kept in the device store.
inline constexpr const char* CONSENT_CLAIM_KEY = "vx_consents_claim";

// The sender that holds the right to send the buffered entry under `key`,
// until the wall time `until` (milliseconds since the epoch). `locked`: the
// owner holds its owner lock while it lives (absent in claims stored
// before: false).
struct ConsentClaim {
    std::string owner;
    double key = 0;
    std::int64_t until = 0;
    bool locked = false;
    bool operator==(const ConsentClaim&) const = default;
};
VARDENIX_RECORD(ConsentClaim, (owner, key, until, locked))
VARDENIX_RECORD_RULES(ConsentClaim, field(&Self::locked).optional(false))

// One step of a sender, made in one write on the buffer as the store holds
// it (see DeviceStorage::claimNextConsent).
struct ConsentClaimRequest {
    // The sender: an id no other sender uses.
    std::string owner;
    // The device's wall time, in milliseconds since the epoch: read inside
    // the write, once it holds the store, so that the claims made while it
    // waited are judged at the time it decides. Must not be empty.
    std::function<std::int64_t()> wallMs;
    // How long a claim lasts.
    std::int64_t leaseMs = 0;
    // Whether `owner` holds its owner lock (see ConsentClaims.h) while it
    // lives.
    bool ownerLocked = false;
    // Whether the owner lock of the sender `owner` is free: it no longer
    // lives. Empty: not known, the lease decides.
    std::function<bool(const std::string& owner)> ownerGone;
    // An entry whose send is over for good (the backend accepted it, or
    // refused it for good): it leaves the buffer first.
    std::optional<std::pair<double, BufferedConsent>> done;
    // The consent ids the backend answered when it accepted `done`'s save
    // (a backend may name none).
    std::vector<std::string> doneConsentIds;
    // Whether the backend refused `done` for good: it was not delivered.
    bool doneRefused = false;
    // Whether to claim the next entry; false: only `done` and the release of
    // this sender's claim.
    bool claimNext = true;
    // Entries not to claim: those this sender has sent in its chain.
    ConsentBuffer skip;
};

struct ConsentClaimAnswer {
    enum class Outcome {
        // `key` and `entry` are this sender's to send.
        Claimed,
        // Another sender holds a live claim on the buffer: it sends.
        HeldElsewhere,
        // Nothing this sender may send: the buffer is empty, or holds only
        // what `skip` names.
        NothingToSend,
    };
    Outcome outcome = Outcome::NothingToSend;
    double key = 0;
    BufferedConsent entry;
    // Whether the buffer is empty after the step.
    bool bufferEmpty = true;
    // Whether the device store wrote the step (see sdk::Storage).
    bool stored = true;
};

}  // namespace vardenix::services::deviceStorage
