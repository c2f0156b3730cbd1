#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "services/iabtcf/cmpApi/CallResponder.h"

namespace vardenix::platform {
class Context;
}

namespace vardenix::services::iabtcf::core {
class TCModel;
}

namespace vardenix::services::iabtcf::cmpApi {

// The CMP's side of the CMP API: it tells the context's CmpApiModel the CMP
// ids, each new TC string and whether the consent UI shows, and keeps a
// CallResponder of its own. Host code sends its calls to responders it
// makes itself; they share this model.
//
// Main thread only.
class CmpApi {
public:
    // Raises the plain error "Invalid cmpId: <id>" for a cmpId below 2, then
    // "Invalid cmpVersion: <v>" for a negative cmpVersion, before anything is
    // stored; otherwise stores both ids in the model (nothing else).
    CmpApi(std::shared_ptr<platform::Context> context, std::int32_t cmpId, std::int32_t cmpVersion,
           bool isServiceSpecific = false, std::optional<CustomCommands> customCommands = std::nullopt);

    // Publishes a TC string (none: the GDPR does not apply) and whether the
    // UI is visible:
    // - disabled: raises the plain error "CmpApi Disabled"; nothing changes;
    // - cmpStatus LOADED; displayStatus/eventStatus VISIBLE/CMP_UI_SHOWN when
    //   the UI shows, else HIDDEN/USER_ACTION_COMPLETE when a TC model was
    //   there before, DISABLED/TC_LOADED when none was;
    // - gdprApplies; the TC model decoded from the string (a new model with
    //   the CMP ids for an empty one) with this API's service-specific flag,
    //   and the string; without a string, no TC model and the old string;
    // - the calls waiting in this API's responder are replayed;
    // - when the TC data that listeners receive has changed (gdprApplies,
    //   the string, the statuses, the model), every listener is answered
    //   with it, as EventListenerQueue::exec does.
    // A string that does not decode raises the decoder's error after the
    // statuses and gdprApplies are set; the TC model and string stay as they
    // were, and nothing is replayed or answered.
    // `gdprApplies` says whether the GDPR applies; without it, whether a
    // string is given.
    void update(const std::optional<std::string>& encodedTCString, bool uiVisible = false,
                std::optional<bool> gdprApplies = std::nullopt);
    // The same for a string whose decoded model the caller has already:
    // `decoded` must be what TCString::decode of the string gives (as
    // TCString::encodeAll answers it); it becomes the CMP API's own model,
    // which the caller does not change afterwards. Without one, the string
    // is decoded as above.
    void update(const std::string& encodedTCString, std::shared_ptr<core::TCModel> decoded, bool uiVisible,
                std::optional<bool> gdprApplies);

    // The CMP API answers nothing more (cmpStatus ERROR) until
    // CmpApiModel::reset.
    void disable();

private:
    // `update` with the step that makes the model of a non-empty string.
    template <class Decode>
    void publish(const std::optional<std::string>& encodedTCString, bool uiVisible, std::optional<bool> gdprApplies,
                 Decode&& decode);

    std::shared_ptr<platform::Context> context_;
    bool isServiceSpecific_;
    CallResponder callResponder_;
};

}  // namespace vardenix::services::iabtcf::cmpApi
