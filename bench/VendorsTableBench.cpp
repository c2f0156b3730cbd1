// The vendors table of the TCF second layer with every vendor of the real
// list (version 224, 1007 vendors) as a row: the rows come from the vendor
// list read by the vendor-list reader, each vendor with its purposes,
// legitimate-interest purposes, special purposes, features and special
// features named as the list names them, as the TCF service hands them to
// the screen.
//
// Timed, on a 375 x 812 table shown offscreen (run with
// QT_QPA_PLATFORM=offscreen; the bench sets it when unset):
// - building the table and its first screenful;
// - scrolling from the top to the bottom one screen at a time, each step
//   giving the rows that come into reach the cards of rows gone far from it
//   (or new ones) and drawn as a frame (counters: per step, cards made),
//   and the same scroll through a plain QTableView of the rows;
// - opening and closing one vendor card in the middle, with the table's
//   re-measure, with only the visible rows built and after every row was
//   built by a full scroll.

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/QtBenchMain.h"
#include "containers/TCF/SecondLayerCard.h"
#include "containers/TCF/TCFSecondLayerCards.h"
#include "containers/TCF/VendorsTableView.h"
#include "models/FontTheme.h"
#include "models/TCFGlobalState.h"
#include "models/Theme.h"
#include "services/iabtcf/core/model/gvl/VendorListReader.h"
#include "services/settings/TCFUISettings.h"
#include "tests/support/SampleBackend.h"
#include "utils/ScreenValues.h"

namespace {

using namespace vardenix;
using containers::SecondLayerCard;
using containers::TCFSecondLayerCards;
using containers::VendorsTableView;
using services::tcf::interfaces::IdAndName;

// The application is made by main() below and lives on its stack, so that it
// is gone before Qt's own statics at exit; a function-local static one would
// be destroyed after them (see bench/QtBenchMain.h).
void ensureApplication()
{
    if (!QApplication::instance()) std::abort();
}

// Every vendor of the real list as a table row.
const std::vector<models::VendorProps>& allVendors()
{
    static const std::vector<models::VendorProps> rows = [] {
        // Every vendor the list holds, the 183 it marks deleted included
        // (the GVL would drop those, leaving 824): the most rows a table
        // can get from this list.
        const auto list =
            services::iabtcf::core::model::gvl::readVendorList(testing::SampleBackend::fixtureText("tcf2/en.json"));
        const auto named = [](const auto& map, const std::vector<std::int32_t>& ids) {
            std::vector<IdAndName> made;
            for (const std::int32_t id : ids) {
                if (const auto* entry = map->find(id)) made.push_back({id, entry->name});
            }
            return made;
        };
        std::vector<models::VendorProps> made;
        for (const auto& [key, vendor] : *list->vendors()) {
            models::VendorProps row;
            row.checked = vendor.id % 3 == 0;
            row.vendor.id = vendor.id;
            row.vendor.name = vendor.name;
            row.vendor.purposes = named(list->purposes(), vendor.purposes);
            row.vendor.legitimateInterestPurposes = named(list->purposes(), vendor.legIntPurposes);
            row.vendor.specialPurposes = named(list->specialPurposes(), vendor.specialPurposes);
            row.vendor.features = named(list->features(), vendor.features);
            row.vendor.specialFeatures = named(list->specialFeatures(), vendor.specialFeatures);
            row.vendor.policyUrl = vendor.policyUrl;
            row.vendor.showConsentToggle = !vendor.purposes.empty();
            row.vendor.showLegitimateInterestConsentToggle = !vendor.legIntPurposes.empty();
            made.push_back(std::move(row));
        }
        return made;
    }();
    return rows;
}

// The screen-wide values and the cards of one pane.
struct World {
    utils::ScreenState state;
    models::TCFGlobalState global;
    std::vector<bool> toggledServices;
    utils::ExpandedServicesInfo expandedServicesInfo;
    std::unique_ptr<TCFSecondLayerCards> cards;
    QWidget header;
    std::shared_ptr<components::TopConstraint> top = std::make_shared<components::TopConstraint>();

