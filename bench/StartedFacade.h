/*
 * Construction blocks until the facade has answered its initialization, pumping the main queue on
 * the calling thread, so a benchmark holding the object starts from a settled facade or gets an
 * exception.
 */
#pragma once

// A facade of one sample publisher, started against the sample backend on
// loopback, for the screen benchmarks.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "sdk/PublicRecords.h"
#include "sdk/Vardenix.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/TempDir.h"

namespace vardenix::bench {

struct StartedFacade {
    static constexpr int64_t ANSWER_TIMEOUT_MS = 20000;

    // Members are destroyed in reverse order, so the facade goes first, while the queue that the
    // context points to still exists.
    testing::SampleBackend backend;
    platform::MainQueue queue;
    testing::TempDir store;
    std::shared_ptr<platform::Context> context;
    std::unique_ptr<sdk::Vardenix> facade;

    explicit StartedFacade(const std::string& settingsId)
    {
        context = backend.makeContext(store, &queue);
        sdk::UserOptions options;
        options.defaultLanguage = "en";
        options.predefinedUI = true;
        facade = std::make_unique<sdk::Vardenix>(settingsId, options, context);
        bool done = false;
        std::optional<std::string> failure;
        facade->initialize([&](const sdk::InitialUIValues&) { done = true; },
                           [&](const sdk::VXError& error) { failure = error.message; });
        // A reported error also ends the wait with true, hence the second test; a timeout gives
        // false.
        if (!queue.runUntil([&] { return done || failure.has_value(); }, ANSWER_TIMEOUT_MS) || failure) {
            throw std::runtime_error("initialize failed");
        }
        // Runs work still queued after the answer, keeping it out of later measurements.
        queue.runUntilIdle();
    }
};

}  // namespace vardenix::bench
