#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "services/iabtcf/core/encoder/field/FieldTable.h"

namespace vardenix::services::iabtcf::core::encoder {

// The per-field values of one TC model from which the in-app keys are made,
// indexed by field: integers as they are, everything else as its bits
// ("0"/"1" text) or its text. A field that no walked segment carries keeps
// its start value: nothing for an integer, "AA" (no country) for a text,
// empty bits.
struct EncodedTCFKeys {
    using Value = std::variant<std::monostate, std::int32_t, std::string>;
    // The start value of a text: the model's "no country".
    static constexpr std::string_view kUnsetText = "AA";
    std::array<Value, field::FieldTable::entries.size()> values;

    EncodedTCFKeys()
    {
        for (const auto& entry : field::FieldTable::entries) {
            Value& value = values[static_cast<std::size_t>(entry.field)];
            if (entry.keyForm == field::KeyForm::Text)
                value = std::string(kUnsetText);
            else if (entry.keyForm != field::KeyForm::Integer)
                value = std::string();
        }
    }
    const Value& operator[](model::Fields field) const { return values[static_cast<std::size_t>(field)]; }
    Value& operator[](model::Fields field) { return values[static_cast<std::size_t>(field)]; }
};

}  // namespace vardenix::services::iabtcf::core::encoder
