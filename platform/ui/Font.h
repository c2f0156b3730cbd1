#pragma once

#include <string>

namespace vardenix::platform::ui {

// A font of the UI toolkit: a family name and a point size.
struct Font {
    std::string name;
    double pointSize = 0;
    bool operator==(const Font&) const = default;
};

}  // namespace vardenix::platform::ui
