#pragma once

// A publisher's data-processing services as the settings model holds them:
// each listed consent template becomes a Service with the user's consent and
// its history; the template's sub-consents become BaseService records inside
// it. No field of these records may be null.
//
// JSON: every key is required except "retentionPeriodDescription", which
// takes "" when absent.
//
// Twin texts, which the system always sets to one value (only the host can
// set them apart); each is still a field of its own in equality, hash, text
// form and JSON:
//   Service.serviceDescription         = Service.description
//   BaseService.baseServiceDescription = BaseService.description
// Service::make and BaseService::make take the description once and fill
// both; the system builds and rebuilds services only through them.

#include <string>
#include <string_view>
#include <vector>

#include "modules/records/Record.h"
#include "services/dataFacade/ConsentHistory.h"
#include "services/settings/Language.h"

namespace vardenix::services::settings {

// Where a service's data is processed and whether it leaves for third countries.
struct DataDistribution {
    std::string processingLocation;
    std::string thirdPartyCountries;
    bool operator==(const DataDistribution&) const = default;
};
VARDENIX_RECORD(DataDistribution, (processingLocation, thirdPartyCountries))

// A service's links.
struct URLs {
    std::string cookiePolicy;
    std::string dataProcessingAgreement;
    std::string optOut;
    std::string privacyPolicy;
    bool operator==(const URLs&) const = default;
};
VARDENIX_RECORD(URLs, (cookiePolicy, dataProcessingAgreement, optOut, privacyPolicy))

// The company that processes a service's data.
struct ProcessingCompany {
    std::string address;
    std::string dataProtectionOfficer;
    std::string name;
    bool operator==(const ProcessingCompany&) const = default;
};
VARDENIX_RECORD(ProcessingCompany, (address, dataProtectionOfficer, name))

// The user's consent for one service: the decisions recorded for it, oldest
// first, and whether consent is given now. Not dataFacade::Consent.
struct Consent {
    std::vector<dataFacade::ConsentHistory> history;
    bool status = false;
    bool operator==(const Consent&) const = default;
};
VARDENIX_RECORD(Consent, (history, status))

// One sub-consent of a service: the template facts a Service has, without
// the consent state.
struct BaseService {
    std::vector<std::string> dataCollected;
    DataDistribution dataDistribution;
    std::vector<std::string> dataPurposes;
    std::vector<std::string> dataRecipients;
    std::string description;
    // Twin of `description`.
    std::string baseServiceDescription;
    // The sub-consent's template id.
    std::string id;
    Language language;
    std::vector<std::string> legalBasis;
    std::string name;
    ProcessingCompany processingCompany;
    std::string retentionPeriodDescription;
    std::vector<std::string> technologiesUsed;
    URLs urls;
    // The sub-consent's template version.
    std::string version;
    bool operator==(const BaseService&) const = default;

    // Every field but `baseServiceDescription`, in the record's order, for
    // designated initialisers: BaseService::make({.id = ..., .name = ...}).
    // A field left out is empty.
    struct Params {
        std::vector<std::string> dataCollected{};
        DataDistribution dataDistribution{};
        std::vector<std::string> dataPurposes{};
        std::vector<std::string> dataRecipients{};
        std::string description{};
        std::string id{};
        Language language{};
        std::vector<std::string> legalBasis{};
        std::string name{};
        ProcessingCompany processingCompany{};
        std::string retentionPeriodDescription{};
        std::vector<std::string> technologiesUsed{};
        URLs urls{};
        std::string version{};
    };

    // The record of `params`; `baseServiceDescription` takes `description`.
    static BaseService make(Params params);
};
VARDENIX_RECORD(BaseService, (dataCollected, dataDistribution, dataPurposes, dataRecipients, description,
                              baseServiceDescription, id, language, legalBasis, name, processingCompany,
                              retentionPeriodDescription, technologiesUsed, urls, version))
VARDENIX_RECORD_RULES(BaseService, field(&Self::retentionPeriodDescription).optional())

// One data-processing service with the user's consent for it.
struct Service {
    std::vector<std::string> dataCollected;
    DataDistribution dataDistribution;
    std::vector<std::string> dataPurposes;
    std::vector<std::string> dataRecipients;
    std::string description;
    // Twin of `description`; the one the consent screen shows.
    std::string serviceDescription;
    // The consent-template id: identifies the service in decisions, in the
    // stored consent state and in the consents sent to the backend.
    std::string id;
    Language language;
    std::vector<std::string> legalBasis;
    std::string name;
    ProcessingCompany processingCompany;
    std::string retentionPeriodDescription;
    std::vector<std::string> technologiesUsed;
    URLs urls;
    // The consent-template version, sent with every saved consent.
    std::string version;
    std::string categorySlug;
    Consent consent;
    // Essential services keep their consent through every decision.
    bool isEssential = false;
    bool isHidden = false;
    // The identity of this service's consent records for this user on this device.
    std::string processorId;
    std::vector<BaseService> subServices;
    bool operator==(const Service&) const = default;

    // Every field but `serviceDescription`, in the record's order, for
    // designated initialisers: Service::make({.id = ..., .name = ...}).
    // A field left out is empty (false).
    struct Params {
        std::vector<std::string> dataCollected{};
        DataDistribution dataDistribution{};
        std::vector<std::string> dataPurposes{};
        std::vector<std::string> dataRecipients{};
        std::string description{};
        std::string id{};
        Language language{};
        std::vector<std::string> legalBasis{};
        std::string name{};
        ProcessingCompany processingCompany{};
        std::string retentionPeriodDescription{};
        std::vector<std::string> technologiesUsed{};
        URLs urls{};
        std::string version{};
        std::string categorySlug{};
        Consent consent{};
        bool isEssential = false;
        bool isHidden = false;
        std::string processorId{};
        std::vector<BaseService> subServices{};
    };

    // The record of `params`; `serviceDescription` takes `description`.
    static Service make(Params params);
};
VARDENIX_RECORD(Service,
                (dataCollected, dataDistribution, dataPurposes, dataRecipients, description, serviceDescription, id,
                 language, legalBasis, name, processingCompany, retentionPeriodDescription, technologiesUsed, urls,
                 version, categorySlug, consent, isEssential, isHidden, processorId, subServices))
VARDENIX_RECORD_RULES(Service, field(&Self::retentionPeriodDescription).optional())

// The compact JSON array of `services`, every field written.
std::string writeServicesJson(const std::vector<Service>& services);

// Reads a JSON array of services; throws modules::records::JsonReadError,
// naming the first missing key in declaration order or the value at fault.
std::vector<Service> readServicesJson(std::string_view json, modules::records::ReadMode mode);

}  // namespace vardenix::services::settings
