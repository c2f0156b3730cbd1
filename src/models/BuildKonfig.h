#pragma once

#include <cstdint>
#include <string_view>

namespace vardenix::models {

// The framework's two build constants.
struct BuildKonfig {
    static constexpr std::string_view version = "1.7.1";
    static constexpr std::int32_t cmpVersion = 3;
};

}  // namespace vardenix::models
