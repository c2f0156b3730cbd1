#pragma once

#include "modules/records/Record.h"
#include "services/settings/Category.h"
#include "services/settings/Service.h"

namespace vardenix::containers {

// One row of the vendors table's non-IAB section: a service beside the
// category it is listed under (a service listed under two categories gives
// two rows). A record: equality of both fields, hash = hash(service) * 31 +
// hash(category), text form "ServiceCategory(service=..., category=...)".
struct ServiceCategory {
    services::settings::Service service;
    services::settings::Category category;
    bool operator==(const ServiceCategory&) const = default;
};
VARDENIX_RECORD(ServiceCategory, (service, category))

}  // namespace vardenix::containers
