#include "tests/faults/StoreWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/CurlTransport.h"
#include "sdk/PublicRecords.h"
#include "sdk/Vardenix.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/tcf/TCFDecisionUILayer.h"
#include "services/tcf/interfaces/TCFUserDecisions.h"
#include "tests/sdk/VardenixFixture.h"
#include "tests/support/SampleBackend.h"

namespace vardenix::faults {

namespace {

using services::tcf::interfaces::TCFUserDecisionOnPurpose;
using services::tcf::interfaces::TCFUserDecisionOnVendor;
using services::tcf::interfaces::TCFUserDecisions;

// One line to the log; the kernel keeps it whatever happens to the process.
void logLine(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::perror("store writer log");
}

}  // namespace

int runStoreWriter(int argc, char** argv)
{
    if (argc != 6 && argc != 9) {
        std::fprintf(stderr,
                     "usage: %s %s <store folder> <settings id> <first decision> <log file>"
                     " [<backend> <decisions> <go file>]\n",
                     argv[0], STORE_WRITER_FLAG);
        return 2;
    }
    // With a backend: a fixed number of decisions once the go file exists.
    const bool counted = argc == 9;
    const std::int64_t decisions = counted ? std::stoll(argv[7]) : -1;
    const std::string storeFolder = argv[2];
    const std::string settingsId = argv[3];
    const std::int64_t first = std::stoll(argv[4]);
    const int log = ::open(argv[5], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) {
        std::perror("store writer log");
        return 2;
    }
    const bool tcf = settingsId == sdk::facadetest::TCF_SETTINGS_ID;

    testing::SampleBackend backend;
    platform::MainQueue queue;
    auto context = std::make_shared<platform::Context>();
    context->storeDirectory = storeFolder;
    context->bundleId = "com.example.host";
    context->backend = backend.addresses();
    if (counted) {
        const std::string base = argv[6];
        context->backend = platform::BackendAddresses{base, base + "/aggregator", base + "/graphql", base};
    }
    context->mainQueue = &queue;
    context->transport = std::make_shared<platform::net::CurlTransport>(queue);

    // Counted writers start together once the go file exists, as host
    // processes started at once do: each one's start (which reads the
    // record, restores the session and writes it back) meets the others'
    // decisions.
    if (counted) {
        logLine(log, "ready");
        while (!std::filesystem::exists(argv[8])) queue.runUntil([] { return false; }, 5);
    }
    sdk::UserOptions options;
    options.defaultLanguage = "en";
    sdk::Vardenix facade(settingsId, options, context);
    int started = 0;
    facade.initialize([&](const sdk::InitialUIValues&) { started = 1; },
                      [&](const sdk::VXError& error) {
                          std::fprintf(stderr, "store writer: initialize failed: %s\n", error.message.c_str());
                          started = -1;
                      });
    if (!queue.runUntil([&] { return started != 0; }, 60000) || started < 0) return 3;
    if (!counted) logLine(log, "ready");

    for (std::int64_t k = first; !counted || k < first + decisions; ++k) {
        const auto bits = decisionBits(k);
        bool failed = false;
        const auto ok = [] {};
        const auto fail = [&](const sdk::VXError& error) {
            std::fprintf(stderr, "store writer: decision failed: %s\n", error.message.c_str());
            failed = true;
        };
        logLine(log, "start " + std::to_string(k));
        if (tcf) {
            facade.updateChoicesForTCF(
                TCFUserDecisions{std::vector<TCFUserDecisionOnPurpose>{{1, bits[2], false}}, std::nullopt,
                                 std::vector<TCFUserDecisionOnVendor>{{8, bits[0], false}, {10, bits[1], false}}},
                services::tcf::TCF_DECISION_UI_LAYER::SECOND_LAYER, ok, fail);
        } else if (counted) {
            const CountedDecision decision = countedDecision(first + (k - first) % 2);
            std::vector<sdk::UserDecision> changes;
            if (decision.functional) changes.push_back({sdk::facadetest::FUNCTIONAL_SERVICE, *decision.functional});
            if (decision.marketing) changes.push_back({sdk::facadetest::MARKETING_SERVICE, *decision.marketing});
            facade.updateServices(changes,
                                  decision.explicitType ? services::dataFacade::CONSENT_TYPE::EXPLICIT
                                                        : services::dataFacade::CONSENT_TYPE::IMPLICIT,
                                  ok, fail);
        } else {
            facade.updateServices(
                {{sdk::facadetest::FUNCTIONAL_SERVICE, bits[0]}, {sdk::facadetest::MARKETING_SERVICE, bits[1]}},
                services::dataFacade::CONSENT_TYPE::EXPLICIT, ok, fail);
        }
        // Counted decisions go on: one not stored now is kept in memory
        // and stored by the next write (several processes may hold the
        // store longer than a write waits).
        if (failed && !counted) return 4;
        logLine(log, "done " + std::to_string(k));
        // The saves go out between decisions, as they would.
        queue.runUntilIdle();
    }
    // The user this process decided for, then: it sends on until it is
    // killed.
    logLine(log, "controller " + facade.getControllerId().value_or("(none)"));
    logLine(log, "finished");
    for (;;) queue.runUntil([] { return false; }, 1000);
}

}  // namespace vardenix::faults
