// A new device signs in to an account with a long history: 299 services and
// 700 decisions over all of them, an answer of more than 32 MiB. The sign-in
// takes the whole history, and the account's last decision stands.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "services/api/ApiJson.h"
#include "services/api/UserConsentResponse.h"
#include "services/dataFacade/ConsentEnums.h"
#include "tests/sdk/VardenixFixture.h"

namespace vardenix::sdk::facadetest {
namespace {

using services::api::UserConsentResponse;
using services::dataFacade::CONSENT_ACTION;
using services::settings::Service;

constexpr const char* ACCOUNT = "account-with-a-long-history";
constexpr std::size_t SERVICES = 299;
constexpr int DECISIONS = 700;
constexpr std::size_t OLD_ANSWER_CAP_BYTES = 32u * 1024u * 1024u;
// A hang guard, not a deadline: the sign-in reads a large answer, and a
// sanitised build on a busy machine is slow at it.
constexpr int64_t HANG_GUARD_MS = 10 * 60 * 1000;
constexpr int64_t DECISION_SPACING_S = 3600;

// The sample fixtures with as many services added to the GDPR publisher's
// English settings as make it SERVICES: marketing services of one more
// consent-template file. Written before the backend reads the templates.
class LongFixtures : public EditableFixtures {
public:
    explicit LongFixtures(std::size_t added)
    {
        const boost::json::array samples =
            readJson(root() / "consent-templates" /
                     "4a7424f7c84bd76f1ac831e72bef7c7d8e0922da3b544c0a5318fb428331f33b.json")
                .as_array();
        boost::json::object sample;
        for (const auto& entry : samples) {
            if (entry.at("templateId") == MARKETING_SERVICE) sample = entry.as_object();
        }
        boost::json::array templates;
        boost::json::array references;
        for (std::size_t i = 0; i < added; ++i) {
            const std::string id = "Lh" + std::to_string(1000 + i) + "Qz";
            boost::json::object made = sample;
            made["templateId"] = id;
            made["version"] = "1.0.0";
            made["descriptionOfService"] = "Marketing partner " + std::to_string(i);
            templates.push_back(std::move(made));
            references.push_back(boost::json::object{{"description", nullptr},
                                                     {"templateId", id},
                                                     {"version", "1.0.0"},
                                                     {"categorySlug", "marketing"},
                                                     {"defaultConsentStatus", false},
                                                     {"isDeactivated", false},
                                                     {"isHidden", false},
                                                     {"subConsents", boost::json::array{}}});
        }
        std::ofstream(root() / "consent-templates" / "long-history-partners.json", std::ios::binary)
            << boost::json::serialize(templates);
        edit(GDPR_SETTINGS_ID, "en", [&](boost::json::object& settings) {
            auto& listed = settings["consentTemplates"].as_array();
            for (const auto& reference : references) listed.push_back(reference);
        });
    }

private:
    static boost::json::value readJson(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return boost::json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
};

class VardenixLongHistoryTest : public ::testing::Test {
protected:
    // The GDPR sample publisher has eight services of its own.
    static constexpr std::size_t SAMPLE_SERVICES = 8;

    ~VardenixLongHistoryTest() override
    {
        facade.reset();
        queue.runUntilIdle();
    }

    // Runs one start-up call until it answered, then until idle.
    template <class Start>
    Outcome<InitialUIValues> await(Start start)
    {
        return awaitStart(queue, start, HANG_GUARD_MS);
    }

