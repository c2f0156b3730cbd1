#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vardenix::platform {

// Where every message of the SDK goes: one line per message. By default the
// line is written to standard output; tests install a sink to capture it.
// Safe to call from any thread.
class Console {
public:
    using Sink = std::function<void(std::string_view line)>;

    // Writes `text` as one line. Line breaks inside `text` become blanks, so
    // a message can never spill over several lines.
    static void line(std::string_view text);

    // Replaces the sink and answers the previous one. An empty sink restores
    // standard output.
    static Sink setSink(Sink sink);
};

}  // namespace vardenix::platform
