// Loading the vendor list: the version-224 list (1007 vendors, 890 KB, and
// its first 400 vendors) read
// from its JSON text, mapped to records, narrowed to all its vendors with the
// four indexes built, as a loader does after its download; and narrowing a
// loaded list to the 100 vendors a publisher selected. The download is left
// out; the file is read once, outside the timed part.
//
// Counters: "bytes_held" is the heap the loaded list keeps (the loader, its
// maps, the cache entries it made), the growth of the allocator's bytes in
// use (mallinfo2) while it is held; "x_file" is that over the file's size.
// A sanitizer's allocator reports nothing there, so read them from a plain
// release build.

#include <malloc.h>
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include "platform/foundation/Context.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/model/gvl/VendorListReader.h"
#include "tests/support/SampleBackend.h"

namespace {

using namespace vardenix;
using services::iabtcf::core::GVL;
using services::iabtcf::core::model::gvl::VendorList;

const std::string& fullListText()
{
    static const std::string text = testing::SampleBackend::fixtureText("tcf2/en.json");
    return text;
}

// The same list cut to its first 400 vendors, the size of a smaller
// publisher's list.
const std::string& smallListText()
{
    static const std::string text = [] {
        boost::json::value document = boost::json::parse(fullListText());
        boost::json::object& vendors = document.at("vendors").as_object();
        boost::json::object kept;
        for (const auto& entry : vendors) {
            if (kept.size() == 400) break;
            kept.emplace(entry.key(), entry.value());
        }
        vendors = std::move(kept);
        return boost::json::serialize(document);
    }();
    return text;
}

// Benchmark argument: the number of vendors of the list.
const std::string& listText(std::int64_t vendors)
{
    return vendors == 400 ? smallListText() : fullListText();
}

std::int64_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

std::shared_ptr<platform::Context> makeContext()
{
    auto context = std::make_shared<platform::Context>();
    GVL::setBaseUrl(*context, "");
    return context;
}

std::unique_ptr<GVL> load(const std::shared_ptr<platform::Context>& context, const std::string& text)
{
    const std::shared_ptr<const VendorList> list = services::iabtcf::core::model::gvl::readVendorList(text);
    return std::make_unique<GVL>(context, list);
}

// The floor: simdjson's parse of the same bytes, nothing read out of it.
void BM_BareParse(benchmark::State& state)
{
    const std::string& text = listText(state.range(0));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        auto parsed = parser.parse(text.data(), text.size(), true);
        benchmark::DoNotOptimize(parsed.error());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_BareParse)->Arg(400)->Arg(1007)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LoadVendorList(benchmark::State& state)
{
    const std::string& text = listText(state.range(0));
    for (auto _ : state) {
        // A fresh context each time, so that every load fills empty caches.
        state.PauseTiming();
        auto context = makeContext();
        state.ResumeTiming();
        auto gvl = load(context, text);
        benchmark::DoNotOptimize(gvl.get());
        state.PauseTiming();
        gvl.reset();
        context.reset();
        state.ResumeTiming();
    }

    auto context = makeContext();
    const std::int64_t before = heapInUse();
    auto gvl = load(context, text);
    const std::int64_t held = heapInUse() - before;
    state.counters["bytes_held"] = static_cast<double>(held);
    state.counters["x_file"] = static_cast<double>(held) / static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LoadVendorList)
    ->Arg(400)
    ->Arg(1007)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_NarrowTo100Vendors(benchmark::State& state)
{
    auto context = makeContext();
    auto gvl = load(context, fullListText());
    const auto all = gvl->vendors();
    std::vector<std::int32_t> selected;
    for (const auto& [key, vendor] : *all) {
        if (selected.size() == 100) break;
        // Every eighth vendor, so that the selection spreads over the list.
        if (vendor.id % 8 == 0) selected.push_back(vendor.id);
    }
    for (auto _ : state) {
        // Narrowing reads the current vendors: start from the whole list.
        gvl->setVendors(all);
        gvl->narrowVendorsTo(selected);
        benchmark::DoNotOptimize(gvl->vendors().get());
    }
}
BENCHMARK(BM_NarrowTo100Vendors)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
