#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "services/iabtcf/core/model/gvl/Feature.h"
#include "services/iabtcf/core/model/gvl/IdMap.h"
#include "services/iabtcf/core/model/gvl/Purpose.h"
#include "services/iabtcf/core/model/gvl/Stack.h"
#include "services/iabtcf/core/model/gvl/Vendor.h"

namespace vardenix::services::iabtcf::core::model::gvl {

// Shared, never-changing maps; nullptr stands for an absent map.
using PurposeMap = std::shared_ptr<const IdMap<Purpose>>;
using FeatureMap = std::shared_ptr<const IdMap<Feature>>;
using StackMap = std::shared_ptr<const IdMap<Stack>>;
using VendorMap = std::shared_ptr<const IdMap<Vendor>>;

// The language-dependent part of a vendor list, and the whole of a
// translation file: five maps, each possibly absent.
//
// Not a value record: it is not copyable, and two objects are equal only
// when they are one object (compare addresses). Its maps are shared, so
// whoever holds one keeps it even after a setter replaced it here.
class Declarations {
public:
    Declarations() = default;
    Declarations(PurposeMap purposes, PurposeMap specialPurposes, FeatureMap features, FeatureMap specialFeatures,
                 StackMap stacks)
        : purposes_(std::move(purposes)),
          specialPurposes_(std::move(specialPurposes)),
          features_(std::move(features)),
          specialFeatures_(std::move(specialFeatures)),
          stacks_(std::move(stacks))
    {
    }
    virtual ~Declarations() = default;
    Declarations(const Declarations&) = delete;
    Declarations& operator=(const Declarations&) = delete;

    const PurposeMap& purposes() const { return purposes_; }
    const PurposeMap& specialPurposes() const { return specialPurposes_; }
    const FeatureMap& features() const { return features_; }
    const FeatureMap& specialFeatures() const { return specialFeatures_; }
    const StackMap& stacks() const { return stacks_; }

    void setPurposes(PurposeMap map) { purposes_ = std::move(map); }
    void setSpecialPurposes(PurposeMap map) { specialPurposes_ = std::move(map); }
    void setFeatures(FeatureMap map) { features_ = std::move(map); }
    void setSpecialFeatures(FeatureMap map) { specialFeatures_ = std::move(map); }
    void setStacks(StackMap map) { stacks_ = std::move(map); }

private:
    PurposeMap purposes_;
    PurposeMap specialPurposes_;
    FeatureMap features_;
    FeatureMap specialFeatures_;
    StackMap stacks_;
};

// A whole vendor-list document: its base values, its vendors and the five
// maps of Declarations. Like Declarations it is compared by identity and
// never copied; answers share its maps.
class VendorList : public Declarations {
public:
    VendorList() = default;
    // The values in the document's own order of description; the maps are
    // taken as given, not copied.
    VendorList(std::optional<std::string> lastUpdated, std::optional<std::int32_t> gvlSpecificationVersion,
               std::optional<std::int32_t> vendorListVersion, std::optional<std::int32_t> tcfPolicyVersion,
               VendorMap vendors, PurposeMap purposes, FeatureMap features, FeatureMap specialFeatures,
               PurposeMap specialPurposes, StackMap stacks)
        : Declarations(std::move(purposes), std::move(specialPurposes), std::move(features), std::move(specialFeatures),
                       std::move(stacks)),
          lastUpdated_(std::move(lastUpdated)),
          gvlSpecificationVersion_(gvlSpecificationVersion),
          vendorListVersion_(vendorListVersion),
          tcfPolicyVersion_(tcfPolicyVersion),
          vendors_(std::move(vendors))
    {
    }

    const std::optional<std::string>& lastUpdated() const { return lastUpdated_; }
    std::optional<std::int32_t> gvlSpecificationVersion() const { return gvlSpecificationVersion_; }
    std::optional<std::int32_t> vendorListVersion() const { return vendorListVersion_; }
    std::optional<std::int32_t> tcfPolicyVersion() const { return tcfPolicyVersion_; }
    const VendorMap& vendors() const { return vendors_; }

    void setLastUpdated(std::optional<std::string> value) { lastUpdated_ = std::move(value); }
    void setGvlSpecificationVersion(std::optional<std::int32_t> value) { gvlSpecificationVersion_ = value; }
    void setVendorListVersion(std::optional<std::int32_t> value) { vendorListVersion_ = value; }
    void setTcfPolicyVersion(std::optional<std::int32_t> value) { tcfPolicyVersion_ = value; }
    void setVendors(VendorMap map) { vendors_ = std::move(map); }

private:
    std::optional<std::string> lastUpdated_;
    std::optional<std::int32_t> gvlSpecificationVersion_;
    std::optional<std::int32_t> vendorListVersion_;
    std::optional<std::int32_t> tcfPolicyVersion_;
    VendorMap vendors_;
};

}  // namespace vardenix::services::iabtcf::core::model::gvl
