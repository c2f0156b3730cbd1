#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/api/ResponseContainer.h"
#include "services/api/UserConsentResponse.h"

namespace vardenix::services::api {

// The backend client's JSON configuration, for every answer it reads and
// every body it writes.
//
// Reading: keys in any order; keys a record does not declare are skipped at
// every depth; every required key must be present; texts only as quoted
// strings, flags only as true or false; a null where the field is not
// optional, a value of the wrong JSON type, malformed JSON or text after the
// value fail the read. A repeated key keeps its last value. Failures throw
// modules::records::JsonReadError and nothing is returned.
//
// Writing: compact, every field in declaration order, nulls and defaults
// included.
//
// Defined for the wire records of this folder (and lists of
// UserConsentResponse); using another type fails to link.
class ApiJson {
public:
    template <class T>
    static T read(std::string_view text);

    template <class T>
    static std::string write(const T& value);

    // Reads a GraphQL answer: an object whose "data" holds a readable T.
    // Defined for SaveConsents and LocationData.
    template <class T>
    static ResponseContainer<T> readResponse(std::string_view text);

    // Reads a consents history answer, a list of UserConsentResponse newest
    // first, and answers it oldest first. It accepts and refuses what
    // read<std::vector<UserConsentResponse>> does, reading a slice of rows at
    // a time: a long history costs its rows and one slice, never a parser
    // sized to the whole answer.
    static std::vector<UserConsentResponse> readHistoryOldestFirst(std::string_view text);
};

}  // namespace vardenix::services::api
