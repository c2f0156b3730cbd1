#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "modules/records/FieldRules.h"
#include "modules/records/JsonWriter.h"

namespace vardenix::modules::records {

// A record: a struct whose fields are listed with VARDENIX_RECORD.
template <class T>
concept Record = boost::describe::has_describe_members<T>::value && requires
{
    {
        recordName(static_cast<const T*>(nullptr))
        } -> std::convertible_to<std::string_view>;
};

// A list of records, written and read as a JSON array.
template <class T>
concept RecordList = detail::IsVector<T>::value && Record<typename T::value_type>;

// An enumeration declared with BOOST_DESCRIBE_ENUM or BOOST_DEFINE_ENUM_CLASS.
template <class E>
concept DescribedEnum = std::is_enum_v<E> && boost::describe::has_describe_enumerators<E>::value;

// An object the platform provides (a font): it brings its own hash and
// description, found by argument-dependent lookup, and has no JSON form.
template <class T>
concept PlatformObject = requires(const T& value)
{
    {
        platformHash(value)
        } -> std::convertible_to<std::int32_t>;
    {
        platformDescription(value)
        } -> std::convertible_to<std::string>;
};

// An enumeration with a wire value beside each entry: `wireValue(E)` declared
// next to the enum returns a text or an integer.
template <class E>
concept WireEnum = DescribedEnum<E> && requires(E entry)
{
    wireValue(entry);
};

// The entry's position in declaration order, or nullopt for a value that is
// none of the entries.
template <DescribedEnum E>
std::optional<std::int32_t> enumOrdinal(E value)
{
    std::optional<std::int32_t> ordinal;
    std::int32_t index = 0;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto entry) {
        if (!ordinal && entry.value == value) {
            ordinal = index;
        }
        ++index;
    });
    return ordinal;
}

// The entry's name, or nullopt for a value that is none of the entries.
template <DescribedEnum E>
std::optional<std::string_view> enumName(E value)
{
    std::optional<std::string_view> name;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto entry) {
        if (!name && entry.value == value) {
            name = entry.name;
        }
    });
    return name;
}

namespace detail {

template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T>
inline constexpr std::size_t fieldCount = boost::mp11::mp_size<Members<T>>::value;

template <class T, std::size_t I>
using MemberAt = boost::mp11::mp_at_c<Members<T>, I>;

template <class T, class D>
using MemberType = std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>;

}  // namespace detail

// How one field is named, required and decoded: the field's defaults with
// the record's rule for it applied.
template <class M>
struct FieldLayout {
    std::string key;
    // `"key":` as the JSON writer writes it, ready to append.
    std::string jsonPrefix;
    bool required = true;
    std::optional<M> defaultValue;
    bool loneStringAsList = false;
    bool byWireValue = false;
    FieldDecoder<M> decoder = nullptr;
};

namespace detail {

template <class T, class Indices>
struct LayoutTuple;
template <class T, std::size_t... I>
struct LayoutTuple<T, std::index_sequence<I...>> {
    using type = std::tuple<FieldLayout<MemberType<T, MemberAt<T, I>>>...>;
};

}  // namespace detail

// Everything the generic code needs to know about a record type, computed
// once per type from its field list and its rules.
template <Record T>
struct RecordLayout {
    static constexpr std::size_t size = detail::fieldCount<T>;

    std::string_view name;
    typename detail::LayoutTuple<T, std::make_index_sequence<size>>::type fields;
    // JSON keys sorted, with the index of their field, for reading.
    std::vector<std::pair<std::string, std::size_t>> keyIndex;
    // An open-addressing table over keyIndex: each slot holds a position in
    // keyIndex plus one, or 0 when empty. A key is looked up with one probe
    // hash and, almost always, one comparison.
    std::vector<std::uint16_t> keySlots;