    // The account's history as the backend answers it, newest first: every
    // decision over every service, accepting and refusing in turn, the last
    // one a refusal; essential services are always consented.
    std::string historyBody(const std::vector<Service>& services) const
    {
        std::vector<UserConsentResponse> rows;
        rows.reserve(services.size() * DECISIONS);
        for (int d = DECISIONS - 1; d >= 0; --d) {
            const bool accept = d % 2 == 0;
            const std::string at = std::to_string(decisionTimeS(d)) + ".125";
            for (std::size_t s = 0; s < services.size(); ++s) {
                rows.push_back(UserConsentResponse{
                    "4f1c2d9e-" + std::to_string(d) + "-" + std::to_string(s) + "-7a3b-long-history",
                    accept || services[s].isEssential, services[s].id, at,
                    accept ? "onAcceptAllServices" : "onDenyAllServices", "explicit", "3.2.1"});
            }
        }
        return services::api::ApiJson::write(rows);
    }

    // Decision `d` of the account, in whole seconds: all of them before now.
    int64_t decisionTimeS(int d) const { return clock->wallMs() / 1000 - (DECISIONS - d) * DECISION_SPACING_S; }

    std::shared_ptr<::vardenix::testing::ManualClock> clock = std::make_shared<::vardenix::testing::ManualClock>();
    platform::MainQueue queue{clock};
    ::vardenix::testing::TempDir store;
    LongFixtures fixtures{SERVICES - SAMPLE_SERVICES};
    ::vardenix::testing::SampleBackend backend{fixtures.root()};
    std::shared_ptr<platform::Context> context = backend.makeContext(store, &queue);
    std::unique_ptr<Vardenix> facade;
};

TEST_F(VardenixLongHistoryTest, ANewDeviceSignsInToAnAccountOfSevenHundredDecisions)
{
    UserOptions options;
    options.defaultLanguage = "en";
    facade = std::make_unique<Vardenix>(GDPR_SETTINGS_ID, options, context);
    const auto started = await([&](auto callback, auto onFailure) { facade->initialize(callback, onFailure); });
    ASSERT_EQ(started.successes, 1) << started.message;
    const auto loaded = facade->getServices();
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), SERVICES);

    const std::string body = historyBody(*loaded);
    ASSERT_GT(body.size(), OLD_ANSWER_CAP_BYTES);
    backend.setConsentsHistoryBody(ACCOUNT, body);

    const auto signedIn =
        await([&](auto callback, auto onFailure) { facade->restoreUserSession(ACCOUNT, callback, onFailure); });
    ASSERT_EQ(signedIn.successes, 1) << signedIn.message;
    EXPECT_EQ(signedIn.value->initialLayer, INITIAL_VIEW::NONE);

    // Every service holds the account's whole history, in its order, and
    // ends on its last decision, on the device and in memory.
    const double firstS = static_cast<double>(decisionTimeS(0)) + 0.125;
    const double lastS = static_cast<double>(decisionTimeS(DECISIONS - 1)) + 0.125;
    const auto kept =
        services::deviceStorage::DeviceStorage(std::make_shared<Storage>(std::nullopt, *context)).fetchSettings();
    EXPECT_EQ(kept.controllerId, ACCOUNT);
    ASSERT_EQ(kept.services.size(), SERVICES);
    const auto restored = facade->getServices();
    ASSERT_TRUE(restored.has_value());
    ASSERT_EQ(restored->size(), SERVICES);
    for (const Service& inMemory : *restored) {
        SCOPED_TRACE(inMemory.id);
        const auto service = std::find_if(kept.services.begin(), kept.services.end(),
                                          [&](const auto& held) { return held.id == inMemory.id; });
        ASSERT_NE(service, kept.services.end());
        EXPECT_EQ(inMemory.consent.status, inMemory.isEssential);
        EXPECT_EQ(service->status, inMemory.isEssential);
        const auto& history = service->history;
        ASSERT_EQ(history.size(), static_cast<std::size_t>(DECISIONS));
        EXPECT_EQ(history.front().action, CONSENT_ACTION::ACCEPT_ALL_SERVICES);
        EXPECT_DOUBLE_EQ(history.front().timestamp, firstS);
        EXPECT_EQ(history.back().action, CONSENT_ACTION::DENY_ALL_SERVICES);
        EXPECT_DOUBLE_EQ(history.back().timestamp, lastS);
    }
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
