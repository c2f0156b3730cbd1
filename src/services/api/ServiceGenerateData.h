#pragma once

#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::api {

// The answer of the consent-template generation.
struct ServiceGenerateData {
    // Name, without extension, of the consent-template file that now exists.
    std::string fileName;
    bool operator==(const ServiceGenerateData&) const = default;
};
VARDENIX_RECORD(ServiceGenerateData, (fileName))

}  // namespace vardenix::services::api
