#pragma once

// The records of an event the SDK emits to the host: its name, the kind of
// decision behind it and the resulting consent of each service.

#include <optional>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "services/dataFacade/ConsentEnums.h"

namespace vardenix::modules::events {

// One service's consent after a decision.
struct ConsentStatusObject {
    // The service's display name, not its id.
    std::string name;
    // True when consent is given; always set in events the SDK emits.
    std::optional<bool> status;
    bool operator==(const ConsentStatusObject&) const = default;
};
VARDENIX_RECORD(ConsentStatusObject, (name, status))

struct Event {
    std::string name;
    // The decision's consent type; always set in events the SDK emits.
    std::optional<services::dataFacade::CONSENT_TYPE> type;
    // One entry per service of the decision, in the decision's order.
    std::vector<ConsentStatusObject> services;
    bool operator==(const Event&) const = default;
};
VARDENIX_RECORD(Event, (name, type, services))

}  // namespace vardenix::modules::events
