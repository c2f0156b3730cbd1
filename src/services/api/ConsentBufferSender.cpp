#include "services/api/ConsentBufferSender.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "modules/helpers/Answer.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/RepeatingTimer.h"
#include "services/deviceStorage/DeviceStorage.h"

namespace vardenix::services::api {

namespace {

using deviceStorage::BufferedConsent;
using deviceStorage::ConsentBuffer;
using modules::helpers::reasonOf;

// Removes from the stored buffer the entry that was sent, and only that one,
// from the buffer as the store holds it: entries buffered while it was in
// flight stay (by this process or another), and an entry removed meanwhile
// stays removed. A removal the device store could not write is still read
// back from memory, and made by the store's next write.
void removeSentConsent(deviceStorage::DeviceStorage& storage, double key, const BufferedConsent& sent)
{
    static_cast<void>(storage.removeBufferedConsent(key, sent));
}

}  // namespace

ConsentBufferSender::ConsentBufferSender(ConsentPoster post, deviceStorage::DeviceStorage& storage,
                                         platform::RepeatingTimer& retryTimer)
    : post_(std::move(post)), storage_(storage), retryTimer_(retryTimer)
{
}

ConsentBufferSender::~ConsentBufferSender() = default;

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

void ConsentBufferSender::startChain()
{
    running_ = true;
    sent_.clear();
    sentAny_ = false;
    sendNext();
}

void ConsentBufferSender::sendNext()
{
    const ConsentBuffer buffer = storage_.fetchConsentBuffer();
    const auto next = std::find_if(buffer.begin(), buffer.end(), [&](const auto& entry) {
        return std::find(sent_.begin(), sent_.end(), entry) == sent_.end();
    });
    if (next == buffer.end()) {
        running_ = false;
        sent_.clear();
        if (sentAny_ && buffer.empty()) retryTimer_.stop();
        return;
    }

    const double key = next->first;
    const BufferedConsent entry = next->second;
    sent_.push_back(*next);
    sentAny_ = true;
    step_ = ++lastStep_;
    const std::uint64_t step = step_;
    const auto watch = lifetime_.watch();
    // The removal does not depend on the sender: a record the backend took
    // leaves the device also when the SDK is gone by then, so that the next
    // run does not send it again. The store handle is copied for that.
    auto accepted = [this, watch, storage = storage_, key, entry, step]() mutable {
        std::vector<modules::helpers::Done> callbacks;
        try {
            removeSentConsent(storage, key, entry);
            if (!watch.alive()) return;
            callbacks = takeWaiting(entry);
            afterAccepted(step);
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

void ConsentBufferSender::afterAccepted(std::uint64_t step)
{
    if (!running_ || step_ != step) return;
    sendNext();
}

void ConsentBufferSender::afterFailed(std::uint64_t step, double key, const BufferedConsent& entry,
                                      const SaveFailure& failure)
{
    // Its save failed: the callbacks waiting for it are not called.
    static_cast<void>(takeWaiting(entry));
    if (failure.refusedForGood()) {
        removeSentConsent(storage_, key, entry);
        platform::Console::line("Vardenix: the backend refused a buffered consent decision for good (status " +
                                std::to_string(failure.status) + "); it is dropped from the consent buffer");
        if (running_ && step_ == step) sendNext();
        return;
    }
    retryTimer_.start();
    if (running_ && step_ == step) {
        running_ = false;
        sent_.clear();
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
