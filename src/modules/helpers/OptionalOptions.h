#pragma once

#include <string>
#include <vector>

#include "modules/records/Record.h"

namespace vardenix::modules::helpers {

// One header field a caller wants on a request.
struct HeaderField {
    std::string name;
    std::string value;
    bool operator==(const HeaderField&) const = default;
};
VARDENIX_RECORD(HeaderField, (name, value))

// Per-request options in the style of a browser fetch. Only `headers` has an
// effect, and only on a POST: its fields are sent in list order, and a name
// may occur more than once. `credentials` and `mode` are carried, never read.
struct OptionalOptions {
    std::string credentials;
    std::vector<HeaderField> headers;
    std::string mode;
    bool operator==(const OptionalOptions&) const = default;
};
VARDENIX_RECORD(OptionalOptions, (credentials, headers, mode))

}  // namespace vardenix::modules::helpers
