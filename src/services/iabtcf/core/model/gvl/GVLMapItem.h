#pragma once

#include <concepts>
#include <cstdint>
#include <string>

namespace vardenix::services::iabtcf::core::model::gvl {

// The items of the vendor-list maps that carry an id and a name: Purpose,
// Feature, Stack and Vendor (not Overflow). The records stay plain value
// structs, so this is a compile-time interface over their public members
// rather than a base class.
template <class T>
concept GVLMapItem = requires(T item)
{
    {
        item.id
        } -> std::convertible_to<std::int32_t>;
    {
        item.name
        } -> std::convertible_to<std::string>;
};

}  // namespace vardenix::services::iabtcf::core::model::gvl
