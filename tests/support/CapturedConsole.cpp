/*
 * Installs a sink that appends each console line to a mutex-guarded vector, so one thread can
 * write while another reads or clears.
 */
#include "tests/support/CapturedConsole.h"

#include <algorithm>

namespace vardenix::testing {

CapturedConsole::CapturedConsole()
{
    previous_ = platform::Console::setSink([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
}

CapturedConsole::~CapturedConsole()
{
    // The installed sink captures `this`, so it must be replaced before the members are destroyed.
    platform::Console::setSink(std::move(previous_));
}

std::vector<std::string> CapturedConsole::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

bool CapturedConsole::contains(const std::string& text) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

void CapturedConsole::clear()
{
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace vardenix::testing
