#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/model/gvl/VendorListReader.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::iabtcf::core::gvltest {

// A small vendor list whose vendors exercise every index:
// - 1: consent 1, legInt 2, flexible 2, special purpose 1, feature 1, special feature 1
// - 2: consent 2 and legInt 2, no flexible purposes, feature 2
// - 3: consent 1 twice, special purpose 2, feature 9 (not in the list), special feature 2
// - 7: consent 3, legInt 1, flexible 1
// - 8: deleted, consent 1
inline std::string smallVendorList(int version = 48)
{
    // The number is a named string: GCC 12 warns wrongly (-Wrestrict) where a
    // literal is prepended to a temporary string.
    const auto text = [](int id, const std::string& name) {
        const std::string number = std::to_string(id);
        return "\"" + number + "\":{\"id\":" + number + ",\"name\":\"" + name + "\",\"description\":\"" + name +
               " text\",\"descriptionLegal\":\"" + name + " legal\"}";
    };
    const auto vendor = [](int id, const std::string& lists, const std::string& extra = "") {
        const std::string number = std::to_string(id);
        return "\"" + number + "\":{\"id\":" + number + ",\"name\":\"Vendor " + number + "\"," + lists +
               ",\"policyUrl\":\"https://v" + number + ".example/privacy\"" + extra + "}";
    };
    return "{\"gvlSpecificationVersion\":2,\"vendorListVersion\":" + std::to_string(version) +
           ",\"tcfPolicyVersion\":2,\"lastUpdated\":\"2023-01-01T00:00:00Z\","
           "\"purposes\":{" +
           text(1, "Store") + "," + text(2, "Basic ads") + "," + text(3, "Profile") +
           "},"
           "\"specialPurposes\":{" +
           text(1, "Security") + "," + text(2, "Delivery") +
           "},"
           "\"features\":{" +
           text(1, "Match") + "," + text(2, "Link devices") +
           "},"
           "\"specialFeatures\":{" +
           text(1, "Geolocation") + "," + text(2, "Scan") +
           "},"
           "\"stacks\":{\"1\":{\"id\":1,\"name\":\"Stack\",\"description\":\"d\",\"purposes\":[1,2],"
           "\"specialFeatures\":[1]}},"
           "\"vendors\":{" +
           vendor(1,
                  "\"purposes\":[1],\"legIntPurposes\":[2],\"flexiblePurposes\":[2],\"specialPurposes\":[1],"
                  "\"features\":[1],\"specialFeatures\":[1]") +
           "," +
           vendor(2,
                  "\"purposes\":[2],\"legIntPurposes\":[2],\"flexiblePurposes\":[],\"specialPurposes\":[],"
                  "\"features\":[2],\"specialFeatures\":[]") +
           "," +
           vendor(3,
                  "\"purposes\":[1,1],\"legIntPurposes\":[],\"flexiblePurposes\":[],\"specialPurposes\":[2],"
                  "\"features\":[9],\"specialFeatures\":[2]") +
           "," +
           vendor(7,
                  "\"purposes\":[3],\"legIntPurposes\":[1],\"flexiblePurposes\":[1],\"specialPurposes\":[],"
                  "\"features\":[],\"specialFeatures\":[]") +
           "," +
           vendor(8,
                  "\"purposes\":[1],\"legIntPurposes\":[],\"flexiblePurposes\":[],\"specialPurposes\":[],"
                  "\"features\":[],\"specialFeatures\":[]",
                  ",\"deletedDate\":\"2022-01-01T00:00:00Z\"") +
           "}}";
}

inline std::string readDataFile(const std::string& relative)
{
    std::ifstream in(::vardenix::testing::SampleBackend::defaultFixtureRoot() / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys of a map in iteration order.
template <class Map>
std::vector<std::string> keysOf(const Map& map)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return keys;
}

// What the two callbacks of one call saw.
struct Outcome {
    int successes = 0;
    int errors = 0;
    std::string message;
    int calls() const { return successes + errors; }
};

// A context on a queue the test drives, talking to the sample backend, whose
// vendor-list files are under /tcf2/.
class GVLTest : public ::testing::Test {
protected:
    std::string tcfUrl() const { return backend.baseUrl() + "/tcf2/"; }

    // The file names the sample data uses.
    void useSampleFiles()
    {
        GVL::setBaseUrl(*context, tcfUrl());
        GVL::setLatestFilename(*context, "en.json");
        GVL::setLanguageFilename(*context, "[LANG].json");
    }

    // Asks `gvl` for its list and drives the queue until it answers, then
    // until idle, so that a second answer would show.
    Outcome waitReady(GVL& gvl)
    {
        auto outcome = std::make_shared<Outcome>();
        gvl.readyPromise([outcome] { ++outcome->successes; },
                         [outcome](const errors::GVLError& error) {
                             ++outcome->errors;
                             outcome->message = error.message();
                         });
        settle(*outcome);
        return *outcome;
    }

    Outcome switchLanguage(GVL& gvl, const std::string& lang)
    {
        auto outcome = std::make_shared<Outcome>();
        gvl.changeLanguage(
            lang, [outcome] { ++outcome->successes; },
            [outcome](const errors::GVLError& error) {
                ++outcome->errors;
                outcome->message = error.message();
            });
        settle(*outcome);
        return *outcome;
    }

    void settle(const Outcome& outcome)
    {
        EXPECT_TRUE(queue.runUntil([&] { return outcome.calls() > 0; }, 20000)) << "no answer";
        queue.runUntilIdle();
        EXPECT_EQ(outcome.calls(), 1);
    }

    std::size_t requestsTo(const std::string& path) const
    {
        const auto all = backend.server().requests();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const auto& request) { return request.path == path; }));
    }

    std::shared_ptr<::vardenix::testing::ManualClock> clock = std::make_shared<::vardenix::testing::ManualClock>();
    platform::MainQueue queue{clock};
    ::vardenix::testing::TempDir store;
    mutable ::vardenix::testing::SampleBackend backend;
    std::shared_ptr<platform::Context> context = backend.makeContext(store, &queue);
};

}  // namespace vardenix::services::iabtcf::core::gvltest
