#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "modules/records/RecordLayout.h"
#include "modules/records/TextHash.h"

namespace vardenix::modules::records {

namespace detail {

template <class>
inline constexpr bool unsupportedType = false;

// Folds 64 bits into 32 the way the JVM hashes a long.
constexpr std::int32_t foldBits(std::uint64_t bits)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits ^ (bits >> 32)));
}

// The hash of a double. Equal values must hash alike, and -0.0 == 0.0, so
// both hash as 0.0; every NaN hashes as the one canonical NaN.
inline std::int32_t doubleHash(double value)
{
    if (value == 0) {
        value = 0.0;
    } else if (std::isnan(value)) {
        value = std::numeric_limits<double>::quiet_NaN();
    }
    return foldBits(std::bit_cast<std::uint64_t>(value));
}

template <class T>
std::int32_t valueHash(const T& value);

template <class T>
std::int32_t recordHash(const T& record)
{
    std::uint32_t hash = 0;
    bool first = true;
    boost::mp11::mp_for_each<Members<T>>([&](auto member) {
        const auto fieldHash = static_cast<std::uint32_t>(valueHash(record.*member.pointer));
        hash = first ? fieldHash : 31 * hash + fieldHash;
        first = false;
    });
    return static_cast<std::int32_t>(hash);
}

template <class T>
std::int32_t valueHash(const T& value)
{
    if constexpr (PlatformObject<T>) {
        return static_cast<std::int32_t>(platformHash(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? 1 : 0;
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (sizeof(T) > sizeof(std::int32_t)) {
            return foldBits(static_cast<std::uint64_t>(value));
        } else {
            return static_cast<std::int32_t>(value);
        }
    } else if constexpr (std::is_same_v<T, double>) {
        return doubleHash(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return textHash(value);
    } else if constexpr (DescribedEnum<T>) {
        // A value outside the entries still hashes consistently with ==.
        const auto ordinal = enumOrdinal(value);
        return ordinal ? *ordinal : static_cast<std::int32_t>(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (IsOptional<T>::value) {
        return value ? valueHash(*value) : 0;
    } else if constexpr (IsVector<T>::value) {
        std::uint32_t hash = 1;
        for (const auto& element : value) {
            hash = 31 * hash + static_cast<std::uint32_t>(valueHash(element));
        }
        return static_cast<std::int32_t>(hash);
    } else if constexpr (Record<T>) {
        return recordHash(value);
    } else {
        static_assert(unsupportedType<T>, "This field type has no record hash");
    }
}

}  // namespace detail

// The record's 32-bit hash: the first field's hash, then h = 31 * h + the
// next field's hash for each further field, wrapping at 32 bits. Flags hash
// as 1 or 0, integers as their value (64-bit ones folded), doubles by their
// bits, enum entries as their ordinal, null as 0, a list as 1 extended the
// same way over its elements, texts by textHash, nested records by this rule
// and platform objects by their platformHash. Equal records hash alike.
template <class T>
requires Record<T> || RecordList<T> std::int32_t hashOf(const T& value)
{
    return detail::valueHash(value);
}

}  // namespace vardenix::modules::records
