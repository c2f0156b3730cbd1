#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/iabtcf/core/model/ConsentLanguages.h"
#include "services/iabtcf/core/model/Fields.h"
#include "services/iabtcf/core/model/PurposeRestrictionVector.h"
#include "services/iabtcf/core/model/StringOrNumber.h"
#include "services/iabtcf/core/model/TCModelPropType.h"
#include "services/iabtcf/core/model/Vector.h"

namespace vardenix::platform {
class Clock;
class Context;
}  // namespace vardenix::platform

namespace vardenix::services::iabtcf::core::encoder::field {
struct FieldTable;
}

namespace vardenix::services::iabtcf::core {

class GVL;

// The in-memory form of a TC string (IAB TCF 2.0): every field of the core,
// vendors-disclosed, vendors-allowed and publisher segments, and the vendor
// list the model is tied to.
//
// Made on the main queue and used there only. The model reads the time from
// the context's clock (at construction and in `updated`); that clock must
// outlive it. Setters that refuse a value raise errors::TCModelError and leave
// the field as it was. Copies are independent models sharing the vendor list.
class TCModel {
public:
    // A model with the start values: version 2, cmpId/cmpVersion/consentScreen/
    // vendorListVersion 0, policyVersion 2, "EN", "AA", supportOOB on, every
    // vector empty, created and lastUpdated now. The vendor list is stored
    // without being handed to the restrictions (only setGvl does that).
    explicit TCModel(platform::Context& context, std::shared_ptr<GVL> gvl = nullptr);
    TCModel(const platform::Clock& clock, std::shared_ptr<model::ConsentLanguages> consentLanguages,
            std::shared_ptr<GVL> gvl = nullptr);

    // The vendor list; writing gvl_ directly does not reach the restrictions.
    std::shared_ptr<GVL> gvl_;
    const std::shared_ptr<GVL>& getGvl() const { return gvl_; }
    // Stores the list and attaches it to the publisher restrictions.
    void setGvl(std::shared_ptr<GVL> gvl);
    const model::ConsentLanguages& consentLanguages() const { return *consentLanguages_; }

    bool getIsServiceSpecific() const { return isServiceSpecific_; }
    void setIsServiceSpecific(bool value) { isServiceSpecific_ = value; }
    bool getSupportOOB() const { return supportOOB_; }
    void setSupportOOB(bool value) { supportOOB_ = value; }
    bool getUserNonStandardStacks() const { return useNonStandardStacks_; }
    void setUseNonStandardStacks(bool value) { useNonStandardStacks_ = value; }
    bool getPurposeOneTreatment() const { return purposeOneTreatment_; }
    void setPurposeOneTreatment(bool value) { purposeOneTreatment_ = value; }

    const std::string& getPublisherCountryCode() const { return publisherCountryCode_; }
    // Two Latin letters, stored upper-cased.
    void setPublisherCountryCode(std::string_view code);
    std::int32_t getVersion() const { return version_; }
    // Any integer, or a decimal text; an absent value is ignored.
    void setVersion(const std::optional<model::StringOrNumber>& num);
    void setVersion(std::int32_t num) { version_ = num; }
    const model::StringOrNumber& getConsentScreen() const { return consentScreen_; }
    void setConsentScreen(const std::optional<model::StringOrNumber>& value);
    // With a vendor list attached: that list's number, else the stored field.
    model::StringOrNumber getPolicyVersion() const;
    void setPolicyVersion(const std::optional<model::StringOrNumber>& num);
    const std::string& getConsentLanguage() const { return consentLanguage_; }
    void setConsentLanguage(std::string_view lang) { consentLanguage_ = std::string(lang); }
    const model::StringOrNumber& getCmpId() const { return cmpId_; }
    // An integer of 2 or more.
    void setCmpId(const std::optional<model::StringOrNumber>& value);
    const model::StringOrNumber& getCmpVersion() const { return cmpVersion_; }
    void setCmpVersion(const std::optional<model::StringOrNumber>& value);
    // With a vendor list attached: that list's number, else the stored field.
    model::StringOrNumber getVendorListVersion() const;
    void setVendorListVersion(const std::optional<model::StringOrNumber>& value);
    // The highest custom purpose id when custom purposes are given, else the
    // stored count.
    model::StringOrNumber getNumCustomPurposes() const;
    void setNumCustomPurposes(const std::optional<model::StringOrNumber>& num);

