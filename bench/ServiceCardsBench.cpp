// Opening a service card on the GDPR services tab while other cards are
// open: the sample GDPR publisher grown to 30 services (its services copied
// under new ids and long names, each with its detail sections and a consent
// history of five entries), on a 375 x 812 screen shown offscreen (run with
// QT_QPA_PLATFORM=offscreen; the bench sets it when unset).
//
// Timed: one tap's work on the last card, building its details, laying the
// tab out and painting the frame, with 0 or 29 other cards open before it
// (ServiceCardOpen/<open before>), and closing and opening it again once
// its details are built (ServiceCardReopen/<open before>). Each pair should
// cost the same: opening a card lays out that card, not the stack of every
// open card.

#include <QApplication>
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
#include "containers/Content.h"
#include "containers/GPDR/GPDRTabsContent.h"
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
using services::dataFacade::CONSENT_TYPE;
using services::dataFacade::ConsentHistory;

constexpr const char* DEFAULT_SETTINGS_ID = "Qm7vR2xLd";
constexpr std::size_t SERVICES = 30;

void ensureApplication()
{
    if (!QApplication::instance()) std::abort();
}

// The sample publisher's snapshot as a started facade hands it to its screen.
struct Started : bench::StartedFacade {
    models::ViewData data;

    Started() : StartedFacade(DEFAULT_SETTINGS_ID)
    {
        auto screen = facade->getPredefinedUI(std::nullopt, [] {});
        if (!screen) throw std::runtime_error("no screen");
        data = grown(screen->data());
    }

    // 30 services in the publisher's categories, each a copy of one of its
    // services under a new id and a long name, with five decisions.
    static models::ViewData grown(models::ViewData data)
    {
        std::vector<services::settings::Service> models;
        for (const auto& category : data.categories) {
            for (const auto& service : category.services) models.push_back(service);
        }
        if (models.empty() || data.categories.empty()) throw std::runtime_error("the sample has no service");
        for (auto& category : data.categories) category.services.clear();
        data.services.clear();
        for (std::size_t index = 0; index < SERVICES; ++index) {
            services::settings::Service service = models[index % models.size()];
            service.id = "bench-service-" + std::to_string(index);
            service.name = "Audience measurement and analytics service " + std::to_string(index);
            service.consent.history.clear();
            for (int entry = 0; entry < 5; ++entry) {
                ConsentHistory decision;
                decision.status = entry % 2 == 0;
                decision.type = entry % 2 == 0 ? CONSENT_TYPE::EXPLICIT : CONSENT_TYPE::IMPLICIT;
                decision.timestamp = 1763000000.0 + entry * 86400.0;
                service.consent.history.push_back(decision);
            }
            auto& category = data.categories[index % data.categories.size()];
            service.categorySlug = category.slug;
            category.services.push_back(service);
        }
        for (const auto& category : data.categories) {
            for (const auto& service : category.services) data.services.push_back(service);
        }
        return data;
    }
};

// A screen of the grown publisher on its services tab.
struct Screen {
    std::unique_ptr<controllers::MainViewController> controller;
    containers::GPDRTabsContent* pane = nullptr;

    explicit Screen(const Started& world)
    {
        controller = std::make_unique<controllers::MainViewController>(
            world.context, std::make_shared<models::ViewData>(world.data), [] {}, nullptr, std::nullopt);
        QWidget* view = controller->view();
        view->resize(375, 812);
        view->show();
        QApplication::processEvents();
        pane = controller->content() ? controller->content()->gdprPane() : nullptr;
        if (!pane) throw std::runtime_error("no GDPR pane");
        pane->segmentedControlAction(1);
        QApplication::processEvents();
    }

    ~Screen()
    {
        controller.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // A tap on the card's header and the frame that shows it (the events it
    // posts handled, the window repainted).
    void open(std::size_t index)
    {
        pane->handleClickServiceExpand(index);
        QApplication::processEvents();
    }
};

void BM_ServiceCardOpen(benchmark::State& state)
{
    ensureApplication();
    const auto openBefore = static_cast<std::size_t>(state.range(0));
    const Started world;
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<Screen>(world);
        for (std::size_t index = 0; index < openBefore; ++index) screen->open(index);
        state.ResumeTiming();
        screen->open(SERVICES - 1);
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ServiceCardOpen)
    ->Name("ServiceCardOpen")
    ->Arg(0)
    ->Arg(SERVICES - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Closing and opening again the last card (its details built once) with
// 0 or 29 others open: the layout work of a tap alone.
void BM_ServiceCardReopen(benchmark::State& state)
{
    ensureApplication();
    const auto openBefore = static_cast<std::size_t>(state.range(0));
    const Started world;
    Screen screen(world);
    for (std::size_t index = 0; index < openBefore; ++index) screen.open(index);
    screen.open(SERVICES - 1);
    for (auto _ : state) {
        screen.open(SERVICES - 1);
        screen.open(SERVICES - 1);
    }
}
BENCHMARK(BM_ServiceCardReopen)
    ->Name("ServiceCardReopen")
    ->Arg(0)
    ->Arg(SERVICES - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return vardenix::bench::runScreenBenchmarks(argc, argv);
}
