#pragma once

#include <vector>

#include "modules/records/Record.h"
#include "services/settings/ServiceHashArrayObject.h"

namespace vardenix::services::api {

// The body of the consent-template generation: {"request":[...]}, the
// request list in the caller's order.
struct ServicesRequest {
    std::vector<settings::ServiceHashArrayObject> request;
    bool operator==(const ServicesRequest&) const = default;
};
VARDENIX_RECORD(ServicesRequest, (request))

}  // namespace vardenix::services::api
