/*
 * Checks the EU country test and the lookup that remembers its answer. The fixture wires a
 * Location to a client on a sample backend and a manual clock; ask() starts one lookup, runs the
 * queue until idle and returns what the callbacks received. The server's request count tells a
 * fresh lookup from an answer given out of the kept country.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/api/Errors.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/location/Constants.h"
#include "services/location/Location.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::location {
namespace {

using vardenix::testing::SampleBackend;
using vardenix::testing::ScriptedAnswer;
using vardenix::testing::TempDir;

// What one getIsUserInEU call answered.
struct Answer {
    int calls = 0;
    std::optional<bool> inEU;
    std::optional<std::string> error;
};

class LocationTest : public ::testing::Test {
protected:
    // The location is built on the client, so it goes first. The queue is then emptied while the
    // members that leftover tasks may touch, such as debugLines, still exist.
    ~LocationTest() override
    {
        location.reset();
        api.reset();
        queue.runUntilIdle();
    }

    // Asks and drives the queue until the answer is in, then until idle.
    Answer ask()
    {
        // Shared with both callbacks, so an answer that comes after a failed wait still writes to
        // live memory.
        auto answer = std::make_shared<Answer>();
        location->getIsUserInEU(
            [answer](bool inEU) {
                ++answer->calls;
                answer->inEU = inEU;
            },
            [answer](const sdk::VXError& error) {
                ++answer->calls;
                answer->error = error.message;
            });
        EXPECT_TRUE(queue.runUntil([&] { return answer->calls > 0; }, 10000));
        // Runs on after the first answer, so that a second one would raise the count to 2 and fail
        // the check below.
        queue.runUntilIdle();
        EXPECT_EQ(answer->calls, 1);
        return *answer;
    }

    std::size_t lookups() const { return backend.server().requestCount(); }

    std::shared_ptr<vardenix::testing::ManualClock> clock = std::make_shared<vardenix::testing::ManualClock>();
    platform::MainQueue queue{clock};
    TempDir store;
    // Mutable so that the const lookups() can call server() on it.
    mutable SampleBackend backend;
    std::shared_ptr<platform::Context> context = backend.makeContext(store, &queue);
    deviceStorage::DeviceStorage storage{std::make_shared<sdk::Storage>(std::nullopt, *context)};
    platform::RepeatingTimer timer{queue, 300000, [] { return true; }};
    std::vector<std::string> debugLines;
    std::unique_ptr<api::Api> api = std::make_unique<api::Api>(
        [this](const std::string& line) { debugLines.push_back(line); }, nullptr, storage, timer, context);
    std::unique_ptr<Location> location =
        std::make_unique<Location>(*api, [this](const std::string& line) { debugLines.push_back(line); });
};

TEST(LocationCountries, TheEUListIsTheTwentySevenMemberStates)
{
    const std::vector<std::string_view> expected = {"AT", "BE", "BG", "CY", "CZ", "DE", "DK", "EE", "ES",
                                                    "FI", "FR", "GR", "HR", "HU", "IE", "IT", "LT", "LU",
                                                    "LV", "MT", "NL", "PL", "PT", "RO", "SE", "SI", "SK"};
    EXPECT_EQ(std::vector<std::string_view>(Constants::EU_COUNTRIES.begin(), Constants::EU_COUNTRIES.end()), expected);
    for (const auto code : expected) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(isEUCountry(code));
        // Shifts both letters by their ASCII distance: 'D' - 'A' + 'a' is 'd', so DE becomes de.
        const std::string lower = {static_cast<char>(code[0] - 'A' + 'a'), static_cast<char>(code[1] - 'A' + 'a')};
        EXPECT_TRUE(isEUCountry(lower));
    }
    // Codes must match in full apart from case: "D" and "DEU" fail, and padding is not trimmed, so
    // " DE" fails too. EL fails although GR is listed.
    for (const char* code : {"GB", "CH", "NO", "IS", "LI", "EL", "US", "", "D", "DEU", " DE", "De "}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(isEUCountry(code));
    }
    EXPECT_TRUE(isEUCountry("dE"));
}

// What the backend answers decides the answer, and only an answer with both
// a code and a name is kept for later calls.
TEST_F(LocationTest, AnsweredCountryDecidesAndIsKeptWhenComplete)
{
    struct Case {
        const char* code;
        const char* name;
        bool inEU;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"DE", "Germany", true, true},
        {"de", "Germany", true, true},
        {"GR", "Greece", true, true},
        {"EL", "Greece", false, true},
        {"GB", "United Kingdom", false, true},
        {"CH", "Switzerland", false, true},
        {"NO", "Norway", false, true},
        {"US", "United States", false, true},
        {"DE", "", true, false},
        {"US", "", false, false},
        // No country at all: nobody's consent is assumed.
        {"", "", true, false},
        {"", "Somewhere", true, false},
        {"  ", "Somewhere", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + "/" + c.name);
        // Drops the country of the row before, which could otherwise answer without a request.
        location->resetInstance();
        backend.setCountry(c.code, c.name);
        backend.server().clearRequests();

        const Answer first = ask();
        EXPECT_EQ(first.inEU, c.inEU);
        EXPECT_EQ(lookups(), 1u);
        // An incomplete answer is visible here as well: DE without a name decides true for this
        // call, but does not spare the next call its request.
        EXPECT_EQ(location->userCountry(), (UserCountry{c.code, c.name}));

        const Answer second = ask();
        EXPECT_EQ(second.inEU, c.inEU);
        // For DE with a name the second call adds no request and the count stays 1; without a name
        // it becomes 2. A code of two spaces is not empty, so that row is kept.
        EXPECT_EQ(lookups(), c.kept ? 1u : 2u);
    }
}

TEST_F(LocationTest, KeptCountryAnswersBeforeReturning)
{
    ASSERT_EQ(ask().inEU, true);
    std::optional<bool> answer;
    // The queue is not run between this call and the check, so the callback has to fire inside the
    // call.
    location->getIsUserInEU([&](bool inEU) { answer = inEU; }, [](const sdk::VXError&) {});
    EXPECT_EQ(answer, true);

    location->resetInstance();
    EXPECT_EQ(location->userCountry(), UserCountry{});
    backend.setCountry("US", "United States");
    EXPECT_EQ(ask().inEU, false);
    // One request came before the reset and one after it; the call answered from the kept country
    // added none.
    EXPECT_EQ(lookups(), 2u);
}

TEST_F(LocationTest, FailedLookupReportsTheErrorKeepsNothingAndAsksAgain)
{
    ScriptedAnswer failure;
    failure.status = 502;
    backend.setLocationAnswer(failure);
    const Answer failed = ask();
    EXPECT_EQ(failed.error, api::Errors::FETCH_USER_COUNTRY);
    EXPECT_FALSE(failed.inEU.has_value());
    EXPECT_EQ(location->userCountry(), UserCountry{});
    // The client and the location both log into debugLines, so the line may come from either.
    EXPECT_NE(std::find(debugLines.begin(), debugLines.end(), std::string("Error: ") + api::Errors::FETCH_USER_COUNTRY),
              debugLines.end());

    backend.setLocationAnswer(std::nullopt);
    EXPECT_EQ(ask().inEU, true);
    // The failed lookup counts too: 1 for the 502 and 1 for the new attempt, which shows that a
    // failure is not kept as an answer.
    EXPECT_EQ(lookups(), 2u);
}

TEST_F(LocationTest, AnswerArrivingAfterDestructionIsDropped)
{
    int calls = 0;
    location->getIsUserInEU([&](bool) { ++calls; }, [&](const sdk::VXError&) { ++calls; });
    location.reset();
    // Waits until the request has reached the server. Otherwise the count of calls could stay 0
    // simply because nothing had been asked.
    queue.runUntil([&] { return lookups() > 0; }, 10000);
    queue.runFor(1000);
    queue.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace vardenix::services::location
