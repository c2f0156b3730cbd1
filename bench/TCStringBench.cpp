// TC string encode (pre-encoding included) and decode over the real
// 1007-vendor list: two thirds of the vendors consented, a fifth with
// legitimate interest, a few publisher restrictions. The decision's codec
// work side by side: three separate operations against the one walk.

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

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
                tcModel.publisherRestrictions.add(id, services::iabtcf::core::model::PurposeRestriction(
                                                          entry.second.purposes.front(),
                                                          services::iabtcf::core::model::RestrictionType::NOT_ALLOWED));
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

// Runs `work` on a fresh copy of the shared model each iteration (encoding
// changes the model it is given); the copy is not timed.
template <typename Work>
void onFreshModels(benchmark::State& state, Work work)
{
    const TCModel prepared = setup().model();
    for (auto _ : state) {
        state.PauseTiming();
        TCModel tcModel = prepared;
        state.ResumeTiming();
        work(tcModel);
    }
}

void BM_EncodeWithPreEncoding(benchmark::State& state)
{
    onFreshModels(state, [](TCModel& tcModel) {
        std::string text = TCString::encode(tcModel);
        benchmark::DoNotOptimize(text);
    });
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

// A hostile string: a core segment whose restrictions section holds 4,095
// restrictions, each one range over vendors 1-65535, the types alternating
// over the purposes (about 36 KB of text). Decoding must stay in proportion
// to the input: whole ranges move between restriction types at once.
std::string restrictionFlood()
{
    std::string bits;
    const auto put = [&](std::uint64_t value, int width) {
        for (int shift = width - 1; shift >= 0; --shift) bits.push_back(((value >> shift) & 1) != 0 ? '1' : '0');
    };
    put(2, 6);
    put(1, 36);
    put(1, 36);
    put(10, 12);
    put(3, 12);
    put(0, 6);
    put(4, 6);  // "EN"
    put(13, 6);
    put(7, 12);
    put(2, 6);
    put(0, 2);
    bits.append(12 + 24 + 24 + 1, '0');
    put(0, 12);  // "AA"
    for (int section = 0; section < 2; ++section) {
        put(65535, 16);
        put(1, 1);
        put(1, 12);
        put(1, 1);
        put(1, 16);
        put(65535, 16);
    }
    put(4095, 12);
    for (int r = 0; r < 4095; ++r) {
        put(static_cast<std::uint64_t>(r % 23 + 1), 6);
        put(static_cast<std::uint64_t>(r % 3), 2);
        put(1, 12);
        put(1, 1);
        put(1, 16);
        put(65535, 16);
    }
    while (bits.size() % 24 != 0) bits.push_back('0');
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    for (std::size_t i = 0; i < bits.size(); i += 6) text.push_back(alphabet[std::stoi(bits.substr(i, 6), nullptr, 2)]);
    return text;
}

// What a TCF decision asks of the codec: the string, the IABTCF_ keys and
// the model the CMP API answers from. Separately: encode, then the keys
// (pre-encoding again), then a decode of the string; once: the one walk
// that gives all three.
void BM_DecisionCodecSeparately(benchmark::State& state)
{
    onFreshModels(state, [](TCModel& tcModel) {
        std::string text = TCString::encode(tcModel);
        auto keys = TCString::encodeIabTCFKeys(tcModel);
        TCModel decoded = TCString::decode(text, *setup().context);
        benchmark::DoNotOptimize(keys);
        benchmark::DoNotOptimize(decoded);
    });
}
BENCHMARK(BM_DecisionCodecSeparately);

void BM_DecisionCodecOnce(benchmark::State& state)
{
    onFreshModels(state, [](TCModel& tcModel) {
        TCString::Encoded encoded = TCString::encodeAll(tcModel);
        benchmark::DoNotOptimize(encoded);
    });
}
BENCHMARK(BM_DecisionCodecOnce);

void BM_DecodeRestrictionFlood(benchmark::State& state)
{
    const std::string text = restrictionFlood();
    state.counters["chars"] = static_cast<double>(text.size());
    for (auto _ : state) {
        TCModel decoded = TCString::decode(text, *setup().context);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetLabel("target: at most 50 ms");
}
BENCHMARK(BM_DecodeRestrictionFlood)->Unit(benchmark::kMillisecond);

}  // namespace
