#pragma once

// The kind of a consent decision and who made it. Each entry carries a wire
// value: the backend receives the wire value, while JSON kept on the device
// names the entry. Both enumerations end in an entry whose wire value is
// empty and which stands for "none of the others".

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>

#include "modules/records/RecordLayout.h"

namespace vardenix::services::dataFacade {

BOOST_DEFINE_ENUM_CLASS(CONSENT_ACTION, ACCEPT_ALL_SERVICES, DENY_ALL_SERVICES, ESSENTIAL_CHANGE, INITIAL_PAGE_LOAD,
                        NON_EU_REGION, SESSION_RESTORED, UPDATE_SERVICES, TCF_STRING_CHANGE, NONE_ACTION)

BOOST_DEFINE_ENUM_CLASS(CONSENT_TYPE, EXPLICIT, IMPLICIT, NONE_TYPE)

// The text the backend receives for the entry.
constexpr std::string_view wireValue(CONSENT_ACTION action)
{
    switch (action) {
    case CONSENT_ACTION::ACCEPT_ALL_SERVICES: return "onAcceptAllServices";
    case CONSENT_ACTION::DENY_ALL_SERVICES: return "onDenyAllServices";
    case CONSENT_ACTION::ESSENTIAL_CHANGE: return "onEssentialChange";
    case CONSENT_ACTION::INITIAL_PAGE_LOAD: return "onInitialPageLoad";
    case CONSENT_ACTION::NON_EU_REGION: return "onNonEURegion";
    case CONSENT_ACTION::SESSION_RESTORED: return "onSessionRestored";
    case CONSENT_ACTION::UPDATE_SERVICES: return "onUpdateServices";
    case CONSENT_ACTION::TCF_STRING_CHANGE: return "onTcfStringChange";
    case CONSENT_ACTION::NONE_ACTION: return "";
    }
    return "";
}

// The text the backend receives for the entry.
constexpr std::string_view wireValue(CONSENT_TYPE type)
{
    switch (type) {
    case CONSENT_TYPE::EXPLICIT: return "explicit";
    case CONSENT_TYPE::IMPLICIT: return "implicit";
    case CONSENT_TYPE::NONE_TYPE: return "";
    }
    return "";
}

// The entries of E in declaration order.
template <modules::records::DescribedEnum E>
auto values()
{
    using Entries = boost::describe::describe_enumerators<E>;
    std::array<E, boost::mp11::mp_size<Entries>::value> entries{};
    std::size_t index = 0;
    boost::mp11::mp_for_each<Entries>([&](auto entry) { entries[index++] = entry.value; });
    return entries;
}

// The entries of E sorted by name in character-code order, so that
// NONE_ACTION comes before NON_EU_REGION.
template <modules::records::DescribedEnum E>
auto VALUES()
{
    auto entries = values<E>();
    std::sort(entries.begin(), entries.end(),
              [](E left, E right) { return *modules::records::enumName(left) < *modules::records::enumName(right); });
    return entries;
}

// The first entry, in declaration order, whose wire value is exactly `s`
// (whole text, case-sensitive); nullopt when there is none. Entry names are
// not recognised.
template <modules::records::WireEnum E>
std::optional<E> fromWire(std::string_view s)
{
    std::optional<E> found;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto entry) {
        if (!found && wireValue(entry.value) == s) {
            found = entry.value;
        }
    });
    return found;
}

// The entry of E whose wire value is exactly `s`, or E's "none" entry when
// no entry has it. Never fails; defined for CONSENT_ACTION and CONSENT_TYPE:
// from<CONSENT_ACTION>("onTcfStringChange").
template <class E>
E from(std::string_view s) = delete;

template <>
inline CONSENT_ACTION from<CONSENT_ACTION>(std::string_view s)
{
    return fromWire<CONSENT_ACTION>(s).value_or(CONSENT_ACTION::NONE_ACTION);
}

template <>
inline CONSENT_TYPE from<CONSENT_TYPE>(std::string_view s)
{
    return fromWire<CONSENT_TYPE>(s).value_or(CONSENT_TYPE::NONE_TYPE);
}

}  // namespace vardenix::services::dataFacade
