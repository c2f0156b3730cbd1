#pragma once

// The label texts of the publisher's own services in one consent-screen
// variant: the consent-history table, the controller-id row, the read-more
// link and the headings of a service's detail sections. Every key is
// required and no field may be null.
//
// Twin texts, which the system always sets to one value and only the host
// or a JSON object can set apart; each twin is still a field of its own in
// equality, hash, text form and JSON:
//   GeneralLabels.explicitLabel            = GeneralLabels.explicit
//   GeneralLabels.implicitLabel            = GeneralLabels.implicit
//   DescriptionTitle.descriptionTitleDescription = DescriptionTitle.description
// GeneralLabels::make and DescriptionTitle::make take each value once and
// fill both twins.

#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::settings {

// The texts of the consent-history table, the controller-id row and the
// read-more link. `showMore` and `readMore` are fixed once the record is
// built: nothing in the system assigns them afterwards.
struct GeneralLabels {
    std::string consentGiven;
    std::string consentNotGiven;
    std::string consentType;
    // Always "Controller ID", whatever the language.
    std::string controllerId;
    std::string copy;
    std::string date;
    std::string decision;
    std::string explicit_;
    // What a history row shows for an explicit decision; twin of `explicit`.
    std::string explicitLabel;
    std::string implicit;
    // What a history row shows for an implicit decision; twin of `implicit`.
    std::string implicitLabel;
    // Always "Processor ID", whatever the language.
    std::string processorId;
    std::string showMore;
    std::string readMore;
    bool operator==(const GeneralLabels&) const = default;

    // The twelve-text form: `explicitLabel` and `implicitLabel` take the
    // texts given for `explicit` and `implicit`.
    static GeneralLabels make(std::string consentGiven, std::string consentNotGiven, std::string consentType,
                              std::string controllerId, std::string copy, std::string date, std::string decision,
                              std::string explicitText, std::string implicit, std::string processorId,
                              std::string showMore, std::string readMore);
};
VARDENIX_RECORD(GeneralLabels, (consentGiven, consentNotGiven, consentType, controllerId, copy, date, decision,
                                explicit_, explicitLabel, implicit, implicitLabel, processorId, showMore, readMore))
VARDENIX_RECORD_RULES(GeneralLabels, field(&Self::explicit_).key("explicit"))

// A heading with its explanation.
struct DescriptionTitle {
    std::string description;
    // Twin of `description`; not shown by the consent screen.
    std::string descriptionTitleDescription;
    std::string title;
    bool operator==(const DescriptionTitle&) const = default;

    // `descriptionTitleDescription` takes `description`.
    static DescriptionTitle make(std::string description, std::string title);
};
VARDENIX_RECORD(DescriptionTitle, (description, descriptionTitleDescription, title))

// The headings of where a service's data goes.
struct DataDistributionTitle {
    std::string processingLocationTitle;
    std::string thirdPartyCountriesTitle;
    bool operator==(const DataDistributionTitle&) const = default;
};
VARDENIX_RECORD(DataDistributionTitle, (processingLocationTitle, thirdPartyCountriesTitle))

// The headings of a service's links.
struct URLsTitle {
    std::string cookiePolicyTitle;
    std::string dataProcessingAgreementTitle;
    std::string optOutTitle;
    std::string privacyPolicyTitle;
    bool operator==(const URLsTitle&) const = default;
};
VARDENIX_RECORD(URLsTitle, (cookiePolicyTitle, dataProcessingAgreementTitle, optOutTitle, privacyPolicyTitle))

// The headings of the sections of a service's details.
struct ServiceLabels {
    DescriptionTitle dataCollected;
    DataDistributionTitle dataDistribution;
    DescriptionTitle dataPurposes;
    std::string dataRecipientsTitle;
    std::string descriptionTitle;
    DescriptionTitle history;
    DescriptionTitle legalBasis;
    std::string processingCompanyTitle;
    std::string retentionPeriodTitle;
    DescriptionTitle technologiesUsed;
    URLsTitle urls;
    bool operator==(const ServiceLabels&) const = default;
};
VARDENIX_RECORD(ServiceLabels,
                (dataCollected, dataDistribution, dataPurposes, dataRecipientsTitle, descriptionTitle, history,
                 legalBasis, processingCompanyTitle, retentionPeriodTitle, technologiesUsed, urls))

// All label texts of the publisher's own services in one variant.
struct Labels {
    GeneralLabels general;
    ServiceLabels service;
    bool operator==(const Labels&) const = default;
};
VARDENIX_RECORD(Labels, (general, service))

}  // namespace vardenix::services::settings
