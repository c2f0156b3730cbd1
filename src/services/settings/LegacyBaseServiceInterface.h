#pragma once

#include <optional>
#include <string>

#include "services/settings/LegacyBaseService.h"
#include "services/settings/LegacyHashService.h"
#include "services/settings/LegacyService.h"

namespace vardenix::services::settings {

// What a consent-template reference, a sub-consent reference and a consent
// template have in common: description, templateId and version. Code that
// handles the three alike (the services request list, the template lookup
// of the mapping) takes this view; each record converts to it implicitly.
//
// The view reads the record's own fields and copies nothing, so it must not
// outlive the record it was made from. It only reads: the fields are
// changed through the record itself.
class LegacyBaseServiceInterface {
public:
    LegacyBaseServiceInterface(const LegacyService& service)
        : description_(&service.description), templateId_(&service.templateId), version_(&service.version)
    {
    }
    LegacyBaseServiceInterface(const LegacyBaseService& service)
        : description_(&service.description), templateId_(&service.templateId), version_(&service.version)
    {
    }
    LegacyBaseServiceInterface(const LegacyHashService& service)
        : description_(&service.description), templateId_(&service.templateId), version_(&service.version)
    {
    }

    const std::optional<std::string>& description() const { return *description_; }
    const std::string& templateId() const { return *templateId_; }
    const std::string& version() const { return *version_; }

private:
    const std::optional<std::string>* description_;
    const std::string* templateId_;
    const std::string* version_;
};

}  // namespace vardenix::services::settings
