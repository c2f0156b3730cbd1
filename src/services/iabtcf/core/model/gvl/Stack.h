#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/records/Record.h"

namespace vardenix::services::iabtcf::core::model::gvl {

// A stack: purposes and special features that a screen may show as one.
// Id lists keep the file's order and duplicates. Every key is required.
struct Stack {
    std::vector<std::int32_t> purposes;
    std::vector<std::int32_t> specialFeatures;
    std::string description;
    std::int32_t id = 0;
    std::string name;
    bool operator==(const Stack&) const = default;
};
VARDENIX_RECORD(Stack, (purposes, specialFeatures, description, id, name))

}  // namespace vardenix::services::iabtcf::core::model::gvl
