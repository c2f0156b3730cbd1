// vardenix-demo: a small host application of the Vardenix SDK. See --help.

#include <QApplication>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "demo/DemoHost.h"
#include "demo/DemoOptions.h"

namespace {
constexpr const char* PROGRAM = "vardenix-demo";

bool hasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty, as in "DISPLAY= vardenix-demo", counts as unset.
        if (value && *value) return true;
    }
    return false;
}
}  // namespace

int main(int argc, char** argv)
{
    using namespace vardenix::demo;

    DemoOptions options;
    try {
        // Skips the program name; the views point into argv, which outlives them.
        options = parseArguments(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << PROGRAM << ": " << e.what() << '\n';
        return 2;
    }
    if (options.help) {
        std::cout << usageText(PROGRAM);
        return 0;
    }

    // The consent screen needs a QApplication; without a window it renders
    // offscreen, so that no display is needed.
    std::unique_ptr<QApplication> application;
    if (options.showsScreen()) {
        if (options.window && !hasDisplay()) {
            std::cerr << PROGRAM << ": --window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set\n";
            return 1;
        }
        // Must precede the QApplication, which picks its platform plugin as it is constructed;
        // this also overrides a QT_QPA_PLATFORM from the caller's environment.
        if (!options.window) qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QApplication>(argc, argv);
    }

    try {
        // The host lives inside the try block, so it is destroyed before the QApplication declared
        // outside; `options` is moved from here and must not be read afterwards.
        DemoHost host(std::move(options), std::cout);
        host.run();
    } catch (const UsageError& e) {
        // Pushes out the report written so far, so that it precedes the error when both streams
        // share a terminal.
        std::cout.flush();
        std::cerr << PROGRAM << ": " << e.what() << '\n';
        return 2;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << PROGRAM << ": " << e.what() << '\n';
        // Failures while running exit with 1, as a missing display does; usage errors exit with 2.
        return 1;
    }
    return 0;
}
