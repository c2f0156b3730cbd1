#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "services/iabtcf/cmpApi/EventListenerQueue.h"
#include "services/iabtcf/cmpApi/Status.h"

namespace vardenix::platform {
class Context;
}
namespace vardenix::services::iabtcf::core {
class GVL;
class TCModel;
}  // namespace vardenix::services::iabtcf::core

namespace vardenix::services::iabtcf::cmpApi {

// The state that every CMP API object of a context shares: statuses, the
// disabled flag, the CMP ids, whether the GDPR applies, the TC model and its
// string, and the event listeners. One per context (the context's
// once-per-process state), made with the start values below on first use; it
// outlives the CmpApi objects, so a new CmpApi finds what earlier ones left.
//
// Every field but the two constants and the queue may be written by host
// code. Main thread only.
class CmpApiModel {
public:
    static constexpr const char* apiVersion = "2";
    static constexpr std::int32_t tcfPolicyVersion = 2;

    // The model of `context`.
    static CmpApiModel& of(platform::Context& context);
    // Returns the model of `context` to its start values: no ids, statuses,
    // TC model or string; LOADING, not disabled, HIDDEN; no listeners, and
    // listener ids restart at 0.
    static void reset(platform::Context& context);
    void reset();

    EventListenerQueue eventQueue;
    CmpStatus cmpStatus = CmpStatus::LOADING;
    bool disabled = false;
    DisplayStatus displayStatus = DisplayStatus::HIDDEN;
    std::optional<std::int32_t> cmpId;
    std::optional<std::int32_t> cmpVersion;
    std::optional<EventStatus> eventStatus;
    std::optional<bool> gdprApplies;
    // None until an update with a TC string. Shared, so that host code may
    // attach a vendor list to the model the CMP API answers from.
    std::shared_ptr<core::TCModel> tcModel;
    std::optional<std::string> tcString;
    // The vendor list the CMP's own service loaded, which getVendorList
    // without a version answers from when the TC model carries none. Held
    // weakly: a list holds its context, and the context holds this model.
    std::weak_ptr<core::GVL> vendorList;
};

}  // namespace vardenix::services::iabtcf::cmpApi
