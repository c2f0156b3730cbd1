/*
 * Publishes the CMP's state into the context's shared CmpApiModel and lets waiting callers and
 * listeners know. Both update forms go through publish and differ only in how a non-empty string
 * becomes a model. publish sets the statuses, then the model and string, then replays queued
 * calls, and last runs the event queue if something visible to listeners changed. After disable,
 * publish raises an error.
 */
#include "services/iabtcf/cmpApi/CmpApi.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/TCString.h"

namespace vardenix::services::iabtcf::cmpApi {

namespace {

// Runs in the initialiser list, before the constructor body dereferences the context.
const std::shared_ptr<platform::Context>& checked(const std::shared_ptr<platform::Context>& context)
{
    if (!context) throw std::invalid_argument("a CmpApi needs a context");
    return context;
}

// What a listener's TCData is made of, besides the model's content, which
// follows the string.
struct Snapshot {
    CmpStatus cmpStatus;
    std::optional<EventStatus> eventStatus;
    // An optional without a value differs from one holding false, so going from unknown to false
    // counts as a change.
    std::optional<bool> gdprApplies;
    std::optional<std::string> tcString;
    bool hasModel;
    bool isServiceSpecific;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshotOf(const CmpApiModel& model)
{
    return Snapshot{model.cmpStatus, model.eventStatus,        model.gdprApplies,
                    model.tcString,  model.tcModel != nullptr, model.tcModel && model.tcModel->getIsServiceSpecific()};
}

}  // namespace

CmpApi::CmpApi(std::shared_ptr<platform::Context> context, std::int32_t cmpId, std::int32_t cmpVersion,
               bool isServiceSpecific, std::optional<CustomCommands> customCommands)
    : context_(checked(context)),
      isServiceSpecific_(isServiceSpecific),
      callResponder_(context_, std::move(customCommands))
{
    // Both numbers are checked before the shared model is touched, so a refused construction
    // leaves it as it was. The lowest values accepted are 2 for the id and 0 for the version.
    if (cmpId < 2) throw std::runtime_error("Invalid cmpId: " + std::to_string(cmpId));
    if (cmpVersion < 0) throw std::runtime_error("Invalid cmpVersion: " + std::to_string(cmpVersion));
    CmpApiModel& model = CmpApiModel::of(*context_);
    model.cmpId = cmpId;
    model.cmpVersion = cmpVersion;
}

template <class Decode>
void CmpApi::publish(const std::optional<std::string>& encodedTCString, bool uiVisible, std::optional<bool> gdprApplies,
                     Decode&& decode)
{
    CmpApiModel& model = CmpApiModel::of(*context_);
    if (model.disabled) throw std::runtime_error("CmpApi Disabled");
    // Must be taken before the first assignment below, or the comparison at the end would miss
    // changes.
    const Snapshot before = snapshotOf(model);

    model.cmpStatus = CmpStatus::LOADED;
    if (uiVisible) {
        model.displayStatus = DisplayStatus::VISIBLE;
        // A visible UI takes precedence, whether or not a model exists.
        model.eventStatus = EventStatus::CMP_UI_SHOWN;
    } else if (model.tcModel) {
        // This is still the model of the previous publish, as the new one is set further down.
        // With the UI hidden, a first string gives TC_LOADED and the next one
        // USER_ACTION_COMPLETE; moving this below the assignment would lose the difference.
        model.displayStatus = DisplayStatus::HIDDEN;
        model.eventStatus = EventStatus::USER_ACTION_COMPLETE;
    } else {
        model.displayStatus = DisplayStatus::DISABLED;
        model.eventStatus = EventStatus::TC_LOADED;
    }
    // Without an explicit answer, GDPR applies when a string is given, even an empty one.
    model.gdprApplies = gdprApplies.value_or(encodedTCString.has_value());

    if (encodedTCString) {
        std::shared_ptr<core::TCModel> tcModel;
        // An empty string has nothing to decode: it stands for a new model that carries this CMP's
        // id and version.
        if (encodedTCString->empty()) {
            tcModel = std::make_shared<core::TCModel>(*context_);
            if (model.cmpId) tcModel->setCmpId(core::model::StringOrNumber::Int(*model.cmpId));
            if (model.cmpVersion) tcModel->setCmpVersion(core::model::StringOrNumber::Int(*model.cmpVersion));
        } else {
            tcModel = decode(*encodedTCString);
        }
        // Set on decoded models too, so the constructor's choice overrides what the string says.
        tcModel->setIsServiceSpecific(isServiceSpecific_);
        model.tcModel = std::move(tcModel);
        model.tcString = *encodedTCString;
    } else {
        model.tcModel.reset();
    }

    // Comes after the model is in place, so that calls waiting for one are answered now, and
    // before the listeners run. An error from a replayed call leaves here and the listeners are
    // not run.
    callResponder_.purgeQueuedCalls();
    // Publishing the same state twice does not notify the listeners again.
    if (!(snapshotOf(model) == before)) model.eventQueue.exec(context_);
}

void CmpApi::update(const std::optional<std::string>& encodedTCString, bool uiVisible, std::optional<bool> gdprApplies)
{
    publish(encodedTCString, uiVisible, gdprApplies, [&](const std::string& text) {
        return std::make_shared<core::TCModel>(core::TCString::decode(text, *context_));
    });
}

void CmpApi::update(const std::string& encodedTCString, std::shared_ptr<core::TCModel> decoded, bool uiVisible,
                    std::optional<bool> gdprApplies)
{
    publish(encodedTCString, uiVisible, gdprApplies, [&](const std::string& text) {
        // Moving out of the captured pointer is fine because publish calls this at most once. For
        // an empty string it is not called, and the given model goes unused.
        return decoded ? std::move(decoded) : std::make_shared<core::TCModel>(core::TCString::decode(text, *context_));
    });
}

void CmpApi::disable()
{
    // The model belongs to the context, so this also silences other responders that share the
    // context.
    CmpApiModel& model = CmpApiModel::of(*context_);
    model.disabled = true;
    model.cmpStatus = CmpStatus::ERROR;
}

}  // namespace vardenix::services::iabtcf::cmpApi
