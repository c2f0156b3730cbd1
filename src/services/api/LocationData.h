#pragma once

#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::api {

// A country as the backend names it; both texts required, never null.
struct CountryData {
    // ISO 3166-1 alpha-2 code, such as "DE".
    std::string countryCode;
    std::string countryName;
    bool operator==(const CountryData&) const = default;
};
VARDENIX_RECORD(CountryData, (countryCode, countryName))

// The payload of the country query's answer.
struct LocationData {
    CountryData clientLocation;
    bool operator==(const LocationData&) const = default;
};
VARDENIX_RECORD(LocationData, (clientLocation))

}  // namespace vardenix::services::api
