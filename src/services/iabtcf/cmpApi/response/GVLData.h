#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "services/iabtcf/core/GVL.h"

namespace vardenix::services::iabtcf::cmpApi::response {

// A vendor list that the caller of "getVendorList" hands in as the
// parameter: the eleven values a vendor-list loader is built from. Its maps
// are shared, never copied.
struct GVLData {
    core::VersionOrVendorList versionOrVendorList;
    std::optional<std::string> lastUpdated;
    std::optional<std::int32_t> gvlSpecificationVersion;
    std::optional<std::int32_t> vendorListVersion;
    std::optional<std::int32_t> tcfPolicyVersion;
    core::model::gvl::VendorMap vendors;
    core::model::gvl::FeatureMap features;
    core::model::gvl::PurposeMap purposes;
    core::model::gvl::FeatureMap specialFeatures;
    core::model::gvl::PurposeMap specialPurposes;
    core::model::gvl::StackMap stacks;

    core::GVL::Fields toFields() const
    {
        return core::GVL::Fields{versionOrVendorList,
                                 lastUpdated,
                                 gvlSpecificationVersion,
                                 vendorListVersion,
                                 tcfPolicyVersion,
                                 vendors,
                                 features,
                                 purposes,
                                 specialFeatures,
                                 specialPurposes,
                                 stacks};
    }

    bool operator==(const GVLData&) const = default;
};

}  // namespace vardenix::services::iabtcf::cmpApi::response
