#pragma once

#include <cstdint>
#include <string>

#include "modules/records/Record.h"

namespace vardenix::services::iabtcf::core::model::gvl {

// A purpose or a special purpose of the vendor list, in the list's current
// language. Every key is required.
struct Purpose {
    std::string description;
    std::string descriptionLegal;
    std::int32_t id = 0;
    std::string name;
    bool operator==(const Purpose&) const = default;
};
VARDENIX_RECORD(Purpose, (description, descriptionLegal, id, name))

}  // namespace vardenix::services::iabtcf::core::model::gvl
