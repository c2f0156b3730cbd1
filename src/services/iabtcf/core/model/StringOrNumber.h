#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace vardenix::services::iabtcf::core::model {

// A number given either as an integer or as text (the TC model's setters
// accept both where the exported interface does).
struct StringOrNumber {
    std::variant<std::int32_t, std::string> value;

    static StringOrNumber Int(std::int32_t v) { return {v}; }
    static StringOrNumber String(std::string v) { return {std::move(v)}; }

    bool isInt() const { return std::holds_alternative<std::int32_t>(value); }
    std::int32_t asInt() const { return std::get<std::int32_t>(value); }
    const std::string& asString() const { return std::get<std::string>(value); }
    // The wrapped number in decimal, or the wrapped text.
    std::string text() const { return isInt() ? std::to_string(asInt()) : asString(); }

    bool operator==(const StringOrNumber&) const = default;
};

}  // namespace vardenix::services::iabtcf::core::model
