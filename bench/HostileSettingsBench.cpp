// The consent screen of a publisher whose settings document is hostile: every
// label text of the sample document (the labels block, and for the TCF
// publisher its TCF block too) made long, 3.1 MB of text in all, served by the
// sample backend on loopback.
//
// Timed per run, on a fresh context and store: the facade's start-up to the
// initial view, the screen's first layer built, shown at 375 x 812 offscreen
// and painted, then its second layer shown and painted. Run with
// QT_QPA_PLATFORM=offscreen (set when unset). The counter "document_kb" is
// the size of the served settings document. One start per run: take
// medians with --benchmark_repetitions.

#include <QApplication>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include "bench/QtBenchMain.h"
#include "controllers/Layer.h"
#include "controllers/MainViewController.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/QueuePump.h"
#include "sdk/PublicRecords.h"
#include "sdk/Vardenix.h"
#include "sdk/VardenixView.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/TempDir.h"

namespace {

using namespace vardenix;

constexpr const char* DEFAULT_SETTINGS_ID = "Qm7vR2xLd";
constexpr const char* TCF_SETTINGS_ID = "Tc9pW4kHs";
// The label texts together; the document stays below the 4 MB that a
// settings answer may have.
constexpr std::size_t DOCUMENT_TEXT_BYTES = 3'100'000;
constexpr int64_t ANSWER_TIMEOUT_MS = 60000;

std::string longText(std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes) text += "a long label word ";
    return text;
}

// The texts of a block whose key starts with one of `prefixes` (every text
// when none is given): the TCF block also holds codes, which stay.
std::vector<boost::json::value*> textsOf(boost::json::object& block, const std::vector<std::string>& prefixes = {})
{
    std::vector<boost::json::value*> texts;
    for (auto& [key, value] : block) {
        if (!value.is_string()) continue;
        bool named = prefixes.empty();
        for (const std::string& prefix : prefixes) named = named || std::string_view(key).starts_with(prefix);
        if (named) texts.push_back(&value);
    }
    return texts;
}

// A copy of the sample data whose settings document for `settingsId` has
// long labels; answers that document's size in bytes.
std::size_t writeHostileData(const std::filesystem::path& root, const std::string& settingsId)
{
    std::filesystem::copy(testing::SampleBackend::defaultFixtureRoot(), root, std::filesystem::copy_options::recursive);
    const auto file = root / "settings" / settingsId / "latest" / "en.json";
    std::ifstream in(file, std::ios::binary);
    boost::json::value document =
        boost::json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    in.close();
    std::vector<boost::json::value*> texts = textsOf(document.at("labels").as_object());
    if (auto* tcf = document.as_object().if_contains("tcf2"); tcf && tcf->is_object()) {
        const std::vector<std::string> labels = {"buttons", "labels",     "tabs",        "toggles",
                                                 "links",   "firstLayer", "secondLayer", "appLayer"};
        for (auto* text : textsOf(tcf->as_object(), labels)) texts.push_back(text);
    }
    const std::string text = longText(DOCUMENT_TEXT_BYTES / texts.size());
    for (auto* value : texts) *value = text;
    const std::string written = boost::json::serialize(document);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << written;
    return written.size();
}

void settle(platform::MainQueue& queue)
{
    for (int round = 0; round < 3; ++round) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        queue.runUntilIdle();
    }
}

void BM_HostileSettingsScreen(benchmark::State& state)
{
    const std::string settingsId = state.range(0) == 0 ? DEFAULT_SETTINGS_ID : TCF_SETTINGS_ID;
    testing::TempDir data;
    const std::size_t documentBytes = writeHostileData(data.path() / "data", settingsId);
    testing::SampleBackend backend(data.path() / "data");
    platform::MainQueue queue;
    platform::ui::QueuePump pump(queue);
    try {
        for (auto _ : state) {
            state.PauseTiming();
            auto store = std::make_unique<testing::TempDir>();
            auto context = backend.makeContext(*store, &queue);
            state.ResumeTiming();

            sdk::UserOptions options;
            options.defaultLanguage = "en";
            options.predefinedUI = true;
            auto facade = std::make_unique<sdk::Vardenix>(settingsId, options, context);
            bool done = false;
            std::optional<std::string> failure;
            facade->initialize([&](const sdk::InitialUIValues&) { done = true; },
                               [&](const sdk::VXError& error) { failure = error.message; });
            if (!queue.runUntil([&] { return done || failure.has_value(); }, ANSWER_TIMEOUT_MS)) {
                throw std::runtime_error("initialize did not answer");
            }
            if (failure) throw std::runtime_error("initialize failed: " + *failure);

            auto controller = facade->getPredefinedUI(std::nullopt, [] {});
            if (!controller) throw std::runtime_error("no consent screen");
            QWidget* view = controller->view();
            view->resize(375, 812);
            view->show();
            settle(queue);
            benchmark::DoNotOptimize(view->grab());
            controller->setCurrentLayer(controllers::Layer::SECOND_PURPOSE);
            settle(queue);
            benchmark::DoNotOptimize(view->grab());

            state.PauseTiming();
            controller.reset();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            facade.reset();
            queue.runFor(50);
            context.reset();
            store.reset();
            state.ResumeTiming();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["document_kb"] = static_cast<double>(documentBytes) / 1024.0;
}
BENCHMARK(BM_HostileSettingsScreen)
    ->ArgName("tcf")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    return vardenix::bench::runScreenBenchmarks(argc, argv);
}
