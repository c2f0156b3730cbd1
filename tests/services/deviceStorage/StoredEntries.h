#pragma once

#include "services/dataFacade/ConsentHistory.h"

namespace vardenix::services::deviceStorage::samples {

// An explicit per-service decision of `status` at `timestamp`, as the
// device's history keeps it.
inline dataFacade::ConsentHistory entryAt(double timestamp, bool status)
{
    return dataFacade::ConsentHistory{
        dataFacade::CONSENT_ACTION::UPDATE_SERVICES,      status, dataFacade::CONSENT_TYPE::EXPLICIT, "en", timestamp,
        dataFacade::Versions{"SDK-1.0.0", "1.0", "1.0.0"}};
}

}  // namespace vardenix::services::deviceStorage::samples
