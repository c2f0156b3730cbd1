#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/helpers/Callbacks.h"
#include "modules/helpers/Lifetime.h"
#include "services/api/SaveFailure.h"
#include "services/deviceStorage/ConsentBuffer.h"

namespace vardenix::platform {
class Context;
class OwnerLock;
class RepeatingTimer;
}  // namespace vardenix::platform
namespace vardenix::services::deviceStorage {
class DeviceStorage;
}

namespace vardenix::services::api {

// What the backend answered for a save it took: the ids of the consents it
// stored, in its order (empty when the answer names none).
using AcceptedConsentIds = std::vector<std::string>;

// Posts one buffered save to the backend, buffering nothing: later, on the
// main queue, exactly one of `onAccepted` (the backend took it; with the
// consent ids it answered) and `onFailed` (with the failure's facts) runs.
// When `onAccepted` throws, `onFailed` is not called. Never calls back
// inside the call.
using ConsentPoster = std::function<void(const deviceStorage::BufferedConsent& entry,
                                         modules::helpers::OnSuccess<const AcceptedConsentIds&> onAccepted,
                                         modules::helpers::OnSuccess<const SaveFailure&> onFailed)>;

// Sends the consent buffer: the consent saves kept on the device until the
// backend has accepted them (every save is buffered before it is sent, see
// Api::saveConsents). The buffer is the one queue of saves, so each record
// is sent once at a time, in the order of the buffer, and none overtakes an
// earlier one: the backend dates what it receives, and a decision that
// arrived after a later one would count as the user's latest.
//
// A send chain sends the stored buffer's first record, waits for the answer,
// and re-reads the stored buffer before every send: records buffered while
// it runs are sent in their turn, and records removed meanwhile are not
// brought back. After an answer:
// - Accepted: the record leaves the stored buffer (that entry only), and
//   the chain goes on with the next one.
// - Refused for good (SaveFailure::refusedForGood, a 4xx answer other than
//   408 and 429): the record is dropped from the buffer, with one printed
//   line that names no identifier, so that it cannot hold back the rest;
//   the chain goes on.
// - Any other failure (offline, a time limit, a 5xx, an answer that cannot
//   be read): the record stays first in the buffer, the retry timer is
//   started (a no-op while it runs) and the chain ends. The next chain
//   starts again from the oldest record.
// When the chain finds nothing left to send, it ends; when it sent something
// and the buffer is empty, it stops the retry timer.
//
// Several senders (other processes of the host application, or other SDK
// instances on one store) may share one buffer. A sender claims a record in
// the store before it sends it (DeviceStorage::claimNextConsent), and only
// the claimant sends it (the write that buffers a save makes the claim that
// starts its send, see DeviceStorage::SendClaims): a sender that finds
// another's live claim ends its
// chain and starts the retry timer, while the claimant's chain sends what is
// buffered, the other senders' records included. A sender holds an owner
// lock while it lives, so that the claim of one that was killed binds
// nobody from then on, and a claim lasts LEASE_MS, which bounds one that
// lives but hangs
// (see ConsentClaims.h). Each accepted record enters the store's delivery
// log with the consent ids the backend answered (see DeliveryLog.h).
//
// Chains start at `updateConsentBuffer` (start-up and the retry timer's
// ticks) and at `send` (a save just buffered). There is never more than one
// chain, except that a send still unanswered at the second call of
// `updateConsentBuffer` is taken as lost (every save ends within the Api's
// time limit, far below the retry interval), and a new chain starts. A fault
// while reading or writing the buffer ends the chain with one printed line
// and starts the retry timer; the next call starts a new chain.
//
// The sender is handed each record it sends and posts it through `post`,
// the one thing it asks of the backend client that owns it; it never calls
// the client otherwise.
//
// Main queue only. What `post` reaches, the DeviceStorage and the timer must
// outlive the sender. Destroying it abandons its chain and releases its
// claim: a record the backend accepts afterwards still leaves the stored
// buffer, but nothing more is sent and no callback runs.
class ConsentBufferSender {
public:
    // How long a claim lasts: several times the longest a send may take
    // (the Api's time limit).
    static constexpr std::int64_t LEASE_MS = 60000;
    // The folder, in the store's, of the senders' owner locks.
    static constexpr const char* OWNER_LOCKS_FOLDER = "senders";
    // How soon a sender held off by another's claim looks again (a claim
    // whose owner has died binds nobody).
    static constexpr std::int64_t HELD_LOOK_MS = 2000;

