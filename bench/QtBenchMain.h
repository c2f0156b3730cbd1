#pragma once

// The main() of a benchmark of the consent screen: offscreen unless the
// environment names a platform, and the application on main's stack, so
// that it (and what it holds, fonts among them) is gone before Qt's own
// statics at exit. A function-local static application would be destroyed
// after them and crash the program once the results are out.

#include <QApplication>

#include <benchmark/benchmark.h>

namespace vardenix::bench {

inline int runScreenBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vardenix::bench
