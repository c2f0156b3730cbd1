// TC string encode (pre-encoding included) and decode over the real
// 1007-vendor list: two thirds of the vendors consented, a fifth with
// legitimate interest, a few publisher restrictions.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/TCString.h"
#include "services/iabtcf/core/model/gvl/VendorListReader.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SampleBackend.h"

namespace {

using namespace vardenix;
using services::iabtcf::core::GVL;
using services::iabtcf::core::TCModel;
using services::iabtcf::core::TCString;

struct Setup {
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    std::shared_ptr<platform::MainQueue> queue = std::make_shared<platform::MainQueue>(clock);
    std::shared_ptr<platform::Context> context = std::make_shared<platform::Context>();
    std::shared_ptr<GVL> gvl;

    Setup()
    {
        context->mainQueue = queue.get();
        GVL::setBaseUrl(*context, "");
        std::shared_ptr<const services::iabtcf::core::model::gvl::VendorList> list =
            services::iabtcf::core::model::gvl::readVendorList(testing::SampleBackend::fixtureText("tcf2/en.json"));
        gvl = std::make_shared<GVL>(context, list);
    }

    TCModel model() const
    {
        TCModel tcModel(*context, gvl);
        tcModel.setCmpId(services::iabtcf::core::model::StringOrNumber::Int(10));
        tcModel.purposeConsents.set({1, 2, 3, 4, 7, 9, 10});
        tcModel.purposeLegitimateInterests.set({2, 7, 9, 10});
        tcModel.specialFeatureOptins.set({1});
        int index = 0;
        for (const auto& entry : *gvl->vendors()) {
            const std::int32_t id = entry.second.id;
            if (index % 3 != 2) tcModel.vendorConsents.set(id);
            if (index % 5 == 0) tcModel.vendorLegitimateInterests.set(id);
            if (index % 97 == 0 && !entry.second.purposes.empty())
                tcModel.publisherRestrictions.add(
                    id, services::iabtcf::core::model::PurposeRestriction(
                            entry.second.purposes.front(), services::iabtcf::core::model::RestrictionType::NOT_ALLOWED));
            ++index;
        }
        return tcModel;
    }
};

const Setup& setup()
{
    static const Setup shared;
    return shared;
}

void BM_EncodeWithPreEncoding(benchmark::State& state)
{
    const TCModel prepared = setup().model();
    for (auto _ : state) {
        state.PauseTiming();
        TCModel tcModel = prepared;
        state.ResumeTiming();
        std::string text = TCString::encode(tcModel);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_EncodeWithPreEncoding);

void BM_Decode(benchmark::State& state)
{
    TCModel tcModel = setup().model();
    const std::string text = TCString::encode(tcModel);
    state.counters["chars"] = static_cast<double>(text.size());
    for (auto _ : state) {
        TCModel decoded = TCString::decode(text, *setup().context);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_Decode);

void BM_InAppKeys(benchmark::State& state)
{
    TCModel tcModel = setup().model();
    for (auto _ : state) {
        auto keys = TCString::encodeIabTCFKeys(tcModel);
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(BM_InAppKeys);

}  // namespace
