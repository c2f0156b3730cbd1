// The consent screen's first frame: from `getPredefinedUI` on a started
// facade (the sample backend on loopback, the default and the TCF
// publisher) to the first rendered frame of its 375 x 812 view, shown
// offscreen (QT_QPA_PLATFORM=offscreen; the bench sets it when unset).
//
// "first" is one iteration, and it is the first screen of the process only
// when it is the only benchmark run: run each variant on its own
//     FirstFrameBench --benchmark_filter='FirstFrame/gdpr/first$'
//     FirstFrameBench --benchmark_filter='FirstFrame/tcf/first$'
// "again" is a later screen of the same process (fonts, styles and icons
// already loaded). The counters tell how many widgets the first frame built
// and how many of them are visible.

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/QtBenchMain.h"
#include "bench/StartedFacade.h"
#include "controllers/MainViewController.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "sdk/PublicRecords.h"
#include "sdk/Vardenix.h"
#include "sdk/VardenixView.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/TempDir.h"

namespace {

using namespace vardenix;

constexpr const char* DEFAULT_SETTINGS_ID = "Qm7vR2xLd";
constexpr const char* TCF_SETTINGS_ID = "Tc9pW4kHs";

// The application is made by main() below and lives on its stack: it is
// gone before Qt's own statics at exit, and what it holds (fonts among them)
// is freed with it.
QApplication& application()
{
    auto* app = qobject_cast<QApplication*>(QApplication::instance());
    if (!app) std::abort();
    return *app;
}

using Started = bench::StartedFacade;

void runFirstFrame(benchmark::State& state)
{
    application();
    Started started(state.range(0) == 0 ? DEFAULT_SETTINGS_ID : TCF_SETTINGS_ID);
    double built = 0;
    double visible = 0;
    for (auto _ : state) {
        auto screen = started.facade->getPredefinedUI(std::nullopt, [] {});
        if (!screen) throw std::runtime_error("no screen");
        QWidget* view = screen->view();
        view->resize(375, 812);
        view->show();
        QApplication::processEvents();
        // The first rendered frame.
        const QPixmap frame = view->grab();
        benchmark::DoNotOptimize(frame.cacheKey());

        state.PauseTiming();
        const auto widgets = view->findChildren<QWidget*>();
        built = static_cast<double>(widgets.size());
        visible = 0;
        for (const QWidget* widget : widgets) visible += widget->isVisible() ? 1 : 0;
        screen.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["widgets"] = built;
    state.counters["visible"] = visible;
}

}  // namespace

BENCHMARK(runFirstFrame)
    ->Name("FirstFrame/gdpr/first")
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(runFirstFrame)
    ->Name("FirstFrame/tcf/first")
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(runFirstFrame)->Name("FirstFrame/gdpr/again")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(runFirstFrame)->Name("FirstFrame/tcf/again")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return vardenix::bench::runScreenBenchmarks(argc, argv);
}
