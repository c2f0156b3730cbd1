#include "services/iabtcf/core/encoder/SemanticPreEncoder.h"

#include <cctype>

#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/TCModel.h"

namespace vardenix::services::iabtcf::core::encoder {

namespace {

using VendorMap = model::gvl::IdMap<model::gvl::Vendor>;

// Clears the ids of `vector` whose vendor the list lacks or that declares no
// purposes on this basis. Walks the present ids through the list's integer
// index; the absent ids 1..maxId matter only for maxId and bitLength, which
// the walk of every id would have reset as below.
void keepDeclaredVendors(model::Vector& vector, const VendorMap& vendors,
                         const std::vector<std::int32_t> model::gvl::Vendor::*basis)
{
    std::vector<std::int32_t> cleared;
    vector.forEachSetId([&](std::int32_t id) {
        const model::gvl::Vendor* vendor = vendors.find(id);
        if (vendor == nullptr || (vendor->*basis).empty()) cleared.push_back(id);
    });
    const std::int32_t maxId = vector.getMaxId();
    vector.unset(std::span<const std::int32_t>(cleared));
    // A highest id left over from an emptied vector goes when the list lacks it.
    if (maxId > 0 && vector.getMaxId() == maxId && !vector.has(maxId) && vendors.find(maxId) == nullptr)
        vector.unset(maxId);
    // Visiting an id the list lacks clears it, which resets bitLength.
    std::int32_t listed = 0;
    for (const auto& entry : vendors) {
        const std::int32_t id = entry.second.id;
        if (id >= 1 && id <= maxId) ++listed;
    }
    if (listed != maxId) vector.bitLength = 0;
}

TCModel& processVersionTwo(TCModel& tcModel, const std::shared_ptr<GVL>& gvl)
{
    tcModel.publisherRestrictions.setGvl(gvl);
    tcModel.purposeLegitimateInterests.unset(1);
    static const VendorMap noVendors;
    const VendorMap& vendors = gvl->vendors() ? *gvl->vendors() : noVendors;
    keepDeclaredVendors(tcModel.vendorLegitimateInterests, vendors, &model::gvl::Vendor::legIntPurposes);
    keepDeclaredVendors(tcModel.vendorConsents, vendors, &model::gvl::Vendor::purposes);
    for (const auto& entry : vendors)
        if (entry.second.id > 0) tcModel.vendorsDisclosed.set(entry.second.id);
    return tcModel;
}

}  // namespace

TCModel& SemanticPreEncoder::process(TCModel& tcModel, const std::optional<EncodingOptions>& options)
{
    const std::shared_ptr<GVL> gvl = tcModel.getGvl();
    if (!gvl) throw errors::EncodingError("Unable to encode TCModel without a GVL");
    if (!gvl->getIsReady())
        throw errors::EncodingError("Unable to encode TCModel tcModel.gvl.readyPromise is not resolved");
    std::string language = gvl->getLanguage();
    for (char& c : language) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    tcModel.setConsentLanguage(language);
    // A TC string names the list its vendor bits were checked against.
    if (const auto version = gvl->vendorListVersion(); version && *version >= 0)
        tcModel.setVendorListVersion(model::StringOrNumber::Int(*version));
    if (const auto version = gvl->tcfPolicyVersion(); version && *version >= 0)
        tcModel.setPolicyVersion(model::StringOrNumber::Int(*version));
    if (options && options->version) tcModel.setVersion(*options->version == EncodingOptionsVersion::ONE ? 1 : 2);
    switch (tcModel.getVersion()) {
    case 1: return tcModel;
    case 2: return processVersionTwo(tcModel, gvl);
    default: throw errors::EncodingError("Invalid version " + std::to_string(tcModel.getVersion()));
    }
}

}  // namespace vardenix::services::iabtcf::core::encoder
