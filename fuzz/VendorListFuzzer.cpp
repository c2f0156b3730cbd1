// Any text as a vendor-list document and as a translation file: it reads, or
// fails with the reader's error. A list that reads becomes a vendor list
// object, which is then asked what the SDK asks of it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "modules/records/JsonReader.h"
#include "platform/foundation/Context.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/errors/Errors.h"
#include "services/iabtcf/core/model/gvl/VendorListReader.h"

using namespace vardenix;
using services::iabtcf::core::GVL;
namespace gvl = services::iabtcf::core::model::gvl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietConsole();
    const auto& context = fuzz::offlineContext();
    const auto text = fuzz::asText(data, size);

    try {
        gvl::readDeclarations(text);
    } catch (const modules::records::JsonReadError&) {
    }

    std::shared_ptr<const gvl::VendorList> list;
    try {
        list = gvl::readVendorList(text);
    } catch (const modules::records::JsonReadError&) {
        return 0;
    }
    GVL vendorList(context, list);
    std::vector<std::int32_t> someIds;
    for (std::int32_t id = 1; id <= 12; ++id) {
        vendorList.getVendorsWithConsentPurpose(id);
        vendorList.getVendorsWithLegIntPurpose(id);
        vendorList.getVendorsWithFlexiblePurpose(id);
        vendorList.getVendorsWithSpecialPurpose(id);
        vendorList.getVendorsWithFeature(id);
        vendorList.getVendorsWithSpecialFeature(id);
    }
    const std::vector<std::int32_t>& ids = vendorList.vendorIds();
    for (std::size_t i = 0; i < ids.size(); i += 2) someIds.push_back(ids[i]);
    vendorList.narrowVendorsTo(someIds);
    vendorList.getVendorsWithConsentPurpose(1);
    vendorList.getJson();
    return 0;
}
