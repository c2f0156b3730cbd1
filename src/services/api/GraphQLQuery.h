#pragma once

#include <optional>
#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::api {

// The variables of a GraphQL query about a controller id's consents.
struct GetConsentsVariables {
    std::string controllerId;
    bool history = false;
    bool operator==(const GetConsentsVariables&) const = default;
};
VARDENIX_RECORD(GetConsentsVariables, (controllerId, history))

// The body of a GraphQL query. `variables` is always written, as null when
// there are none.
struct GraphQLQuery {
    std::string operationName;
    // The GraphQL document.
    std::string query;
    std::optional<GetConsentsVariables> variables;
    bool operator==(const GraphQLQuery&) const = default;
};
VARDENIX_RECORD(GraphQLQuery, (operationName, query, variables))

}  // namespace vardenix::services::api
