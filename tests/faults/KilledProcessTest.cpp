// The host application is killed (SIGKILL) at random moments while it stores
// decisions. Whatever moment it dies, the store opens and holds the state
// before or after one decision, never a torn or an empty one; in the TCF
// variant the TC string, the IABTCF_ keys and the TCF record agree.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/deviceStorage/ConsentBuffer.h"
#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/TCString.h"
#include "tests/faults/FaultsFixture.h"
#include "tests/faults/StoreWriter.h"
#include "tests/faults/WriterProcess.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::faults {
namespace {

using sdk::facadetest::FUNCTIONAL_SERVICE;
using sdk::facadetest::MARKETING_SERVICE;
using services::iabtcf::core::TCModel;
using services::iabtcf::core::TCString;

// The bit string of an IABTCF_ key and the vector a TC string decodes to
// name the same ids.
void expectSameBits(const std::string& key, const std::optional<std::string>& stored,
                    const services::iabtcf::core::model::Vector& decoded)
{
    ASSERT_TRUE(stored.has_value()) << key << " is missing";
    for (std::size_t i = 0; i < stored->size(); ++i) {
        const auto id = static_cast<std::int32_t>(i + 1);
        EXPECT_EQ((*stored)[i] == '1', decoded.has(id)) << key << " id " << id;
    }
    for (const std::int32_t id : decoded.ids()) {
        EXPECT_LE(static_cast<std::size_t>(id), stored->size()) << key << " lacks id " << id;
    }
}

// The state a round left, as the bits the decisions set.
std::optional<std::array<bool, 3>> storedBits(const std::filesystem::path& store, bool tcf)
{
    if (!tcf) {
        const auto statuses = storedStatuses(store);
        const auto functional = statuses.find(FUNCTIONAL_SERVICE);
        const auto marketing = statuses.find(MARKETING_SERVICE);
        if (functional == statuses.end() || marketing == statuses.end()) return std::nullopt;
        return std::array<bool, 3>{functional->second, marketing->second, false};
    }
    const auto record = storedTCF(store);
    if (!record || record->tcString.empty()) return std::nullopt;
    platform::Context context;
    const TCModel model = TCString::decode(record->tcString, context);
    return std::array<bool, 3>{model.vendorConsents.has(8), model.vendorConsents.has(10), model.purposeConsents.has(1)};
}

// The store as a killed round left it: it reads, whole.
void expectSoundStore(const std::filesystem::path& store, bool tcf)
{
    {
        testing::CapturedConsole console;
        const auto values = storedValues(store);
        EXPECT_TRUE(console.lines().empty()) << ::testing::PrintToString(console.lines());
        EXPECT_FALSE(values.empty());
    }
    for (const auto& entry : std::filesystem::directory_iterator(store)) {
        EXPECT_EQ(entry.path().filename().string().find(".unreadable"), std::string::npos) << entry.path();
    }
    const auto settings = storedSettings(store);
    EXPECT_TRUE(settings.isObjectWithValues());
    // TC-string decisions alone do not count as the user having acted.
    if (!tcf) {
        EXPECT_EQ(storedValue(store, "vx_user_interaction"), "true");
    }
    {
        testing::CapturedConsole console;
        services::deviceStorage::readConsentBuffer(storedValue(store, "vx_consents_buffer").value_or(""));
        EXPECT_TRUE(console.lines().empty()) << ::testing::PrintToString(console.lines());
    }
    if (!tcf) return;

    const auto record = storedTCF(store);
    ASSERT_TRUE(record.has_value());
    ASSERT_FALSE(record->tcString.empty());
    const auto values = storedValues(store);
    const auto key = [&](const std::string& name) -> std::optional<std::string> {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    EXPECT_EQ(key("IABTCF_TCString"), record->tcString);
    platform::Context context;
    TCModel model(context);
    try {
        TCString::decode(record->tcString, model);
    } catch (const std::exception& e) {
        FAIL() << "the stored TC string does not decode: " << e.what();
    }
    expectSameBits("IABTCF_VendorConsents", key("IABTCF_VendorConsents"), model.vendorConsents);
    expectSameBits("IABTCF_VendorLegitimateInterests", key("IABTCF_VendorLegitimateInterests"),
                   model.vendorLegitimateInterests);
    expectSameBits("IABTCF_PurposeConsents", key("IABTCF_PurposeConsents"), model.purposeConsents);
    expectSameBits("IABTCF_PurposeLegitimateInterests", key("IABTCF_PurposeLegitimateInterests"),
                   model.purposeLegitimateInterests);
    expectSameBits("IABTCF_SpecialFeaturesOptIns", key("IABTCF_SpecialFeaturesOptIns"), model.specialFeatureOptins);
    // The disclosed vendors of the record are those of the string.
    for (const std::int32_t id : record->vendorsDisclosed) EXPECT_TRUE(model.vendorsDisclosed.has(id)) << id;
}

class KilledProcessTest : public ::testing::TestWithParam<Variant> {};

TEST_P(KilledProcessTest, TheStoreHoldsTheStateBeforeOrAfterADecisionWheneverTheProcessDies)
{
    const Variant variant = GetParam();
    constexpr int ROUNDS = 4;
    constexpr std::int64_t DECISIONS_PER_ROUND = 1'000'000;
    std::mt19937 random(19u + (variant.tcf ? 1u : 0u));
    std::uniform_int_distribution<int> delayMs(0, 250);
    testing::TempDir store;
    testing::TempDir logs;

    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto log = logs.path() / ("round-" + std::to_string(round) + ".log");
        const std::int64_t first = round * DECISIONS_PER_ROUND;
        Writer writer(store.path(), variant.settingsId, first, log);
        ASSERT_TRUE(writer.running());

        // Killed at a random moment once it has made its first decision.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!readLog(log).lastDone && !writer.ended() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(readLog(log).lastDone.has_value()) << "the writer made no decision";
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        ASSERT_FALSE(writer.ended()) << "the writer stopped on its own";
        const int status = writer.kill();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        const Progress progress = readLog(log);
        expectSoundStore(store.path(), variant.tcf);
        // The state after the last decision done, or after the one under way.
        const auto bits = storedBits(store.path(), variant.tcf);
        ASSERT_TRUE(bits.has_value());
        const auto expected = [&](std::int64_t k) {
            auto set = decisionBits(k);
            if (!variant.tcf) set[2] = false;  // the default variant sets two services only
            return set;
        };
        const bool afterDone = *bits == expected(*progress.lastDone);
        const bool afterStarted = progress.lastStarted && *progress.lastStarted != *progress.lastDone &&
                                  *bits == expected(*progress.lastStarted);
        EXPECT_TRUE(afterDone || afterStarted)
            << "decisions done up to " << *progress.lastDone << ", started up to " << progress.lastStarted.value_or(-1)
            << "; stored " << ::testing::PrintToString(*bits) << "\n"
            << storedValue(store.path(), "vx_settings").value_or("");
    }

    // A later run starts on what the last one left and keeps it.
    const auto before = storedBits(store.path(), variant.tcf);
    testing::SampleBackend backend;
    HostRun run(backend, store.path());
    run.create(variant.settingsId);
    ASSERT_EQ(run.initialize(), std::nullopt);
    EXPECT_EQ(storedBits(store.path(), variant.tcf), before);
}

INSTANTIATE_TEST_SUITE_P(Variants, KilledProcessTest, ::testing::ValuesIn(variants()), variantName);

}  // namespace
}  // namespace vardenix::faults
