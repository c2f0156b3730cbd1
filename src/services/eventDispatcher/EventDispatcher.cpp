/*
 * Turns a decision record into an event for the event manager, within the caller's own call. The
 * name lists that init fills are state of their own: dispatch does not read them, so it works
 * before init and after resetInstance.
 */
#include "services/eventDispatcher/EventDispatcher.h"

#include "services/eventDispatcher/Constants.h"
#include "services/settings/SettingsEnums.h"

namespace vardenix::services::eventDispatcher {

namespace {

// Settings carry their type as a plain number, so the enumerators are converted for the comparison
// and unknown numbers simply match nothing.
constexpr int ordinal(settings::DATA_EXCHANGE_TYPE type)
{
    return static_cast<int>(type);
}

}  // namespace

EventDispatcher::EventDispatcher(modules::events::EventManager& eventManager) : eventManager_(eventManager) {}

void EventDispatcher::init(const std::vector<settings::DataExchangeSetting>& dataExchangeSettings)
{
    for (const settings::DataExchangeSetting& setting : dataExchangeSettings) {
        if (setting.type == ordinal(settings::DATA_EXCHANGE_TYPE::DATA_LAYER)) {
            // Replaces rather than appends: of two settings of one type in the list, the later
            // one's names stand.
            dataLayerNames_ = setting.names;
        } else if (setting.type == ordinal(settings::DATA_EXCHANGE_TYPE::WINDOW_EVENT)) {
            windowEventNames_ = setting.names;
        }
    }
}

void EventDispatcher::dispatch(const dataFacade::DataTransferObject& record) const
{
    modules::events::Event event;
    event.name = CONSENT_STATUS_EVENT;
    event.type = record.consent.type;
    event.services.reserve(record.services.size());
    for (const dataFacade::DataTransferObjectService& service : record.services) {
        event.services.push_back(modules::events::ConsentStatusObject{service.name, service.status});
    }
    eventManager_.notify(event);
}

void EventDispatcher::resetInstance()
{
    dataLayerNames_.clear();
    windowEventNames_.clear();
}

}  // namespace vardenix::services::eventDispatcher
