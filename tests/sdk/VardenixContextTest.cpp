/*
 * Swaps the clock, the random source or the device in the fixture's context, starts the SDK and
 * checks that the swapped value shows up in its results. Each test makes its swap before startRun,
 * because the first start already stamps decisions, draws ids and picks a language. Results are
 * read where they end up: in device storage, through the facade's getters and in the requests the
 * backend recorded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/foundation/Random.h"
#include "services/dataFacade/ConsentEnums.h"
#include "tests/sdk/VardenixFixture.h"

namespace vardenix::sdk::facadetest {
namespace {

using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;

// Random bytes that are all zero: every UUID is
// 00000000-0000-4000-8000-000000000000.
class ZeroRandom final : public platform::Random {
public:
    std::string bytes(std::size_t count) override { return std::string(count, '\0'); }
};

// The 4 and the 8 are the version and variant bits that a version 4 UUID sets over its random
// bytes; with zero bytes as input nothing else differs from zero.
constexpr const char* ZERO_UUID = "00000000-0000-4000-8000-000000000000";
// SHA-256 of ZERO_UUID: the identity id drawn from ZeroRandom.
constexpr const char* ZERO_IDENTITY = "db8055e0e0307d5a016bec4dc338d69875eb0fb7e614a8b125b08fb082095d98";

class GermanDevice final : public platform::Device {
public:
    std::optional<std::string> languageCode() const override { return "de"; }
    std::string osVersion() const override { return "6.1.0-test"; }
};

// The SDK learns time, random ids and device facts from its context only.
using VardenixContextTest = VardenixFixture;

TEST_F(VardenixContextTest, DecisionTimesAreTheWallTimeOfTheContextsClock)
{
    // The clock counts milliseconds and the history stores seconds with a fraction, so
    // 1700000000123 is expected back as 1700000000.123.
    clock->setWallMs(1700000000123);
    Vardenix& vardenix = startRun();
    const auto first = storedService(MARKETING_SERVICE);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->history.size(), 1u);
    EXPECT_EQ(first->history[0].timestamp, 1700000000.123);

    // A device whose date was set back: the decision carries that date.
    clock->setWallMs(1600000000000);
    Outcome<bool> outcome;
    vardenix.denyAllServices(
        CONSENT_TYPE::EXPLICIT, [&] { ++outcome.successes; }, [&](const VXError&) { ++outcome.failures; });
    ASSERT_EQ(outcome.successes, 1);
    const auto second = storedService(MARKETING_SERVICE);
    ASSERT_TRUE(second);
    // The new entry is added at the end although its time is earlier than the first one's: the
    // history keeps the order of the decisions, not of their timestamps.
    ASSERT_EQ(second->history.size(), 2u);
    EXPECT_EQ(second->history[1].action, CONSENT_ACTION::DENY_ALL_SERVICES);
    EXPECT_EQ(second->history[1].timestamp, 1600000000.0);
}

TEST_F(VardenixContextTest, IdsComeFromTheContextsRandomSource)
{
    context->random = std::make_shared<ZeroRandom>();
    Vardenix& vardenix = startRun();
    settleSaves(1);

    // A first start draws the controller id and every processor id.
    EXPECT_EQ(vardenix.getControllerId(), ZERO_IDENTITY);
    EXPECT_EQ(device().getControllerId(), ZERO_IDENTITY);
    const auto services = vardenix.getServices();
    ASSERT_TRUE(services);
    ASSERT_FALSE(services->empty());
    for (const auto& service : *services) EXPECT_EQ(service.processorId, ZERO_IDENTITY) << service.id;

    // Every save carries a request id from it.
    const auto saves = backend.saveRequests();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].header("X-Request-ID"), ZERO_UUID);
}

TEST_F(VardenixContextTest, TheDeviceLanguageAndOSVersionComeFromTheContextsDevice)
{
    context->device = std::make_shared<GermanDevice>();
    // With no language in the options the device's "de" decides, which then also selects the
    // settings file de.json.
    UserOptions noLanguage;
    Vardenix& vardenix = startRun(noLanguage);

    EXPECT_EQ(device().getSettingsLanguage(), "de") << "the device language is offered, so it is taken";
    EXPECT_EQ(requestsTo("GET", std::string("/settings/").append(GDPR_SETTINGS_ID).append("/latest/de.json")), 1u);
    EXPECT_EQ(vardenix.getSettings()->ui->language.selected, "de");
    const auto requests = backend.server().requests();
    // Without this check the loop would pass on an empty list. The version in the expected header
    // is the one GermanDevice returns.
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("User-Agent"), "Mobile/Linux/6.1.0-test/1.7.1/com.example.host") << request.path;
    }
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
