/*
 * Assembles service records from named parameters and carries lists of services to and from JSON.
 * Both make functions take their parameters by value, copy the description once for its twin field
 * and move everything else into the record. The JSON functions hand the work to the records
 * module, which goes by the field lists declared with the record types.
 */
#include "services/settings/Service.h"

#include <utility>

namespace vardenix::services::settings {

BaseService BaseService::make(Params params)
{
    // The copy must be taken before the record is built: the initialiser list below runs left to
    // right and moves params.description out before it reaches the twin. With the description
    // "Analytics", both fields end up as "Analytics".
    std::string baseServiceDescription = params.description;
    // Filled by position in declaration order, so a field added to the struct needs its place here
    // and in Params.
    return BaseService{std::move(params.dataCollected),
                       std::move(params.dataDistribution),
                       std::move(params.dataPurposes),
                       std::move(params.dataRecipients),
                       std::move(params.description),
                       std::move(baseServiceDescription),
                       std::move(params.id),
                       std::move(params.language),
                       std::move(params.legalBasis),
                       std::move(params.name),
                       std::move(params.processingCompany),
                       std::move(params.retentionPeriodDescription),
                       std::move(params.technologiesUsed),
                       std::move(params.urls),
                       std::move(params.version)};
}

Service Service::make(Params params)
{
    // Same order as in BaseService::make: copy first, because the original is moved away below.
    std::string serviceDescription = params.description;
    return Service{std::move(params.dataCollected),
                   std::move(params.dataDistribution),
                   std::move(params.dataPurposes),
                   std::move(params.dataRecipients),
                   std::move(params.description),
                   std::move(serviceDescription),
                   std::move(params.id),
                   std::move(params.language),
                   std::move(params.legalBasis),
                   std::move(params.name),
                   std::move(params.processingCompany),
                   std::move(params.retentionPeriodDescription),
                   std::move(params.technologiesUsed),
                   std::move(params.urls),
                   std::move(params.version),
                   std::move(params.categorySlug),
                   std::move(params.consent),
                   params.isEssential,
                   params.isHidden,
                   std::move(params.processorId),
                   std::move(params.subServices)};
}

std::string writeServicesJson(const std::vector<Service>& services)
{
    return modules::records::toJson(services);
}

// A service without serviceDescription is rejected rather than completed from description, since
// the twin is a required key. Errors are not caught here, so a failed read gives the caller an
// exception and no partial list.
std::vector<Service> readServicesJson(std::string_view json, modules::records::ReadMode mode)
{
    return modules::records::fromJson<std::vector<Service>>(json, mode);
}

}  // namespace vardenix::services::settings
