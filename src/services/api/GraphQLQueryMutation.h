#pragma once

#include <optional>
#include <string>
#include <vector>

#include "modules/records/Record.h"

namespace vardenix::services::api {

// One consent row: one service of one decision. All twelve texts are always
// written; on reading, only `referrerControllerId` may be absent ("").
struct GraphQLConsent {
    // Wire value of the decision's CONSENT_ACTION.
    std::string action;
    std::string appVersion;
    std::string controllerId;
    // "1" when consent is given, else "0".
    std::string consentStatus;
    std::string consentTemplateId;
    std::string consentTemplateVersion;
    std::string language;
    std::string processorId;
    std::string referrerControllerId;
    std::string settingsId;
    std::string settingsVersion;
    // Wire value of the decision's CONSENT_TYPE.
    std::string updatedBy;
    bool operator==(const GraphQLConsent&) const = default;
};
VARDENIX_RECORD(GraphQLConsent,
                (action, appVersion, controllerId, consentStatus, consentTemplateId, consentTemplateVersion, language,
                 processorId, referrerControllerId, settingsId, settingsVersion, updatedBy))
VARDENIX_RECORD_RULES(GraphQLConsent, field(&Self::referrerControllerId).optional())

// The variables of the save mutation. `consentString` is always written, as
// null when the decision carries no TC string.
struct SaveConsentsVariables {
    std::vector<GraphQLConsent> consents;
    std::optional<std::string> consentString;
    bool operator==(const SaveConsentsVariables&) const = default;
};
VARDENIX_RECORD(SaveConsentsVariables, (consents, consentString))
VARDENIX_RECORD_RULES(SaveConsentsVariables, field(&Self::consentString).optional())

// The body of a GraphQL mutation. `variables` is always written.
struct GraphQLQueryMutation {
    std::string operationName;
    // The GraphQL document.
    std::string query;
    std::optional<SaveConsentsVariables> variables;
    bool operator==(const GraphQLQueryMutation&) const = default;
};
VARDENIX_RECORD(GraphQLQueryMutation, (operationName, query, variables))

}  // namespace vardenix::services::api
