#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modules/records/Record.h"

namespace vardenix::services::iabtcf::core::model::gvl {

// A vendor's overflow settings.
struct Overflow {
    std::int32_t httpGetLimit = 0;
    bool operator==(const Overflow&) const = default;
};
VARDENIX_RECORD(Overflow, (httpGetLimit))

// One vendor of the list. Id lists keep the file's order and duplicates.
// `deletedDate` and `overflow` may be absent or null (none); every other key
// is required. A vendor with a `deletedDate` is never selected by narrowing.
struct Vendor {
    std::vector<std::int32_t> purposes;          // purposes on the consent basis
    std::vector<std::int32_t> legIntPurposes;    // purposes on the legitimate-interest basis
    std::vector<std::int32_t> flexiblePurposes;  // purposes whose legal basis is flexible
    std::vector<std::int32_t> specialPurposes;
    std::vector<std::int32_t> features;
    std::vector<std::int32_t> specialFeatures;
    std::string policyUrl;
    std::optional<std::string> deletedDate;
    std::optional<Overflow> overflow;
    std::int32_t id = 0;
    std::string name;
    bool operator==(const Vendor&) const = default;
};
VARDENIX_RECORD(Vendor, (purposes, legIntPurposes, flexiblePurposes, specialPurposes, features, specialFeatures,
                         policyUrl, deletedDate, overflow, id, name))
VARDENIX_RECORD_RULES(Vendor, field(&Self::deletedDate).optional(), field(&Self::overflow).optional())

}  // namespace vardenix::services::iabtcf::core::model::gvl
