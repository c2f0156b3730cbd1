#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "services/iabtcf/core/model/RestrictionType.h"

namespace vardenix::services::iabtcf::cmpApi::response {

// The publisher restrictions as a response shows them: purpose id (decimal
// text) to vendor id (decimal text) to the restriction type, both levels in
// the order first met; or a map of texts. Every response made here uses the
// first form.
struct Restrictions {
    using VendorTypes = std::vector<std::pair<std::string, core::model::RestrictionType>>;
    using MapOfMap = std::vector<std::pair<std::string, VendorTypes>>;
    using MapOfString = std::vector<std::pair<std::string, std::string>>;

    std::variant<MapOfMap, MapOfString> value;

    const MapOfMap* mapOfMap() const { return std::get_if<MapOfMap>(&value); }

    bool operator==(const Restrictions&) const = default;
};

}  // namespace vardenix::services::iabtcf::cmpApi::response
