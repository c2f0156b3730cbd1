#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/records/Record.h"

namespace vardenix::services::settings {

// One consent template of the consent-template file: the descriptive and
// legal data of one template version.
//
// Twelve keys are required: description, templateId, version,
// dataProcessors, dataPurposes, language, legalGround, linkToDpa,
// locationOfProcessing, optOutUrl, policyOfProcessorUrl and
// processingCompany; only description may be null among them. Every other
// key may be absent and then holds the empty text or the empty list;
// dataProcessor also accepts null and holds it. Keys match exactly, letter
// case included ("cookiePolicyURL", "privacyPolicyURL", but "optOutUrl").
// The four keys named by LEGACY_STRING_TO_LIST_PROPERTIES (dataCollectedList,
// dataPurposesList, dataRecipientsList, technologyUsed) also accept a lone
// text, read as a list of that one text; every element must be a text.
struct LegacyHashService {
    std::optional<std::string> description;
    std::string templateId;
    std::string version;
    std::string addressOfProcessingCompany;
    std::string cookiePolicyURL;
    std::vector<std::string> dataCollectedList;
    std::string dataProtectionOfficer;
    std::optional<std::string> dataProcessor = std::string();
    std::vector<std::string> dataProcessors;
    std::vector<std::string> dataPurposes;
    std::vector<std::string> dataPurposesList;
    std::vector<std::string> dataRecipientsList;
    std::string descriptionOfService;
    std::string language;
    std::vector<std::string> languagesAvailable;
    std::vector<std::string> legalBasisList;
    std::string legalGround;
    std::string linkToDpa;
    std::string locationOfProcessing;
    std::string nameOfProcessingCompany;
    std::string optOutUrl;
    std::string policyOfProcessorUrl;
    std::string privacyPolicyURL;
    std::string processingCompany;
    std::string retentionPeriodDescription;
    std::vector<std::string> retentionPeriodList;
    std::vector<std::string> technologyUsed;
    std::string thirdCountryTransfer;
    bool operator==(const LegacyHashService&) const = default;
};
VARDENIX_RECORD(LegacyHashService,
                (description, templateId, version, addressOfProcessingCompany, cookiePolicyURL, dataCollectedList,
                 dataProtectionOfficer, dataProcessor, dataProcessors, dataPurposes, dataPurposesList,
                 dataRecipientsList, descriptionOfService, language, languagesAvailable, legalBasisList, legalGround,
                 linkToDpa, locationOfProcessing, nameOfProcessingCompany, optOutUrl, policyOfProcessorUrl,
                 privacyPolicyURL, processingCompany, retentionPeriodDescription, retentionPeriodList, technologyUsed,
                 thirdCountryTransfer))
VARDENIX_RECORD_RULES(
    LegacyHashService, field(&Self::addressOfProcessingCompany).optional(), field(&Self::cookiePolicyURL).optional(),
    field(&Self::dataCollectedList).optional().loneStringAsList(), field(&Self::dataProtectionOfficer).optional(),
    field(&Self::dataProcessor).optional(std::string()), field(&Self::dataPurposesList).optional().loneStringAsList(),
    field(&Self::dataRecipientsList).optional().loneStringAsList(), field(&Self::descriptionOfService).optional(),
    field(&Self::languagesAvailable).optional(), field(&Self::legalBasisList).optional(),
    field(&Self::nameOfProcessingCompany).optional(), field(&Self::privacyPolicyURL).optional(),
    field(&Self::retentionPeriodDescription).optional(), field(&Self::retentionPeriodList).optional(),
    field(&Self::technologyUsed).optional().loneStringAsList(), field(&Self::thirdCountryTransfer).optional())

// Reads a consent-template file: a JSON array of templates, kept in the
// file's order. Keys a template does not declare are skipped. The file is
// read whole or not at all: any fault throws
// modules::records::JsonReadError, naming the first missing required key in
// declaration order as "Field '<key>' is required, but it was missing".
std::vector<LegacyHashService> readConsentTemplates(std::string_view json);

// The compact JSON of a template list: every key of every template, in
// declaration order, lists always as arrays.
std::string writeConsentTemplates(const std::vector<LegacyHashService>& templates);

}  // namespace vardenix::services::settings
