#include "services/settings/Service.h"

#include <utility>

namespace vardenix::services::settings {

BaseService BaseService::make(std::vector<std::string> dataCollected, DataDistribution dataDistribution,
                              std::vector<std::string> dataPurposes, std::vector<std::string> dataRecipients,
                              std::string description, std::string id, Language language,
                              std::vector<std::string> legalBasis, std::string name,
                              ProcessingCompany processingCompany, std::string retentionPeriodDescription,
                              std::vector<std::string> technologiesUsed, URLs urls, std::string version)
{
    std::string baseServiceDescription = description;
    return BaseService{std::move(dataCollected),
                       std::move(dataDistribution),
                       std::move(dataPurposes),
                       std::move(dataRecipients),
                       std::move(description),
                       std::move(baseServiceDescription),
                       std::move(id),
                       std::move(language),
                       std::move(legalBasis),
                       std::move(name),
                       std::move(processingCompany),
                       std::move(retentionPeriodDescription),
                       std::move(technologiesUsed),
                       std::move(urls),
                       std::move(version)};
}

Service Service::make(std::vector<std::string> dataCollected, DataDistribution dataDistribution,
                      std::vector<std::string> dataPurposes, std::vector<std::string> dataRecipients,
                      std::string description, std::string id, Language language, std::vector<std::string> legalBasis,
                      std::string name, ProcessingCompany processingCompany, std::string retentionPeriodDescription,
                      std::vector<std::string> technologiesUsed, URLs urls, std::string version,
                      std::string categorySlug, Consent consent, bool isEssential, bool isHidden,
                      std::string processorId, std::vector<BaseService> subServices)
{
    std::string serviceDescription = description;
    return Service{std::move(dataCollected),
                   std::move(dataDistribution),
                   std::move(dataPurposes),
                   std::move(dataRecipients),
                   std::move(description),
                   std::move(serviceDescription),
                   std::move(id),
                   std::move(language),
                   std::move(legalBasis),
                   std::move(name),
                   std::move(processingCompany),
                   std::move(retentionPeriodDescription),
                   std::move(technologiesUsed),
                   std::move(urls),
                   std::move(version),
                   std::move(categorySlug),
                   std::move(consent),
                   isEssential,
                   isHidden,
                   std::move(processorId),
                   std::move(subServices)};
}

std::string writeServicesJson(const std::vector<Service>& services)
{
    return modules::records::toJson(services);
}

std::vector<Service> readServicesJson(std::string_view json, modules::records::ReadMode mode)
{
    return modules::records::fromJson<std::vector<Service>>(json, mode);
}

}  // namespace vardenix::services::settings
