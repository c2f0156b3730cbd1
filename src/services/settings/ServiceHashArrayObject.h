#pragma once

#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::settings {

// One entry of the services request list: a consent template by id and
// version, in the settings language. The list names the consent-template
// file through its hash and is the body of the template-generation request,
// so its JSON form ({"id":...,"language":...,"version":...}) is fixed.
// All three keys are required.
struct ServiceHashArrayObject {
    std::string id;
    std::string language;
    std::string version;
    bool operator==(const ServiceHashArrayObject&) const = default;
};
VARDENIX_RECORD(ServiceHashArrayObject, (id, language, version))

}  // namespace vardenix::services::settings
