/*
 * Reads and writes the settings document by handing it to modules::records, where the record
 * declarations decide keys and order.
 */
#include "services/settings/LegacySettings.h"

namespace vardenix::services::settings {

using modules::records::ReadMode;

LegacySettings readLegacySettings(std::string_view json)
{
    return modules::records::fromJson<LegacySettings>(json, ReadMode::Lenient);
}

std::string writeLegacySettings(const LegacySettings& settings)
{
    return modules::records::toJson(settings);
}

}  // namespace vardenix::services::settings
