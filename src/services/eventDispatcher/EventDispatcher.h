#pragma once

#include <string>
#include <vector>

#include "modules/events/EventManager.h"
#include "services/dataFacade/DataTransferObject.h"
#include "services/settings/ExtendedSettings.h"

namespace vardenix::services::eventDispatcher {

// Turns a stored consent decision into the consent event
// (CONSENT_STATUS_EVENT) and hands it to the event manager. It also keeps
// the names of the publisher's data-exchange targets; nothing is emitted
// under them.
//
// Main thread only. The event manager must outlive the dispatcher.
class EventDispatcher {
public:
    explicit EventDispatcher(modules::events::EventManager& eventManager);

    // Takes the names of the data-exchange settings, in order: type 0 (data
    // layer) replaces the data-layer names, type 1 (window event) the
    // window-event names; other types are skipped. A type absent from the
    // list keeps its names.
    void init(const std::vector<settings::DataExchangeSetting>& dataExchangeSettings);

    // Emits the consent event of `record`: its consent type and, per service
    // of the record in order, the service's name and status. The subscribers
    // run before this returns; one that throws does not reach the caller.
    void dispatch(const dataFacade::DataTransferObject& record) const;

    // Empties both name lists.
    void resetInstance();

    const std::vector<std::string>& dataLayerNames() const { return dataLayerNames_; }
    const std::vector<std::string>& windowEventNames() const { return windowEventNames_; }

private:
    modules::events::EventManager& eventManager_;
    std::vector<std::string> dataLayerNames_;
    std::vector<std::string> windowEventNames_;
};

}  // namespace vardenix::services::eventDispatcher
