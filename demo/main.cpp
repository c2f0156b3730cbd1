// vardenix-demo: a small host application of the Vardenix SDK. See --help.

#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "demo/DemoHost.h"
#include "demo/DemoOptions.h"

namespace {
constexpr const char* PROGRAM = "vardenix-demo";
}

int main(int argc, char** argv)
{
    using namespace vardenix::demo;

    DemoOptions options;
    try {
        options = parseArguments(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << PROGRAM << ": " << e.what() << '\n';
        return 2;
    }
    if (options.help) {
        std::cout << usageText(PROGRAM);
        return 0;
    }

    try {
        DemoHost host(std::move(options), std::cout);
        host.run();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << PROGRAM << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}