    // The claims are dated by the wall time of `context`'s clock and made
    // under an id from its random source. Throws std::invalid_argument
    // without a context.
    ConsentBufferSender(ConsentPoster post, deviceStorage::DeviceStorage& storage, platform::RepeatingTimer& retryTimer,
                        std::shared_ptr<platform::Context> context);
    ~ConsentBufferSender();
    ConsentBufferSender(const ConsentBufferSender&) = delete;
    ConsentBufferSender& operator=(const ConsentBufferSender&) = delete;

    // Starts a chain when the device holds buffered records and no chain
    // runs (see above for one that seems lost); returns at once. Never throws.
    void updateConsentBuffer();

    // `entry` has just been added to the stored buffer: starts a chain unless
    // one runs; either way `entry` is sent in its turn. `onAccepted` (may be
    // empty) runs once the backend accepted an equal entry; it is dropped,
    // uncalled, when a send of it fails or it is dropped. Returns at once.
    // Never throws.
    void send(const deviceStorage::BufferedConsent& entry, modules::helpers::Done onAccepted);

    // Whether a chain is waiting for a send's answer.
    bool isSending() const { return running_; }

private:
    class Claims;

    // For a save about to be buffered: the claim step that starts a chain,
    // made in the same write as the save (see DeviceStorage::SendClaims);
    // nullopt while a chain runs, which sends the save in its turn.
    std::optional<deviceStorage::ConsentClaimRequest> claimForNewSave();
    // Starts the chain with the claim step made for it.
    void sendClaimed(const deviceStorage::ConsentClaimAnswer& claimed);
    void startChain();
    // Claims and sends the next record, after `done` (a record whose send is
    // over; with the consent ids the backend answered when it took it, or
    // `doneRefused` when it refused it for good) has left the buffer.
    void sendNext(std::optional<std::pair<double, deviceStorage::BufferedConsent>> done = std::nullopt,
                  AcceptedConsentIds doneConsentIds = {}, bool doneRefused = false);
    // This sender's step, its owner lock taken first when it can be.
    deviceStorage::ConsentClaimRequest claimRequest();
    // Sends what `claimed` claimed, or ends the chain.
    void sendClaimedNext(const deviceStorage::ConsentClaimAnswer& claimed);
    void afterAccepted(std::uint64_t step, double key, const deviceStorage::BufferedConsent& entry,
                       const AcceptedConsentIds& consentIds);
    // The send of `entry` is over, outside the running chain (if any).
    void finishOutOfChain(double key, const deviceStorage::BufferedConsent& entry, const AcceptedConsentIds& consentIds,
                          bool refused = false);
    void afterFailed(std::uint64_t step, double key, const deviceStorage::BufferedConsent& entry,
                     const SaveFailure& failure);
    std::vector<modules::helpers::Done> takeWaiting(const deviceStorage::BufferedConsent& entry);
    void endChain(const std::string& reason);

    ConsentPoster post_;
    deviceStorage::DeviceStorage& storage_;
    platform::RepeatingTimer& retryTimer_;
    std::shared_ptr<platform::Context> context_;
    // This sender's id in the claims, and the lock it holds while it lives
    // (null while it could not be taken: its claims then bind the others
    // for their lease only).
    std::string owner_;
    std::filesystem::path ownerLocks_;
    std::unique_ptr<platform::OwnerLock> ownerLock_;
    // What the device storage asks when it buffers a save.
    std::shared_ptr<Claims> claims_;

    bool running_ = false;
    // Whether a look after a claim that held this sender off is due.
    bool lookDue_ = false;
    // The send the chain waits for.
    std::uint64_t step_ = 0;
    std::uint64_t lastStep_ = 0;
    // The send a call of updateConsentBuffer found unanswered.
    std::uint64_t seenUnanswered_ = 0;
    // The entries this chain has sent, so that none is sent twice by one
    // chain (one whose removal did not show, for instance).
    deviceStorage::ConsentBuffer sent_;
    // Whether this chain has sent anything.
    bool sentAny_ = false;
    // The success callbacks of buffered saves, until their entry is accepted.
    std::vector<std::pair<deviceStorage::BufferedConsent, modules::helpers::Done>> waiting_;

    // Last, so that it ends first.
    modules::helpers::Lifetime lifetime_;
};

}  // namespace vardenix::services::api
