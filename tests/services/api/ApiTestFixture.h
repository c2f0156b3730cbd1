#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "platform/net/HttpTransport.h"
#include "sdk/PublicRecords.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::api::apitest {

// How long a test waits for what must come: a guard against a hang, never a
// limit that a busy machine could miss.
inline constexpr int64_t HANG_GUARD_MS = 60000;

// What the two callbacks of one call saw.
template <class T>
struct Outcome {
    int successes = 0;
    int errors = 0;
    std::optional<T> value;
    std::string message;
};

// An Api against a SampleBackend on a queue whose clock only moves when the
// test advances it, with a real device store in a temporary folder and the
// retry timer of the facade (300000 ms) on the same queue.
class ApiFixture : public ::testing::Test {
protected:
    static constexpr const char* SAVE_FAILED_LINE = "Error: Sending service updates to backend failed";

    ApiFixture() { api = makeApi(nullptr); }

    ~ApiFixture() override
    {
        api.reset();
        queue.runUntilIdle();
    }

    std::unique_ptr<Api> makeApi(std::shared_ptr<platform::net::HttpTransport> client)
    {
        return std::make_unique<Api>([this](const std::string& line) { debugLines.push_back(line); }, std::move(client),
                                     *storage, timer, context);
    }

    // Starts a call with counting callbacks and drives the queue until it
    // has answered, then until idle, so that a second callback would show.
    template <class T, class Start>
    Outcome<T> await(Start start)
    {
        auto outcome = std::make_shared<Outcome<T>>();
        start(
            [outcome](T value) {
                ++outcome->successes;
                outcome->value = std::move(value);
            },
            [outcome](const sdk::VXError& error) {
                ++outcome->errors;
                outcome->message = error.message;
            });
        EXPECT_EQ(outcome->successes + outcome->errors, 0) << "called back inside the call";
        EXPECT_TRUE(queue.runUntil([&] { return outcome->successes + outcome->errors > 0; }, HANG_GUARD_MS));
        queue.runUntilIdle();
        EXPECT_EQ(outcome->successes + outcome->errors, 1);
        return *outcome;
    }

    int countDebugLines(const std::string& line) const
    {
        return static_cast<int>(std::count(debugLines.begin(), debugLines.end(), line));
    }

    bool hasDebugLineStartingWith(const std::string& prefix) const
    {
        return std::any_of(debugLines.begin(), debugLines.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    // Drives the queue until `count` saves in all have failed and been buffered.
    void awaitBufferedFailures(int count)
    {
        EXPECT_TRUE(queue.runUntil([&] { return countDebugLines(SAVE_FAILED_LINE) >= count; }, HANG_GUARD_MS));
        queue.runUntilIdle();
    }

    deviceStorage::ConsentBuffer storedBuffer() const
    {
        return deviceStorage::readConsentBuffer(storage->getConsentBuffer());
    }

    std::shared_ptr<::vardenix::testing::ManualClock> clock = std::make_shared<::vardenix::testing::ManualClock>();
    platform::MainQueue queue{clock};
    ::vardenix::testing::TempDir store;
    ::vardenix::testing::SampleBackend backend;
    std::shared_ptr<platform::Context> context = backend.makeContext(store, &queue);
    std::shared_ptr<deviceStorage::DeviceStorage> storage =
        std::make_shared<deviceStorage::DeviceStorage>(std::make_shared<sdk::Storage>(std::nullopt, *context));
    int ticks = 0;
    platform::RepeatingTimer timer{queue, 300000, [this] {
                                       ++ticks;
                                       return true;
                                   }};
    std::vector<std::string> debugLines;
    std::unique_ptr<Api> api;
};

}  // namespace vardenix::services::api::apitest
