#pragma once

// The fixed vocabulary of the settings: the enumerations whose entries or
// ordinals the settings model stores, and the enumerations of the codes and
// key names found in the backend's settings and consent-template documents.
// An entry's ordinal is its position in declaration order, from 0; the
// model stores ordinals of THEME, DATA_EXCHANGE_TYPE and VERSION as 32-bit
// integers. The wire enumerations carry one more value per entry: an integer
// `i(entry)` or a text `s(entry)`; `wireValue(entry)` answers the same for
// fields that the record machinery reads or writes by wire value.

#include <cstdint>
#include <string_view>
#include <vector>

#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>

namespace vardenix::services::settings {

BOOST_DEFINE_ENUM_CLASS(THEME, DARK, LIGHT)

// A bulk consent decision: TRUE is consent given.
BOOST_DEFINE_ENUM_CLASS(CONSENT_STATUS, FALSE, TRUE)

BOOST_DEFINE_ENUM_CLASS(DATA_EXCHANGE_TYPE, DATA_LAYER, WINDOW_EVENT)

// The parts of a dotted settings version: MAJOR.MINOR.PATCH.
BOOST_DEFINE_ENUM_CLASS(VERSION, MAJOR, MINOR, PATCH)

// The publisher's TCF consent scope. In JSON it is the entry name, matched
// exactly: "GLOBAL" or "SERVICE".
BOOST_DEFINE_ENUM_CLASS(TCF_SCOPE, GLOBAL, SERVICE)

// The layer codes of a background-overlay entry's targets.
BOOST_DEFINE_ENUM_CLASS(LEGACY_BACKGROUND_OVERLAY_TARGET, FIRST_LAYER, SECOND_LAYER)

constexpr std::int32_t i(LEGACY_BACKGROUND_OVERLAY_TARGET target)
{
    switch (target) {
    case LEGACY_BACKGROUND_OVERLAY_TARGET::FIRST_LAYER: return 1;
    case LEGACY_BACKGROUND_OVERLAY_TARGET::SECOND_LAYER: return 3;
    }
    return 0;
}

// The codes of a data-exchange entry's type; UNKNOWN stands for any code
// the system does not act on.
BOOST_DEFINE_ENUM_CLASS(LEGACY_DATA_EXCHANGE_TYPE, DATA_LAYER, WINDOW_EVENT, UNKNOWN)

constexpr std::int32_t i(LEGACY_DATA_EXCHANGE_TYPE type)
{
    switch (type) {
    case LEGACY_DATA_EXCHANGE_TYPE::DATA_LAYER: return 1;
    case LEGACY_DATA_EXCHANGE_TYPE::WINDOW_EVENT: return 4;
    case LEGACY_DATA_EXCHANGE_TYPE::UNKNOWN: return -1;
    }
    return 0;
}

// The four consent-template keys whose value may be a lone text in place of
// a list; `s` is the JSON key.
BOOST_DEFINE_ENUM_CLASS(LEGACY_STRING_TO_LIST_PROPERTIES, DATA_COLLECTED_LIST, DATA_PURPOSES_LIST, DATA_RECIPIENTS_LIST,
                        TECHNOLOGY_USED)

constexpr std::string_view s(LEGACY_STRING_TO_LIST_PROPERTIES property)
{
    switch (property) {
    case LEGACY_STRING_TO_LIST_PROPERTIES::DATA_COLLECTED_LIST: return "dataCollectedList";
    case LEGACY_STRING_TO_LIST_PROPERTIES::DATA_PURPOSES_LIST: return "dataPurposesList";
    case LEGACY_STRING_TO_LIST_PROPERTIES::DATA_RECIPIENTS_LIST: return "dataRecipientsList";
    case LEGACY_STRING_TO_LIST_PROPERTIES::TECHNOLOGY_USED: return "technologyUsed";
    }
    return "";
}

// The version-change words of the settings document.
BOOST_DEFINE_ENUM_CLASS(LEGACY_VERSION, MAJOR, MINOR, PATCH)

constexpr std::string_view s(LEGACY_VERSION version)
{
    switch (version) {
    case LEGACY_VERSION::MAJOR: return "major";
    case LEGACY_VERSION::MINOR: return "minor";
    case LEGACY_VERSION::PATCH: return "patch";
    }
    return "";
}

constexpr std::int32_t wireValue(LEGACY_BACKGROUND_OVERLAY_TARGET target)
{
    return i(target);
}
constexpr std::int32_t wireValue(LEGACY_DATA_EXCHANGE_TYPE type)
{
    return i(type);
}
constexpr std::string_view wireValue(LEGACY_STRING_TO_LIST_PROPERTIES property)
{
    return s(property);
}
constexpr std::string_view wireValue(LEGACY_VERSION version)
{
    return s(version);
}

// Every entry of a described enumeration, in declaration order.
template <class E>
requires boost::describe::has_describe_enumerators<E>::value std::vector<E> allEntries()
{
    std::vector<E> entries;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>(
        [&](auto entry) { entries.push_back(entry.value); });
    return entries;
}

}  // namespace vardenix::services::settings
