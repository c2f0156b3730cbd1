#pragma once

// Turns the TCF data and the category list into the ordered rows of the TCF
// lists. Stateless; every operation answers a new list and leaves its input
// as it was. No row is filtered out: every source item yields one row.

#include <vector>

#include "models/RowRecords.h"

namespace vardenix::models {

class VardenixMaps {
public:
    VardenixMaps() = delete;

    // By purpose id, ascending; equal ids keep their order in `tcfData`.
    // `checked` and `legitimateInterestChecked` are the purpose's consents.
    static std::vector<PurposeProps> mapPurposes(const services::tcf::interfaces::TCFData& tcfData);

    // By stack id, ascending and stable. A stack is on when a purpose or a
    // special feature of `tcfData` that it names has consent (legitimate
    // interest does not count); ids that name no item are ignored.
    static std::vector<StackProps> mapStacks(const services::tcf::interfaces::TCFData& tcfData);

    // By special-feature id, ascending and stable; `checked` is its consent.
    static std::vector<SpecialFeatureProps> mapSpecialFeatures(const services::tcf::interfaces::TCFData& tcfData);

    // In the order given. An essential category is on; any other is on when
    // one of its services has consent.
    static std::vector<CategoryProps> mapCategories(const std::vector<services::settings::Category>& categories);

    // By vendor id, ascending and stable; the flags are the vendor's consents.
    static std::vector<VendorProps> mapVendors(const services::tcf::interfaces::TCFData& tcfData);
};

}  // namespace vardenix::models
