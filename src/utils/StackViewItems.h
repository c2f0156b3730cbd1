#pragma once

// Reading one TCF list row without knowing which kind it holds: its kind,
// id, texts and switch state, for the row and card builders of the TCF
// panes.
//
// The accepted kinds are the five row records and the bare TCFFeature and
// TCFSpecialPurpose; each is told apart by its exact static type. Anything
// else - a bare TCFPurpose, TCFStack, TCFSpecialFeature or TCFVendor, a type
// derived from an accepted one, an unrelated value, std::monostate, nullptr
// or an empty std::optional - reads as "Unknown", id "-1", empty texts, off
// and enabled. No accessor fails.
//
//   kind                 type                 id        checked     switch enabled
//   PurposeProps         "purpose"            id        checked     true
//   StackProps           "stack"              id        checked     true
//   SpecialFeatureProps  "specialFeature"     id        checked     true
//   CategoryProps        "category"           slug      checked     !isEssential
//   VendorProps          "Unknown"            id        checked     true
//   TCFFeature           "tcfFeature"         id        false       true
//   TCFSpecialPurpose    "tcfSpecialPurpose"  id        false       true
//
// Ids are decimal ("-5" for a negative one). `checked` is the row's own
// switch state (the consent switch where a row has two), not the item's
// consent.

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "models/RowRecords.h"
#include "services/tcf/interfaces/TCFData.h"

namespace vardenix::utils {

// Any one row of a TCF list; std::monostate stands for an absent or
// unknown element.
using StackViewItem = std::variant<std::monostate, models::PurposeProps, models::StackProps,
                                   models::SpecialFeatureProps, models::CategoryProps, models::VendorProps,
                                   services::tcf::interfaces::TCFFeature, services::tcf::interfaces::TCFSpecialPurpose>;

std::string getStackViewItemType(const StackViewItem& element);
std::string getStackViewItemId(const StackViewItem& element);
std::string getStackViewItemTitle(const StackViewItem& element);
std::string getStackViewItemDescription(const StackViewItem& element);
std::string getStackViewItemDescriptionLegal(const StackViewItem& element);
bool getStackViewItemCheckedStatus(const StackViewItem& element);
bool getStackViewItemSwitchEnabled(const StackViewItem& element);

namespace detail {

template <class T, class Variant>
inline constexpr bool isAlternative = false;
template <class T, class... Alternatives>
inline constexpr bool isAlternative<T, std::variant<Alternatives...>> = (std::is_same_v<T, Alternatives> || ...);

template <class T>
struct IsOptional : std::false_type {
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
};

// The row `element` is when its exact type is an accepted kind, else the
// unknown one.
template <class T>
StackViewItem stackViewItemOf(const T& element)
{
    if constexpr (isAlternative<T, StackViewItem>) {
        return StackViewItem(element);
    } else if constexpr (IsOptional<T>::value) {
        return element ? stackViewItemOf(*element) : StackViewItem();
    } else {
        return StackViewItem();
    }
}

template <class T>
concept NotStackViewItem = !std::is_same_v<T, StackViewItem>;

}  // namespace detail

// The same accessors for an element of any type.
template <detail::NotStackViewItem T>
std::string getStackViewItemType(const T& element)
{
    return getStackViewItemType(detail::stackViewItemOf(element));
}
template <detail::NotStackViewItem T>
std::string getStackViewItemId(const T& element)
{
    return getStackViewItemId(detail::stackViewItemOf(element));
}
template <detail::NotStackViewItem T>
std::string getStackViewItemTitle(const T& element)
{
    return getStackViewItemTitle(detail::stackViewItemOf(element));
}
template <detail::NotStackViewItem T>
std::string getStackViewItemDescription(const T& element)
{
    return getStackViewItemDescription(detail::stackViewItemOf(element));
}
template <detail::NotStackViewItem T>
std::string getStackViewItemDescriptionLegal(const T& element)
{
    return getStackViewItemDescriptionLegal(detail::stackViewItemOf(element));
}
template <detail::NotStackViewItem T>
bool getStackViewItemCheckedStatus(const T& element)
{
    return getStackViewItemCheckedStatus(detail::stackViewItemOf(element));
}
template <detail::NotStackViewItem T>
bool getStackViewItemSwitchEnabled(const T& element)
{
    return getStackViewItemSwitchEnabled(detail::stackViewItemOf(element));
}

}  // namespace vardenix::utils
