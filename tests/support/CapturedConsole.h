#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Console.h"

namespace vardenix::testing {

// Collects every Console line while it lives, then restores the previous sink.
class CapturedConsole {
public:
    CapturedConsole();
    ~CapturedConsole();
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;

    std::vector<std::string> lines() const;
    // True when some line contains `text`.
    bool contains(const std::string& text) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    platform::Console::Sink previous_;
};

}  // namespace vardenix::testing
