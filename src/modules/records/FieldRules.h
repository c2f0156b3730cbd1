#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <boost/describe/enumerators.hpp>
#include <boost/json/fwd.hpp>

namespace vardenix::modules::records {

namespace detail {

template <class T>
struct IsOptional : std::false_type {
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
};

template <class T>
struct IsVector : std::false_type {
};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
};

// The type inside any number of std::optional and std::vector layers.
template <class T>
struct Innermost {
    using type = T;
};
template <class T>
struct Innermost<std::optional<T>> : Innermost<T> {
};
template <class T, class A>
struct Innermost<std::vector<T, A>> : Innermost<T> {
};

template <class T>
struct IsStringList : std::false_type {
};
template <>
struct IsStringList<std::vector<std::string>> : std::true_type {
};
template <>
struct IsStringList<std::optional<std::vector<std::string>>> : std::true_type {
};

}  // namespace detail

// Reads a field's JSON value in place of the built-in rules. `key` is the
// field's JSON key, for error messages; a decoder reports a bad value by
// throwing JsonReadError. It receives the value as found, null included.
template <class M>
using FieldDecoder = M (*)(const boost::json::value& value, std::string_view key);

// What a record's field list cannot say about one field. Built with field()
// inside VARDENIX_RECORD_RULES; a field without a rule keeps the defaults:
// JSON key and text-form name equal to the member's name, key required,
// enum values by entry name, built-in decoding.
template <class T, class M>
class FieldRule {
public:
    explicit FieldRule(M T::*member) : member_(member) {}

    // The JSON key, and the name in the text form, when the member cannot
    // carry it (a C++ keyword: member `default_`, key "default").
    FieldRule key(std::string_view jsonKey) const
    {
        FieldRule copy = *this;
        copy.key_ = std::string(jsonKey);
        return copy;
    }

    // The key may be absent; the field then takes `defaultValue`. Present,
    // the value is read as usual, so null is accepted only by an
    // std::optional field.
    FieldRule optional(M defaultValue) const
    {
        FieldRule copy = *this;
        copy.defaultValue_ = std::move(defaultValue);
        return copy;
    }

    // The key may be absent; the field then takes its type's empty value
    // ("", false, 0, an empty list, null).
    FieldRule optional() const { return optional(M{}); }

    // A lone JSON value in place of the list is read as a list of that one
    // value, so a lone string becomes a one-element list; the elements must
    // still be strings. Only for a list of texts.
    FieldRule loneStringAsList() const
    {
        static_assert(detail::IsStringList<M>::value,
                      "loneStringAsList applies to a std::vector<std::string> field only");
        FieldRule copy = *this;
        copy.loneStringAsList_ = true;
        return copy;
    }

    // Enum values of this field are written and read as their wire value
    // (the `wireValue(E)` declared beside the enum) instead of the entry name.
    FieldRule byWireValue() const
    {
        using Enum = typename detail::Innermost<M>::type;
        static_assert(boost::describe::has_describe_enumerators<Enum>::value,
                      "byWireValue applies to fields holding a described enum");
        FieldRule copy = *this;
        copy.byWireValue_ = true;
        return copy;
    }

    // Reads the field with `decode` instead of the built-in rules; writing is
    // unchanged.
    FieldRule decoder(FieldDecoder<M> decode) const
    {
        FieldRule copy = *this;
        copy.decoder_ = decode;
        return copy;
    }

    M T::*member() const { return member_; }
    const std::optional<std::string>& jsonKey() const { return key_; }
    const std::optional<M>& defaultValue() const { return defaultValue_; }
    bool acceptsLoneString() const { return loneStringAsList_; }
    bool usesWireValue() const { return byWireValue_; }
    FieldDecoder<M> customDecoder() const { return decoder_; }

private:
    M T::*member_;
    std::optional<std::string> key_;
    std::optional<M> defaultValue_;
    bool loneStringAsList_ = false;
    bool byWireValue_ = false;
    FieldDecoder<M> decoder_ = nullptr;
};

// Starts the rule of one field: field(&Self::member).
template <class T, class M>
FieldRule<T, M> field(M T::*member)
{
    return FieldRule<T, M>(member);
}

// The rules of one record, as returned by the function that
// VARDENIX_RECORD_RULES declares.
template <class... Rules>
struct FieldRules {
    explicit FieldRules(Rules... ruleList) : rules(std::move(ruleList)...) {}
    std::tuple<Rules...> rules;
};

}  // namespace vardenix::modules::records