    World()
    {
        services::settings::TCFUISettings ui;
        ui.customization.color.primary = "#0045A5";
        ui.customization.font.size = 14;
        ui.toggles.consent.label = "Consent";
        ui.toggles.legitimateInterest.label = "Legitimate interest";
        ui.labels.vendor.purposes = "Purposes";
        ui.labels.vendor.legitimateInterest = "Legitimate interest";
        ui.labels.vendor.specialPurposes = "Special purposes";
        ui.labels.vendor.features = "Features";
        ui.labels.vendor.specialFeatures = "Special features";
        ui.labels.vendor.privacyPolicy = "Privacy policy";
        state.setLocalizedSettings(ui);
        models::computeTheme(state);
        const QFont regular("DejaVu Sans", 14);
        QFont bold = regular;
        bold.setBold(true);
        state.setFontTheme({regular, regular, regular, regular, bold, bold, bold, bold});
        global.tcfUI = ui;
        cards = std::make_unique<TCFSecondLayerCards>(
            containers::TCFCardsEnvironment{&state, &global, &toggledServices, &expandedServicesInfo, {}});
    }

    std::unique_ptr<VendorsTableView> showTable()
    {
        // The table reads its rows from the working copy, as on a screen.
        global.tcfData.emplace();
        global.tcfData->vendors.reserve(allVendors().size());
        for (const models::VendorProps& row : allVendors()) global.tcfData->vendors.push_back(row.vendor);
        auto table =
            std::make_unique<VendorsTableView>("Vendors who are part of the IAB TCF",
                                               "Vendors who are not part of the IAB TCF", *cards, state, &header, top);
        // As the pane shows it: no desktop scroll bar.
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->resize(375, 812);
        table->show();
        QApplication::processEvents();
        return table;
    }
};

// One screen a step, each step a frame: its events handled (the rows'
// layouts, the repaint) before the next, as when a person scrolls.
int scrollThrough(QAbstractScrollArea& table)
{
    QScrollBar* bar = table.verticalScrollBar();
    int steps = 0;
    for (int value = 0; value < bar->maximum(); value += table.viewport()->height()) {
        bar->setValue(value);
        QApplication::processEvents();
        ++steps;
    }
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    return steps + 1;
}

void BM_BuildVendorsTable(benchmark::State& state)
{
    ensureApplication();
    allVendors();
    for (auto _ : state) {
        World world;
        auto table = world.showTable();
        benchmark::DoNotOptimize(table->builtRowCount());
        state.PauseTiming();
        state.counters["rows_built"] = table->builtRowCount();
        table.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildVendorsTable)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ScrollThroughVendorsTable(benchmark::State& state)
{
    ensureApplication();
    allVendors();
    int steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        World world;
        auto table = world.showTable();
        state.ResumeTiming();
        steps = scrollThrough(*table);
        state.PauseTiming();
        state.counters["rows_built"] = table->builtRowCount();
        state.counters["cards_made"] = table->cardsMade();
        table.reset();
        state.ResumeTiming();
    }
    state.counters["steps"] = steps;
    state.counters["per_step"] =
        benchmark::Counter(static_cast<double>(steps) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScrollThroughVendorsTable)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The measure to hold the table to: a plain QTableView of the same rows
// (one line of the vendor's name each, at the height of a closed card),
// scrolled the same way.
void BM_ScrollThroughPlainTableView(benchmark::State& state)
{
    ensureApplication();
    const auto& vendors = allVendors();
    int steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QStandardItemModel model(static_cast<int>(vendors.size()), 1);
        for (std::size_t row = 0; row < vendors.size(); ++row) {
            model.setItem(static_cast<int>(row), new QStandardItem(QString::fromStdString(vendors[row].vendor.name)));
        }
        QTableView table;
        table.setModel(&model);
        table.verticalHeader()->setDefaultSectionSize(VendorsTableView::estimatedRowHeight);
        table.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table.resize(375, 812);
        table.show();
        QApplication::processEvents();
        state.ResumeTiming();
        steps = scrollThrough(table);
    }
    state.counters["steps"] = steps;
}
BENCHMARK(BM_ScrollThroughPlainTableView)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ExpandVendor(benchmark::State& state)
{
    ensureApplication();
    const bool everyRowBuilt = state.range(0) != 0;
    World world;
    auto table = world.showTable();
    if (everyRowBuilt) scrollThrough(*table);
    table->scrollToRow(0, 500);
    QApplication::processEvents();
    table->scrollToRow(0, 500);
    QApplication::processEvents();
    auto* card = qobject_cast<SecondLayerCard*>(table->cellForRow(0, 500) ? table->cardForRow(0, 500) : nullptr);
    if (!card) {
        state.SkipWithError("no card at row 500");
        return;
    }
    for (auto _ : state) {
        world.cards->handleClickExpand(card);
        QApplication::processEvents();
        world.cards->handleClickExpand(card);
        QApplication::processEvents();
    }
    state.counters["rows_built"] = table->builtRowCount();
}
BENCHMARK(BM_ExpandVendor)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    return vardenix::bench::runScreenBenchmarks(argc, argv);
}
