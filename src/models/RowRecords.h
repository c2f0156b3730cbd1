#pragma once

// The rows of the TCF lists of the consent screen: one item (a purpose, a
// stack, a special feature, a category or a vendor) beside the state of its
// switch. Plain value records: the item is a copy of the mapped one, so a
// pane that changes a choice writes it into the TCF working copy by the
// item's id, never through a row.
//
// Hash: the fields in declaration order, h = 31 * h + hash(field), flags as
// 1 or 0 and the item by its own record hash. Text form:
// "PurposeProps(checked=true, legitimateInterestChecked=false, purpose=TCFPurpose(...))".

#include "modules/records/Record.h"
#include "services/settings/Category.h"
#include "services/tcf/interfaces/TCFData.h"

namespace vardenix::models {

// A purpose with its consent and legitimate-interest switch states.
struct PurposeProps {
    bool checked = false;
    bool legitimateInterestChecked = false;
    services::tcf::interfaces::TCFPurpose purpose;
    bool operator==(const PurposeProps&) const = default;
};
VARDENIX_RECORD(PurposeProps, (checked, legitimateInterestChecked, purpose))

// A stack with its switch state.
struct StackProps {
    bool checked = false;
    services::tcf::interfaces::TCFStack stack;
    bool operator==(const StackProps&) const = default;
};
VARDENIX_RECORD(StackProps, (checked, stack))

// A special feature with its switch state.
struct SpecialFeatureProps {
    bool checked = false;
    services::tcf::interfaces::TCFSpecialFeature specialFeature;
    bool operator==(const SpecialFeatureProps&) const = default;
};
VARDENIX_RECORD(SpecialFeatureProps, (checked, specialFeature))

// A category (a non-IAB purpose of the TCF screen) with its switch state.
// The item comes first here, unlike in the other rows.
struct CategoryProps {
    services::settings::Category category;
    bool checked = false;
    bool operator==(const CategoryProps&) const = default;
};
VARDENIX_RECORD(CategoryProps, (category, checked))

// A vendor with its consent and legitimate-interest switch states.
struct VendorProps {
    bool checked = false;
    bool legitimateInterestChecked = false;
    services::tcf::interfaces::TCFVendor vendor;
    bool operator==(const VendorProps&) const = default;
};
VARDENIX_RECORD(VendorProps, (checked, legitimateInterestChecked, vendor))

}  // namespace vardenix::models
