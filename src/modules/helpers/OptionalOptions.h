#pragma once

#include <string>
#include <vector>

#include <boost/describe.hpp>

namespace vardenix::modules::helpers {

// One header field a caller wants on a request.
struct HeaderField {
    std::string name;
    std::string value;
    bool operator==(const HeaderField&) const = default;
};
BOOST_DESCRIBE_STRUCT(HeaderField, (), (name, value))

// Per-request options in the style of a browser fetch. Only `headers` has an
// effect, and only on a POST: its fields are sent in list order, and a name
// may occur more than once. `credentials` and `mode` are carried, never read.
struct OptionalOptions {
    std::string credentials;
    std::vector<HeaderField> headers;
    std::string mode;
    bool operator==(const OptionalOptions&) const = default;
};
BOOST_DESCRIBE_STRUCT(OptionalOptions, (), (credentials, headers, mode))

}  // namespace vardenix::modules::helpers
