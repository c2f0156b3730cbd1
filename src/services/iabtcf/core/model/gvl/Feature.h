#pragma once

#include <cstdint>
#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::iabtcf::core::model::gvl {

// A feature or a special feature of the vendor list, in the list's current
// language. Every key is required.
struct Feature {
    std::string description;
    std::string descriptionLegal;
    std::int32_t id = 0;
    std::string name;
    bool operator==(const Feature&) const = default;
};
VARDENIX_RECORD(Feature, (description, descriptionLegal, id, name))

}  // namespace vardenix::services::iabtcf::core::model::gvl
