/*
 * Converts the list of consent templates from JSON and back.
 */
#include "services/settings/LegacyHashService.h"

namespace vardenix::services::settings {

using modules::records::ReadMode;

std::vector<LegacyHashService> readConsentTemplates(std::string_view json)
{
    // Lenient, so a template carrying keys that name no field is still read.
    return modules::records::fromJson<std::vector<LegacyHashService>>(json, ReadMode::Lenient);
}

std::string writeConsentTemplates(const std::vector<LegacyHashService>& templates)
{
    return modules::records::toJson(templates);
}

}  // namespace vardenix::services::settings
