#pragma once

// The values that travel through the CMP API: the parameters of a call, the
// list a callback receives and the list a custom command receives are all
// lists of `Value`.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vardenix::services::iabtcf::core::model::gvl {
class VendorList;
}

namespace vardenix::services::iabtcf::cmpApi::response {
class Response;
struct GVLData;
}  // namespace vardenix::services::iabtcf::cmpApi::response

namespace vardenix::services::iabtcf::cmpApi {

// One value of the standard's loosely typed lists: none, a flag, an integer,
// a text, a list, a vendor list handed in by the caller (GVLData), or one of
// the things a command answers with (a response, a vendor list). Responses
// are shared, not copied: every holder sees the same object.
class Value {
public:
    using List = std::vector<Value>;
    using Storage =
        std::variant<std::monostate, bool, std::int64_t, std::string, List, std::shared_ptr<const response::GVLData>,
                     std::shared_ptr<response::Response>, std::shared_ptr<const core::model::gvl::VendorList>>;

    Value() = default;
    Value(std::nullopt_t) {}
    Value(bool flag) : storage_(flag) {}
    template <std::integral I>
    requires(!std::same_as<I, bool>) Value(I number) : storage_(static_cast<std::int64_t>(number)) {}
    Value(std::string text) : storage_(std::move(text)) {}
    Value(const char* text) : storage_(std::string(text)) {}
    Value(List list) : storage_(std::move(list)) {}
    Value(std::shared_ptr<const response::GVLData> data) : storage_(std::move(data)) {}
    // The vendor list is ruled out first: it is incomplete here, and clang
    // refuses to ask is_base_of about an incomplete type.
    template <class R>
    requires(!std::is_same_v<std::remove_cv_t<R>, core::model::gvl::VendorList> &&
             std::is_base_of_v<response::Response, R>) Value(std::shared_ptr<R> response)
        : storage_(std::shared_ptr<response::Response>(std::move(response)))
    {
    }
    Value(std::shared_ptr<const core::model::gvl::VendorList> list) : storage_(std::move(list)) {}

    // A list of integers, the usual vendor-id parameter.
    static Value ids(const std::vector<std::int32_t>& ids)
    {
        List list;
        list.reserve(ids.size());
        for (std::int32_t id : ids) list.emplace_back(id);
        return Value(std::move(list));
    }

    bool isNone() const { return std::holds_alternative<std::monostate>(storage_); }
    template <class T>
    bool is() const
    {
        return std::holds_alternative<T>(storage_);
    }
    // The held value when it is a T, else null.
    template <class T>
    const T* getIf() const
    {
        return std::get_if<T>(&storage_);
    }
    const Storage& storage() const { return storage_; }

    // Same kind and same content; shared objects compare by identity.
    bool operator==(const Value&) const = default;

private:
    Storage storage_;
};

using Values = Value::List;

// Every callback of the CMP API, and every custom command, takes one list of
// values. A callback receives the standard's two-element list: a refusal is
// (none, false), an answer (the response's value, true). An empty function
// stands for "no callback".
using Callback = std::function<void(const Values&)>;

inline Values refusal()
{
    return Values{Value(), Value(false)};
}
inline Values answer(Value value)
{
    return Values{std::move(value), Value(true)};
}

// Whether a callback's list is an answer (its second value is true).
inline bool isAnswer(const Values& values)
{
    if (values.size() != 2) return false;
    const bool* flag = values[1].getIf<bool>();
    return flag != nullptr && *flag;
}

}  // namespace vardenix::services::iabtcf::cmpApi
