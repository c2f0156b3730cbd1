#pragma once

#include "services/iabtcf/cmpApi/response/BooleanVectorOrString.h"
#include "services/iabtcf/cmpApi/response/Restrictions.h"

namespace vardenix::services::iabtcf::cmpApi::response {

// Consents and legitimate interests of one kind (purposes, vendors, the
// publisher's custom purposes).
struct ConsentData {
    BooleanVectorOrString consents;
    BooleanVectorOrString legitimateInterests;
    bool operator==(const ConsentData&) const = default;
};

// The vendors a publisher allows and discloses.
struct OutOfBand {
    BooleanVectorOrString allowedVendors;
    BooleanVectorOrString disclosedVendors;
    bool operator==(const OutOfBand&) const = default;
};

// The publisher's own purposes and its restrictions.
struct PublisherData {
    BooleanVectorOrString consents;
    BooleanVectorOrString legitimateInterests;
    ConsentData customPurpose;
    Restrictions restrictions;
    bool operator==(const PublisherData&) const = default;
};

}  // namespace vardenix::services::iabtcf::cmpApi::response
