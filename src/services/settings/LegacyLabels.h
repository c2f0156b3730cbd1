/*
 * Holds the consent screen's label texts as one flat record of strings and registers it with the
 * records layer, so that it can be read and written as JSON inside the settings document.
 */
#pragma once

#include <optional>
#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::settings {

// The label texts of the consent screen, in the settings language, taken as
// they come. Every key is required, also those nothing reads; only
// btnBannerReadMore and firstLayerTitle may be null.
struct LegacyLabels {
    std::string accepted;
    std::string btnAcceptAll;
    // An optional here means that the key may hold null, not that it may be left out. The null is
    // kept apart from an empty text, so a reader must test for it before use.
    std::optional<std::string> btnBannerReadMore;
    std::string btnDeny;
    std::string btnMore;
    std::string btnSave;
    std::string categories;
    std::string consentType;
    std::string cookiePolicyInfo;
    std::string cookiePolicyLinkText;
    std::string copy;
    std::string dataCollectedInfo;
    // A single label text despite its name; the field of the same name in LegacyHashService is a
    // list. A JSON array is not accepted here.
    std::string dataCollectedList;
    std::string dataRecipientsList;
    std::string dataRecipientsListInfo;
    std::string dataPurposes;
    std::string dataPurposesInfo;
    std::string date;
    std::string decision;
    std::string denied;
    std::string descriptionOfService;
    // The bare word is a C++ keyword and cannot name a member, hence the underscore and the key
    // rule below. Without that rule the JSON key would follow the member name. The member implicit
    // needs no such rule.
    std::string explicit_;  // key "explicit"
    std::optional<std::string> firstLayerTitle;
    std::string furtherInformationOptOut;
    std::string headerCenterSecondary;
    std::string headerCorner;
    std::string history;
    std::string historyDescription;
    std::string implicit;
    std::string imprintLinkText;
    std::string legalBasisList;
    std::string legalBasisInfo;
    std::string linkToDpaInfo;
    std::string locationOfProcessing;
    std::string optOut;
    std::string partnerPoweredByLinkText;
    std::string policyOf;
    std::string poweredBy;
    std::string privacyPolicyLinkText;
    std::string processingCompanyTitle;
    std::string retentionPeriod;
    std::string showMore;
    std::string technologiesUsed;
    std::string technologiesUsedInfo;
    std::string titleCenterSecondary;
    std::string titleCorner;
    std::string transferToThirdCountries;
    bool operator==(const LegacyLabels&) const = default;
};
// A new label must be added to this list as well as to the struct, at the same position, to keep
// the keys in declaration order.
VARDENIX_RECORD(LegacyLabels,
                (accepted, btnAcceptAll, btnBannerReadMore, btnDeny, btnMore, btnSave, categories, consentType,
                 cookiePolicyInfo, cookiePolicyLinkText, copy, dataCollectedInfo, dataCollectedList, dataRecipientsList,
                 dataRecipientsListInfo, dataPurposes, dataPurposesInfo, date, decision, denied, descriptionOfService,
                 explicit_, firstLayerTitle, furtherInformationOptOut, headerCenterSecondary, headerCorner, history,
                 historyDescription, implicit, imprintLinkText, legalBasisList, legalBasisInfo, linkToDpaInfo,
                 locationOfProcessing, optOut, partnerPoweredByLinkText, policyOf, poweredBy, privacyPolicyLinkText,
                 processingCompanyTitle, retentionPeriod, showMore, technologiesUsed, technologiesUsedInfo,
                 titleCenterSecondary, titleCorner, transferToThirdCountries))
VARDENIX_RECORD_RULES(LegacyLabels, field(&Self::explicit_).key("explicit"))

}  // namespace vardenix::services::settings
