/*
 * Flattens each message to one line, then hands it to the installed sink or standard output, with
 * one mutex covering both delivery and sink replacement.
 */
#include "platform/foundation/Console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace vardenix::platform {

namespace {
std::mutex& consoleMutex()
{
    static std::mutex mutex;
    return mutex;
}

Console::Sink& currentSink()
{
    static Console::Sink sink;
    return sink;
}
}  // namespace

void Console::line(std::string_view text)
{
    std::string oneLine(text);
    for (char& c : oneLine) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::lock_guard lock(consoleMutex());
    if (auto& sink = currentSink()) {
        // Runs with the mutex held, so a sink must not call line or setSink itself: the mutex is
        // not recursive.
        sink(oneLine);
        return;
    }
    oneLine.push_back('\n');
    std::fwrite(oneLine.data(), 1, oneLine.size(), stdout);
    std::fflush(stdout);
}

Console::Sink Console::setSink(Sink sink)
{
    std::lock_guard lock(consoleMutex());
    auto previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

}  // namespace vardenix::platform
