#pragma once

#include <string>
#include <type_traits>

#include "modules/records/JsonWriter.h"
#include "modules/records/RecordLayout.h"

namespace vardenix::modules::records {

namespace detail {

template <class>
inline constexpr bool unprintableType = false;

template <class T>
void appendText(std::string& out, const T& value);

template <class T>
void appendRecordText(std::string& out, const T& record)
{
    const auto& layout = recordSpec<T>();
    out += layout.name;
    out += '(';
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<RecordLayout<T>::size>>([&](auto index) {
        constexpr std::size_t I = decltype(index)::value;
        if constexpr (I > 0) {
            out += ", ";
        }
        out += std::get<I>(layout.fields).key;
        out += '=';
        appendText(out, record.*MemberAt<T, I>::pointer);
    });
    out += ')';
}

template <class T>
void appendText(std::string& out, const T& value)
{
    if constexpr (PlatformObject<T>) {
        out += platformDescription(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_signed_v<T>) {
            appendJsonInteger(out, value);
        } else {
            appendJsonUnsigned(out, value);
        }
    } else if constexpr (std::is_same_v<T, double>) {
        out += formatDouble(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out += value;
    } else if constexpr (DescribedEnum<T>) {
        const auto name = enumName(value);
        if (name) {
            out += *name;
        } else {
            appendJsonInteger(out, static_cast<std::int64_t>(static_cast<std::underlying_type_t<T>>(value)));
        }
    } else if constexpr (IsOptional<T>::value) {
        if (value) {
            appendText(out, *value);
        } else {
            out += "null";
        }
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ", ";
            }
            first = false;
            appendText(out, element);
        }
        out += ']';
    } else if constexpr (Record<T>) {
        appendRecordText(out, value);
    } else {
        static_assert(unprintableType<T>, "This field type has no text form");
    }
}

}  // namespace detail

// The record's text form: its simple name, "(", each field as name=value
// separated by ", ", ")". Texts are written unquoted, flags as true/false,
// numbers as the JSON writer writes them, null as "null", lists as
// "[a, b]", enum entries by name, nested records and platform objects by
// their own text form. A renamed field shows its JSON key ("default=...").
template <class T>
requires Record<T> || RecordList<T> std::string toString(const T& value)
{
    std::string out;
    detail::appendText(out, value);
    return out;
}

}  // namespace vardenix::modules::records