    std::optional<model::Date> created;
    std::optional<model::Date> lastUpdated;
    model::Vector specialFeatureOptins;
    model::Vector purposeConsents;
    model::Vector purposeLegitimateInterests;
    model::Vector publisherConsents;
    model::Vector publisherLegitimateInterests;
    model::Vector publisherCustomConsents;
    model::Vector publisherCustomLegitimateInterests;
    // Custom purpose id (decimal text) to its name; only the keys are read.
    std::map<std::string, std::string> customPurposes;
    model::Vector vendorConsents;
    model::Vector vendorLegitimateInterests;
    model::Vector vendorsDisclosed;
    model::Vector vendorsAllowed;
    model::PurposeRestrictionVector publisherRestrictions;

    // From the attached vendor list's maps; nothing without one.
    void setAllVendorConsents();
    void setAllVendorLegitimateInterests();
    void setAllVendorsAllowed();
    void setAllVendorsDisclosed();
    void setAllPurposeConsents();
    void setAllPurposeLegitimateInterests();
    void setAllSpecialFeatureOptins();
    void unsetAllVendorConsents() { vendorConsents.empty(); }
    void unsetAllVendorLegitimateInterests() { vendorLegitimateInterests.empty(); }
    void unsetAllVendorsAllowed() { vendorsAllowed.empty(); }
    void unsetAllVendorsDisclosed() { vendorsDisclosed.empty(); }
    void unsetAllPurposeConsents() { purposeConsents.empty(); }
    void unsetAllPurposeLegitimateInterests() { purposeLegitimateInterests.empty(); }
    void unsetAllSpecialFeatureOptins() { specialFeatureOptins.empty(); }
    void setAll();
    void unsetAll();

    // lastUpdated becomes now.
    void updated();
    // The stored field of that name; the vectors and restrictions by
    // reference. An unknown name (supportOOB too) raises TCModelError
    // "invalid value <name> passed for Unable to get field from TCModel ".
    model::TCModelPropType getFieldByName(std::string_view name);
    // The same by entry; supportOOB raises as above.
    model::TCModelPropType getField(model::Fields field);

    // A new model with the same vendor list, dates, vector ids, custom
    // purposes and (shared-tree) restrictions; every other field starts anew.
    TCModel clone() const;
    // A new model with that vendor list and nothing else carried over.
    TCModel copy(std::shared_ptr<GVL> gvl) const;
    // The model's fields, one per line, to the console.
    void readablePrint() const;

    // Equality, hash and text form look at the vendor list only.
    bool operator==(const TCModel& other) const;
    std::int32_t hashCode() const;
    std::string toString() const;

private:
    friend struct encoder::field::FieldTable;

    const platform::Clock* clock_;
    std::shared_ptr<model::ConsentLanguages> consentLanguages_;
    bool isServiceSpecific_ = false;
    bool supportOOB_ = true;
    bool useNonStandardStacks_ = false;
    bool purposeOneTreatment_ = false;
    std::string publisherCountryCode_ = "AA";
    std::int32_t version_ = 2;
    model::StringOrNumber consentScreen_ = model::StringOrNumber::Int(0);
    model::StringOrNumber policyVersion_ = model::StringOrNumber::Int(2);
    std::string consentLanguage_ = "EN";
    model::StringOrNumber cmpId_ = model::StringOrNumber::Int(0);
    model::StringOrNumber cmpVersion_ = model::StringOrNumber::Int(0);
    model::StringOrNumber vendorListVersion_ = model::StringOrNumber::Int(0);
    std::int32_t numCustomPurposes_ = 0;
};

}  // namespace vardenix::services::iabtcf::core
