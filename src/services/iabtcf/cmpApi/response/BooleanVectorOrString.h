#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vardenix::services::iabtcf::cmpApi::response {

// A set of ids as a response shows it: a map from id (decimal text) to
// whether it is set, in the order the ids were listed, or a text. Every
// response made here uses the map.
struct BooleanVectorOrString {
    using MapStringBool = std::vector<std::pair<std::string, bool>>;

    std::variant<MapStringBool, std::string> value;

    // The map, or null for the text case.
    const MapStringBool* map() const { return std::get_if<MapStringBool>(&value); }
    // The flag under `key` in the map case, or null.
    const bool* find(std::string_view key) const
    {
        const MapStringBool* entries = map();
        if (entries == nullptr) return nullptr;
        auto found = std::find_if(entries->begin(), entries->end(), [&](const auto& e) { return e.first == key; });
        return found == entries->end() ? nullptr : &found->second;
    }

    bool operator==(const BooleanVectorOrString&) const = default;
};

}  // namespace vardenix::services::iabtcf::cmpApi::response
