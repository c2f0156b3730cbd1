#pragma once

// The TCF consent screen's answer: the user's choices on purposes, special
// features and vendors. The host may build one itself. An absent list means
// "no choice on that kind"; an empty list is a choice on none of them.

#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

#include "modules/records/Record.h"

namespace vardenix::services::tcf::interfaces {

// What the three decision items share: an id and a consent flag, both
// readable and writable. A concept rather than a base class, so that the
// items stay plain aggregates ({id, consent, legitimateInterestConsent}).
template <class T>
concept BaseTCFUserDecision = requires(T item)
{
    {
        item.id
        } -> std::convertible_to<std::int32_t>;
    {
        item.consent
        } -> std::convertible_to<bool>;
    item.id = std::int32_t{};
    item.consent = bool{};
};

struct TCFUserDecisionOnPurpose {
    std::int32_t id = 0;
    bool consent = false;
    bool legitimateInterestConsent = false;
    bool operator==(const TCFUserDecisionOnPurpose&) const = default;
};
VARDENIX_RECORD(TCFUserDecisionOnPurpose, (id, consent, legitimateInterestConsent))

struct TCFUserDecisionOnSpecialFeature {
    std::int32_t id = 0;
    bool consent = false;
    bool operator==(const TCFUserDecisionOnSpecialFeature&) const = default;
};
VARDENIX_RECORD(TCFUserDecisionOnSpecialFeature, (id, consent))

struct TCFUserDecisionOnVendor {
    std::int32_t id = 0;
    bool consent = false;
    bool legitimateInterestConsent = false;
    bool operator==(const TCFUserDecisionOnVendor&) const = default;
};
VARDENIX_RECORD(TCFUserDecisionOnVendor, (id, consent, legitimateInterestConsent))

struct TCFUserDecisions {
    std::optional<std::vector<TCFUserDecisionOnPurpose>> purposes;
    std::optional<std::vector<TCFUserDecisionOnSpecialFeature>> specialFeatures;
    std::optional<std::vector<TCFUserDecisionOnVendor>> vendors;
    bool operator==(const TCFUserDecisions&) const = default;
};
VARDENIX_RECORD(TCFUserDecisions, (purposes, specialFeatures, vendors))

static_assert(BaseTCFUserDecision<TCFUserDecisionOnPurpose>);
static_assert(BaseTCFUserDecision<TCFUserDecisionOnSpecialFeature>);
static_assert(BaseTCFUserDecision<TCFUserDecisionOnVendor>);

}  // namespace vardenix::services::tcf::interfaces