    // The slot a key starts its probe at. Samples the length and a few bytes
    // rather than every byte: keys are short and mostly differ there.
    static std::size_t probeStart(std::string_view key, std::size_t mask)
    {
        std::size_t h = key.size();
        if (!key.empty()) {
            const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(key[i]); };
            h = h * 131 + byteAt(0);
            h = h * 131 + byteAt(key.size() - 1);
            h = h * 131 + byteAt(key.size() / 2);
            h = h * 131 + byteAt(key.size() * 3 / 4);
        }
        h ^= h >> 7;
        return h & mask;
    }

    // The index of the field with JSON key `key`, or nullopt.
    std::optional<std::size_t> indexOf(std::string_view key) const
    {
        const std::size_t mask = keySlots.size() - 1;
        for (std::size_t slot = probeStart(key, mask);; slot = (slot + 1) & mask) {
            const std::uint16_t entry = keySlots[slot];
            if (entry == 0) {
                return std::nullopt;
            }
            const auto& candidate = keyIndex[entry - 1u];
            if (candidate.first == key) {
                return candidate.second;
            }
        }
    }
};

namespace detail {

template <class T>
concept HasRules = requires
{
    recordRules(static_cast<const T*>(nullptr));
};

template <class M, class T, class RuleM>
bool applyRule(FieldLayout<M>& layout, M T::*pointer, const FieldRule<T, RuleM>& rule)
{
    if constexpr (!std::is_same_v<M, RuleM>) {
        return false;
    } else {
        if (rule.member() != pointer) {
            return false;
        }
        if (rule.jsonKey()) {
            layout.key = *rule.jsonKey();
        }
        if (rule.defaultValue()) {
            layout.required = false;
            layout.defaultValue = rule.defaultValue();
        }
        layout.loneStringAsList = layout.loneStringAsList || rule.acceptsLoneString();
        layout.byWireValue = layout.byWireValue || rule.usesWireValue();
        if (rule.customDecoder()) {
            layout.decoder = rule.customDecoder();
        }
        return true;
    }
}

template <Record T>
RecordLayout<T> buildRecordLayout()
{
    RecordLayout<T> layout;
    layout.name = recordName(static_cast<const T*>(nullptr));
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<RecordLayout<T>::size>>([&](auto index) {
        using D = MemberAt<T, decltype(index)::value>;
        std::get<decltype(index)::value>(layout.fields).key = D::name;
    });
    if constexpr (HasRules<T>) {
        const auto ruleSet = recordRules(static_cast<const T*>(nullptr));
        std::apply(
            [&](const auto&... rule) {
                const auto applyToSomeField = [&](const auto& oneRule) {
                    bool used = false;
                    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<RecordLayout<T>::size>>([&](auto index) {
                        using D = MemberAt<T, decltype(index)::value>;
                        used = applyRule(std::get<decltype(index)::value>(layout.fields), D::pointer, oneRule) || used;
                    });
                    if (!used) {
                        throw std::logic_error("A rule of record " + std::string(layout.name) +
                                               " names a member that is not in its field list");
                    }
                };
                (applyToSomeField(rule), ...);
            },
            ruleSet.rules);
    }
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<RecordLayout<T>::size>>([&](auto index) {
        auto& field = std::get<decltype(index)::value>(layout.fields);
        field.jsonPrefix = jsonString(field.key) + ":";
        layout.keyIndex.emplace_back(field.key, decltype(index)::value);
    });
    std::sort(layout.keyIndex.begin(), layout.keyIndex.end());
    for (std::size_t i = 1; i < layout.keyIndex.size(); ++i) {
        if (layout.keyIndex[i - 1].first == layout.keyIndex[i].first) {
            throw std::logic_error("Record " + std::string(layout.name) + " has two fields with the JSON key '" +
                                   layout.keyIndex[i].first + "'");
        }
    }
    // At most half full, so that a probe for an absent key ends soon.
    std::size_t slotCount = 4;
    while (slotCount < layout.keyIndex.size() * 2) {
        slotCount *= 2;
    }
    layout.keySlots.assign(slotCount, 0);
    for (std::size_t i = 0; i < layout.keyIndex.size(); ++i) {
        std::size_t slot = RecordLayout<T>::probeStart(layout.keyIndex[i].first, slotCount - 1);
        while (layout.keySlots[slot] != 0) {
            slot = (slot + 1) & (slotCount - 1);
        }
        layout.keySlots[slot] = static_cast<std::uint16_t>(i + 1);
    }
    return layout;
}

}  // namespace detail

// The layout of record type T, built on first use and shared afterwards.
template <Record T>
const RecordLayout<T>& recordSpec()
{
    static const RecordLayout<T> layout = detail::buildRecordLayout<T>();
    return layout;
}

}  // namespace vardenix::modules::records
