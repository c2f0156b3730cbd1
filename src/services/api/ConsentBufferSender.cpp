#include "services/api/ConsentBufferSender.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "modules/helpers/Answer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/OwnerLock.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/RepeatingTimer.h"
#include "services/deviceStorage/DeviceStorage.h"

namespace vardenix::services::api {

namespace {

using deviceStorage::BufferedConsent;
using deviceStorage::ConsentBuffer;
using deviceStorage::ConsentClaimAnswer;
using deviceStorage::ConsentClaimRequest;
using modules::helpers::reasonOf;

// An id no other sender uses: from the context's random source; without
// one, from this object's address and the time, which two processes are
// most unlikely to share.
std::string makeOwner(const platform::Context& context, const void* self)
{
    if (context.random) {
        try {
            return context.random->uuidV4();
        } catch (const std::exception&) {
        }
    }
    return "sender-" + std::to_string(reinterpret_cast<std::uintptr_t>(self)) + "-" +
           std::to_string(context.clock().nowMs());
}

}  // namespace

class ConsentBufferSender::Claims final : public deviceStorage::SendClaims {
public:
    explicit Claims(ConsentBufferSender& sender) : sender_(sender) {}
    std::optional<ConsentClaimRequest> claimForNewSave() override { return sender_.claimForNewSave(); }
    void claimed(const ConsentClaimAnswer& answer) override { sender_.sendClaimed(answer); }

private:
    ConsentBufferSender& sender_;
};

ConsentBufferSender::ConsentBufferSender(ConsentPoster post, deviceStorage::DeviceStorage& storage,
                                         platform::RepeatingTimer& retryTimer,
                                         std::shared_ptr<platform::Context> context)
    : post_(std::move(post)), storage_(storage), retryTimer_(retryTimer), context_(std::move(context))
{
    if (!context_) throw std::invalid_argument("ConsentBufferSender needs a context");
    owner_ = makeOwner(*context_, this);
    ownerLocks_ = context_->storeFolder() / OWNER_LOCKS_FOLDER;
    claims_ = std::make_shared<Claims>(*this);
    storage_.setSendClaims(claims_);
}

ConsentBufferSender::~ConsentBufferSender()
{
    claims_.reset();
    if (!running_) return;
    // The send in flight still leaves the buffer when the backend takes it;
    // the claim goes now, so that the next sender (the next run of the host,
    // above all) need not wait for the lease.
    try {
        ConsentClaimRequest request = claimRequest();
        request.claimNext = false;
        static_cast<void>(storage_.claimNextConsent(request));
    } catch (...) {
        // The lease ends it.
    }
}

void ConsentBufferSender::updateConsentBuffer()
{
    try {
        if (running_) {
            if (seenUnanswered_ != step_) {
                seenUnanswered_ = step_;
                return;
            }
            running_ = false;
        }
        if (storage_.getConsentBuffer().empty()) return;
        startChain();
    } catch (...) {
        endChain(reasonOf(std::current_exception()));
    }
}

void ConsentBufferSender::send(const BufferedConsent& entry, modules::helpers::Done onAccepted)
{
    try {
        if (onAccepted) waiting_.emplace_back(entry, std::move(onAccepted));
        if (running_) return;
        startChain();
    } catch (...) {
        endChain(reasonOf(std::current_exception()));
    }
}

std::optional<ConsentClaimRequest> ConsentBufferSender::claimForNewSave()
{
    if (running_) return std::nullopt;
    return claimRequest();
}

void ConsentBufferSender::sendClaimed(const ConsentClaimAnswer& claimed)
{
    try {
        if (running_) return;
        running_ = true;
        sent_.clear();
        sentAny_ = false;
        sendClaimedNext(claimed);
    } catch (...) {
        endChain(reasonOf(std::current_exception()));
    }
}

void ConsentBufferSender::startChain()
{
    running_ = true;
    sent_.clear();
    sentAny_ = false;
    sendNext();
}

ConsentClaimRequest ConsentBufferSender::claimRequest()
{
    ConsentClaimRequest request;
    request.owner = owner_;
    // Read by the write itself: a step that waited for the store judges the
    // claims made meanwhile at the time it decides.
    request.wallMs = [context = std::weak_ptr<platform::Context>(context_)] {
        if (const auto held = context.lock()) return held->clock().wallMs();
        // A step made after the SDK is gone only releases.
        return platform::systemClock()->wallMs();
    };
    request.leaseMs = LEASE_MS;
    if (!ownerLock_) ownerLock_ = platform::OwnerLock::hold(ownerLocks_, owner_);
    request.ownerLocked = ownerLock_ != nullptr;
    request.ownerGone = [folder = ownerLocks_](const std::string& owner) {
        return platform::OwnerLock::probe(folder, owner) == platform::OwnerLock::Holder::Gone;
    };
    return request;
}

void ConsentBufferSender::sendNext(std::optional<std::pair<double, BufferedConsent>> done,
                                   AcceptedConsentIds doneConsentIds, bool doneRefused)
{
    ConsentClaimRequest request = claimRequest();
    request.done = std::move(done);
    request.doneConsentIds = std::move(doneConsentIds);
    request.doneRefused = doneRefused;
    request.skip = sent_;
    sendClaimedNext(storage_.claimNextConsent(request));
}

void ConsentBufferSender::sendClaimedNext(const ConsentClaimAnswer& claimed)
{
    if (claimed.outcome != ConsentClaimAnswer::Outcome::Claimed) {
        running_ = false;
        sent_.clear();
        if (claimed.outcome == ConsentClaimAnswer::Outcome::HeldElsewhere) {
            // The claimant sends; this sender looks again soon, in case it
            // has died, and the ticks after that.
            retryTimer_.start();
            if (!lookDue_) {
                lookDue_ = true;
                context_->queue().postAfter(HELD_LOOK_MS, lifetime_.guard([this] {
                    lookDue_ = false;
                    updateConsentBuffer();
                }));
            }
        } else if (sentAny_ && claimed.bufferEmpty) {
            retryTimer_.stop();
        }
        return;
    }

    const double key = claimed.key;
    const BufferedConsent entry = claimed.entry;
    sent_.emplace_back(key, entry);
    sentAny_ = true;
    step_ = ++lastStep_;
    const std::uint64_t step = step_;
    const auto watch = lifetime_.watch();
    // The removal does not depend on the sender: a record the backend took
    // leaves the device also when the SDK is gone by then, so that the next
    // run does not send it again. The store handle is copied for that.
    auto accepted = [this, watch, storage = storage_, request = claimRequest(), key, entry,
                     step](const AcceptedConsentIds& consentIds) mutable {
        std::vector<modules::helpers::Done> callbacks;
        try {
            if (!watch.alive()) {
                request.done = std::pair{key, entry};
                request.doneConsentIds = consentIds;
                request.claimNext = false;
                static_cast<void>(storage.claimNextConsent(request));
                return;
            }
            callbacks = takeWaiting(entry);
            afterAccepted(step, key, entry, consentIds);
        } catch (...) {
            if (watch.alive()) endChain(reasonOf(std::current_exception()));
        }
        // Last, as a host's code may throw or destroy the SDK; a throw goes
        // on to the main queue's task boundary.
        for (const auto& callback : callbacks) callback();
    };
    auto failed = [this, key, entry, step](const SaveFailure& failure) {
        try {
            afterFailed(step, key, entry, failure);
        } catch (...) {
            endChain(reasonOf(std::current_exception()));
        }
    };
    post_(entry, std::move(accepted), lifetime_.guard(std::move(failed)));
}

void ConsentBufferSender::afterAccepted(std::uint64_t step, double key, const BufferedConsent& entry,
                                        const AcceptedConsentIds& consentIds)
{
    if (running_ && step_ == step) {
        sendNext(std::pair{key, entry}, consentIds);
        return;
    }
    finishOutOfChain(key, entry, consentIds);
}

void ConsentBufferSender::finishOutOfChain(double key, const BufferedConsent& entry,
                                           const AcceptedConsentIds& consentIds, bool refused)
{
    if (!running_) {
        // A send of a chain that is over: the record leaves the buffer, and
        // whatever that step buffered again is sent in a new chain.
        running_ = true;
        sent_.clear();
        sentAny_ = false;
        sendNext(std::pair{key, entry}, consentIds, refused);
        return;
    }
    // The running chain keeps its claim and sends what is buffered in turn.
    ConsentClaimRequest request = claimRequest();
    request.done = std::pair{key, entry};
    request.doneConsentIds = consentIds;
    request.doneRefused = refused;
    request.claimNext = false;
    request.owner.clear();
    static_cast<void>(storage_.claimNextConsent(request));
}

void ConsentBufferSender::afterFailed(std::uint64_t step, double key, const BufferedConsent& entry,
                                      const SaveFailure& failure)
{
    // Its save failed: the callbacks waiting for it are not called.
    static_cast<void>(takeWaiting(entry));
    const bool current = running_ && step_ == step;
    if (failure.refusedForGood()) {
        platform::Console::line("Vardenix: the backend refused a buffered consent decision for good (status " +
                                std::to_string(failure.status) + "); it is dropped from the consent buffer");
        if (current) {
            sendNext(std::pair{key, entry}, {}, true);
        } else {
            finishOutOfChain(key, entry, {}, true);
        }
        return;
    }
    retryTimer_.start();
    if (current) {
        running_ = false;
        sent_.clear();
        // The claim goes, so that another sender may try before the lease ends.
        ConsentClaimRequest request = claimRequest();
        request.claimNext = false;
        static_cast<void>(storage_.claimNextConsent(request));
    }
}

std::vector<modules::helpers::Done> ConsentBufferSender::takeWaiting(const BufferedConsent& entry)
{
    const auto matched = std::stable_partition(waiting_.begin(), waiting_.end(),
                                               [&](const auto& waiter) { return !(waiter.first == entry); });
    std::vector<modules::helpers::Done> taken;
    for (auto it = matched; it != waiting_.end(); ++it) taken.push_back(std::move(it->second));
    waiting_.erase(matched, waiting_.end());
    return taken;
}

void ConsentBufferSender::endChain(const std::string& reason)
{
    running_ = false;
    sent_.clear();
    platform::Console::line("Vardenix: sending the buffered consents stopped: " + reason);
    // What is left is tried again at the next tick.
    retryTimer_.start();
}

}  // namespace vardenix::services::api
