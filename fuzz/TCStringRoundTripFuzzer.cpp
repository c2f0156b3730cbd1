// A TC string that decodes is encoded again against a vendor list and the
// result decoded: both models must agree on every field the string carries;
// from there on encoding and decoding change nothing, and the in-app key
// values are made without an error.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Context.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/TCString.h"
#include "services/iabtcf/core/errors/Errors.h"
#include "services/iabtcf/core/model/gvl/Declarations.h"

using namespace vardenix;
using services::iabtcf::core::GVL;
using services::iabtcf::core::TCModel;
using services::iabtcf::core::TCString;
namespace errors = services::iabtcf::core::errors;
namespace gvl = services::iabtcf::core::model::gvl;

namespace {

// Vendors 1..40 and a few far ids, with every mix of legal bases, so that
// the pre-encoding both keeps and clears bits.
std::shared_ptr<const gvl::VendorList> vendorList()
{
    auto vendors = std::make_shared<gvl::IdMap<gvl::Vendor>>();
    auto addVendor = [&](std::int32_t id) {
        gvl::Vendor vendor;
        vendor.id = id;
        vendor.name = "Vendor " + std::to_string(id);
        for (std::int32_t purpose = 1; purpose <= 10; ++purpose) {
            switch ((id + purpose) % 4) {
            case 0: vendor.purposes.push_back(purpose); break;
            case 1: vendor.legIntPurposes.push_back(purpose); break;
            case 2:
                vendor.purposes.push_back(purpose);
                vendor.flexiblePurposes.push_back(purpose);
                break;
            default: break;
            }
        }
        if (id % 3 == 0) vendor.specialFeatures = {1};
        vendors->put(id, vendor);
    };
    for (std::int32_t id = 1; id <= 40; ++id) addVendor(id);
    for (std::int32_t id : {300, 755, 1000, 4000}) addVendor(id);

    auto purposes = std::make_shared<gvl::IdMap<gvl::Purpose>>();
    for (std::int32_t id = 1; id <= 10; ++id) purposes->put(id, gvl::Purpose{"", "", id, "Purpose"});
    auto specialFeatures = std::make_shared<gvl::IdMap<gvl::Feature>>();
    for (std::int32_t id = 1; id <= 2; ++id) specialFeatures->put(id, gvl::Feature{"", "", id, "Feature"});
    return std::make_shared<gvl::VendorList>(
        std::string("2024-01-01T00:00:00Z"), 2, 48, 4, vendors, purposes, std::make_shared<gvl::IdMap<gvl::Feature>>(),
        specialFeatures, std::make_shared<gvl::IdMap<gvl::Purpose>>(), std::make_shared<gvl::IdMap<gvl::Stack>>());
}

// Each restriction that holds vendors, with its vendors, in order. The
// encoder writes a restriction that the vendor list emptied (with no
// vendors), and the decoder makes none of it: the two sides may differ by
// restrictions that restrict nobody.
std::vector<std::pair<std::string, std::vector<std::int32_t>>> restrictionsOf(const TCModel& model)
{
    std::vector<std::pair<std::string, std::vector<std::int32_t>>> found;
    for (const auto& restriction : model.publisherRestrictions.getRestrictions()) {
        std::vector<std::int32_t> vendors = model.publisherRestrictions.getVendors(restriction);
        if (!vendors.empty()) found.emplace_back(restriction.getHash(), std::move(vendors));
    }
    return found;
}

void expectSame(const TCModel& first, const TCModel& second)
{
    auto check = [](bool same, const char* what) {
        if (!same) fuzz::fail(what);
    };
    check(first.created == second.created, "created");
    check(first.lastUpdated == second.lastUpdated, "lastUpdated");
    check(first.getVersion() == second.getVersion(), "version");
    check(first.getCmpId() == second.getCmpId(), "cmpId");
    check(first.getCmpVersion() == second.getCmpVersion(), "cmpVersion");
    check(first.getConsentScreen() == second.getConsentScreen(), "consentScreen");
    check(first.getConsentLanguage() == second.getConsentLanguage(), "consentLanguage");
    check(first.getVendorListVersion() == second.getVendorListVersion(), "vendorListVersion");
    check(first.getPolicyVersion() == second.getPolicyVersion(), "policyVersion");
    check(first.getIsServiceSpecific() == second.getIsServiceSpecific(), "isServiceSpecific");
    check(first.getUserNonStandardStacks() == second.getUserNonStandardStacks(), "useNonStandardStacks");
    check(first.getPurposeOneTreatment() == second.getPurposeOneTreatment(), "purposeOneTreatment");
    check(first.getPublisherCountryCode() == second.getPublisherCountryCode(), "publisherCountryCode");
    check(first.specialFeatureOptins.ids() == second.specialFeatureOptins.ids(), "specialFeatureOptins");
    check(first.purposeConsents.ids() == second.purposeConsents.ids(), "purposeConsents");
    check(first.purposeLegitimateInterests.ids() == second.purposeLegitimateInterests.ids(),
          "purposeLegitimateInterests");
    check(first.vendorConsents.ids() == second.vendorConsents.ids(), "vendorConsents");
    check(first.vendorLegitimateInterests.ids() == second.vendorLegitimateInterests.ids(), "vendorLegitimateInterests");
    check(restrictionsOf(first) == restrictionsOf(second), "publisherRestrictions");
    if (first.getIsServiceSpecific()) {
        check(first.publisherConsents.ids() == second.publisherConsents.ids(), "publisherConsents");
        check(first.publisherLegitimateInterests.ids() == second.publisherLegitimateInterests.ids(),
              "publisherLegitimateInterests");
        check(first.getNumCustomPurposes() == second.getNumCustomPurposes(), "numCustomPurposes");
        check(first.publisherCustomConsents.ids() == second.publisherCustomConsents.ids(), "publisherCustomConsents");
        check(first.publisherCustomLegitimateInterests.ids() == second.publisherCustomLegitimateInterests.ids(),
              "publisherCustomLegitimateInterests");
    } else {
        check(first.vendorsDisclosed.ids() == second.vendorsDisclosed.ids(), "vendorsDisclosed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietConsole();
    const auto& context = fuzz::offlineContext();
    static const auto list = std::make_shared<GVL>(context, vendorList());

    TCModel first(*context, list);
    try {
        TCString::decode(fuzz::asText(data, size), first);
    } catch (const errors::DecodingError&) {
        return 0;
    } catch (const errors::TCModelError&) {
        return 0;
    }

    // A string without a core segment leaves the fresh model's cmpId 0,
    // which encodes but is refused when read: no round trip to check. Only
    // version 2 is written with the disclosed vendors; other versions decode
    // (with the version-2 field list) but are refused by the encoder.
    if (first.getCmpId() == services::iabtcf::core::model::StringOrNumber::Int(0)) return 0;
    if (first.getVersion() != 2) return 0;
    // Everything that decodes fits its field, so encoding cannot fail.
    const std::string encoded = TCString::encode(first);
    TCModel second(*context, list);
    TCString::decode(encoded, second);
    expectSame(first, second);
    // Past the one step that drops emptied restrictions, the string is a
    // fixed point.
    const std::string again = TCString::encode(second);
    TCModel third(*context, list);
    TCString::decode(again, third);
    expectSame(second, third);
    if (TCString::encode(third) != again) fuzz::fail("encoding the decoded model changed the string");
    // What the device stores beside the string comes from the same model.
    TCString::encodeIabTCFKeys(third);
    return 0;
}
