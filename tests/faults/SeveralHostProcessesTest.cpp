// Several processes of the host application on one device store and one
// backend, as real processes started at once: each one's start (it reads the
// record, restores the session, writes it back) meets the others'
// decisions; each decision is delivered once, and each stands once in the
// stored histories; processes that make the device's first start together
// make one user; a process killed while it sends leaves its saves to the
// next start, which sends them at once.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "modules/records/Record.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyValueStore.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "tests/faults/FaultsFixture.h"
#include "tests/faults/WriterProcess.h"

namespace vardenix::faults {
namespace {

using sdk::facadetest::FUNCTIONAL_SERVICE;
using sdk::facadetest::MARKETING_SERVICE;

// Polls `done` every few milliseconds for up to a minute (a hang guard).
template <class Done>
bool waitFor(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Every buffered save delivered and no send under way.
bool allDelivered(const std::filesystem::path& store)
{
    const auto values = storedValues(store);
    const auto buffer = values.find("vx_consents_buffer");
    const bool empty = buffer == values.end() || services::deviceStorage::readConsentBuffer(buffer->second).empty();
    return empty && values.count(services::deviceStorage::CONSENT_CLAIM_KEY) == 0;
}

std::size_t savesWith(const testing::SampleBackend& backend, const std::string& action, std::size_t from = 0)
{
    const auto bodies = backend.saveBodies();
    return static_cast<std::size_t>(
        std::count_if(bodies.begin() + static_cast<std::ptrdiff_t>(from), bodies.end(),
                      [&](const std::string& body) { return readSave(body).action == action; }));
}

// A first run on the store, so that the processes all start on its record.
void firstRun(const testing::SampleBackend& backend, const std::filesystem::path& store)
{
    HostRun run(backend, store);
    run.clock->setWallMs(platform::systemClock()->wallMs());
    run.create(GDPR_SETTINGS_ID);
    ASSERT_EQ(run.initialize(), std::nullopt);
    ASSERT_TRUE(run.queue->runUntil([&] { return allDelivered(store); }, ANSWER_TIMEOUT_MS));
}

std::map<std::string, std::size_t> entriesPerService(const services::deviceStorage::StorageSettings& settings)
{
    std::map<std::string, std::size_t> entries;
    for (const auto& service : settings.services) entries[service.id] = service.history.size();
    return entries;
}

// How many rounds to run: VARDENIX_PROCESS_ROUNDS, or 2.
int rounds()
{
    const char* given = std::getenv("VARDENIX_PROCESS_ROUNDS");
    return given ? std::max(1, std::atoi(given)) : 2;
}

// `count` writers on one store, each making `decisions` decisions once a
// line is written to `go`, each logging its progress to its own file.
struct Writers {
    std::filesystem::path go;
    std::vector<std::unique_ptr<Writer>> processes;
    std::vector<std::filesystem::path> logFiles;

    Writers(const std::filesystem::path& store, const testing::SampleBackend& backend,
            const std::filesystem::path& logs, int count, int decisions)
        : go(logs / "go")
    {
        for (int p = 0; p < count; ++p) {
            logFiles.push_back(logs / ("process-" + std::to_string(p) + ".log"));
            processes.push_back(std::make_unique<Writer>(
                store, GDPR_SETTINGS_ID, 2 * p, logFiles.back(),
                std::vector<std::string>{backend.baseUrl(), std::to_string(decisions), go.string()}));
        }
    }

    bool running() const
    {
        return std::all_of(processes.begin(), processes.end(), [](const auto& writer) { return writer->running(); });
    }

    // Whether `check` holds for every process's progress.
    template <class Check>
    bool all(Check check) const
    {
        return std::all_of(logFiles.begin(), logFiles.end(), [&](const auto& log) { return check(readLog(log)); });
    }
};

TEST(SeveralHostProcesses, EightProcessesStartedAtOnceDeliverEachDecisionOnceAndKeepEachEntryOnce)
{
    constexpr int PROCESSES = 8;
    constexpr int DECISIONS = 12;
    for (int round = 0; round < rounds(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testing::SampleBackend backend;
        testing::TempDir store;
        testing::TempDir logs;
        firstRun(backend, store.path());
        if (HasFatalFailure()) return;
        const std::size_t before = backend.saveBodies().size();
        const std::map<std::string, std::size_t> entries = entriesPerService(storedSettings(store.path()));

        Writers writers(store.path(), backend, logs.path(), PROCESSES, DECISIONS);
        ASSERT_TRUE(writers.running());
        const auto all = [&](auto check) { return writers.all(check); };
        ASSERT_TRUE(waitFor([&] { return all([](const Progress& progress) { return progress.ready; }); }))
            << "the processes did not start";
        std::ofstream(writers.go).put('\n');
        ASSERT_TRUE(waitFor([&] {
            return all([](const Progress& progress) { return progress.finished; }) && allDelivered(store.path());
        })) << "the decisions were not all delivered: "
            <<
            [&] {
                std::string state;
                for (const auto& log : writers.logFiles) {
                    const Progress progress = readLog(log);
                    state += (progress.finished ? "finished " : "done ") +
                             std::to_string(progress.lastDone.value_or(-1)) + "; ";
                }
                return state + storedValue(store.path(), "vx_consents_buffer").value_or("(no buffer)").substr(0, 300) +
                       " claim " +
                       storedValue(store.path(), services::deviceStorage::CONSENT_CLAIM_KEY).value_or("none");
            }();
        for (auto& writer : writers.processes) {
            const int status = writer->kill();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "a process ended by itself";
        }

        EXPECT_EQ(savesWith(backend, "onUpdateServices", before), static_cast<std::size_t>(PROCESSES * DECISIONS));

        // Each service's history holds what the first run left and one
        // entry per decision that set it: nothing more, nothing less.
        // Two processes may make equal entries in one millisecond (functional
        // off, implicit, comes from two kinds of decision): an entry stands
        // at most once per process that makes its like.
        std::map<std::string, std::size_t> expected = entries;
        std::map<std::tuple<std::string, bool, bool>, std::set<int>> makers;
        for (int p = 0; p < PROCESSES; ++p) {
            for (int i = 0; i < DECISIONS; ++i) {
                const CountedDecision decision = countedDecision(2 * p + i % 2);
                if (decision.functional) {
                    ++expected[FUNCTIONAL_SERVICE];
                    makers[{FUNCTIONAL_SERVICE, *decision.functional, decision.explicitType}].insert(p);
                }
                if (decision.marketing) {
                    ++expected[MARKETING_SERVICE];
                    makers[{MARKETING_SERVICE, *decision.marketing, decision.explicitType}].insert(p);
                }
            }
        }
        const auto stored = storedSettings(store.path());
        EXPECT_EQ(entriesPerService(stored), expected);
        for (const auto& service : stored.services) {
            std::map<std::string, std::pair<int, std::size_t>> copies;
            for (const auto& entry : service.history) {
                auto& [times, most] = copies[modules::records::toJson(entry)];
                ++times;
                const bool explicitType = entry.type == services::dataFacade::CONSENT_TYPE::EXPLICIT;
                most = std::max<std::size_t>(1, makers[{service.id, entry.status, explicitType}].size());
            }
            for (const auto& [entry, counted] : copies) {
                EXPECT_LE(static_cast<std::size_t>(counted.first), counted.second) << service.id << ": " << entry;
            }
        }
    }
}

// Per service, the rows of every save the backend received, and the
// controller ids they came under.
struct ReceivedRows {
    std::map<std::string, std::size_t> perService;
    std::set<std::string> controllerIds;
};

ReceivedRows receivedRows(const testing::SampleBackend& backend)
{
    ReceivedRows received;
    for (const std::string& body : backend.saveBodies()) {
        const auto variables = boost::json::parse(body).at("variables").as_object();
        for (const auto& row : variables.at("consents").as_array()) {
            const auto& object = row.as_object();
            ++received.perService[std::string(object.at("consentTemplateId").as_string())];
            received.controllerIds.insert(std::string(object.at("controllerId").as_string()));
        }
    }
    return received;
}

// The files the store's database was moved aside to.
std::vector<std::filesystem::path> databasesAside(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> aside;
    const std::string prefix = std::string(platform::KeyValueStore::FILE_NAME) + ".unreadable-";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos) {
            aside.push_back(entry.path());
        }
    }
    return aside;
}

// Processes that all find no session (an empty store, or one whose damaged
// file is moved aside at their start) make one: the first to store its
// record makes the user, and every other takes its controller id and lays
// its own decisions into it. Every save reaches the backend under that one
// id, and the device's history holds each of them once.
TEST(SeveralHostProcesses, ProcessesMakingTheFirstStartAtOnceMakeOneUser)
{
    constexpr int PROCESSES = 8;
    constexpr int DECISIONS = 2;
    const std::string garbage("\xff\xfe\x00\x01garbage\x80", 12);
    for (const bool damaged : {false, true}) {
        for (int round = 0; round < rounds(); ++round) {
            SCOPED_TRACE(std::string(damaged ? "a damaged store" : "an empty store") + ", round " +
                         std::to_string(round));
            testing::SampleBackend backend;
            testing::TempDir store;
            testing::TempDir logs;
            if (damaged) {
                std::ofstream(store.path() / platform::KeyValueStore::FILE_NAME, std::ios::binary) << garbage;
            }
            Writers writers(store.path(), backend, logs.path(), PROCESSES, DECISIONS);
            ASSERT_TRUE(writers.running());
            const auto all = [&](auto check) { return writers.all(check); };
            ASSERT_TRUE(waitFor([&] { return all([](const Progress& progress) { return progress.ready; }); }))
                << "the processes did not start";
            std::ofstream(writers.go).put('\n');
            ASSERT_TRUE(waitFor([&] {
                return all([](const Progress& progress) { return progress.finished; }) && allDelivered(store.path());
            })) << "the decisions were not all delivered";
            for (auto& writer : writers.processes) writer->kill();

            const ReceivedRows received = receivedRows(backend);
            const auto stored = storedSettings(store.path());
            ASSERT_EQ(received.controllerIds.size(), 1u) << ::testing::PrintToString(received.controllerIds);
            EXPECT_EQ(stored.controllerId, *received.controllerIds.begin());
            for (const auto& log : writers.logFiles) {
                EXPECT_EQ(readLog(log).controllerId, stored.controllerId) << "the id a process goes on with";
            }
            EXPECT_EQ(entriesPerService(stored), received.perService) << "one entry per delivered decision";
            if (damaged) {
                const auto aside = databasesAside(store.path());
                ASSERT_EQ(aside.size(), 1u) << "moved aside once";
                std::ifstream in(aside.front(), std::ios::binary);
                EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) ==
                            garbage);
            }
        }
    }
}

// A process killed while its save is in flight holds a claim; the next start
// finds its owner gone and sends at once, not after the claim's lease.
TEST(SeveralHostProcesses, AKillMidSendIsFollowedByDeliveryAtTheNextStart)
{
    testing::SampleBackend backend;
    testing::TempDir store;
    testing::TempDir logs;
    firstRun(backend, store.path());
    if (HasFatalFailure()) return;
    const std::size_t before = backend.saveBodies().size();
    // The save reaches the backend and is never answered in time.
    backend.failAllSaves(testing::ScriptedAnswer{.status = 503, .delayMs = 20'000});

    const auto go = logs.path() / "go";
    std::ofstream(go).put('\n');
    const auto log = logs.path() / "writer.log";
    Writer writer(store.path(), GDPR_SETTINGS_ID, 1, log, {backend.baseUrl(), "1", go.string()});
    ASSERT_TRUE(writer.running());
    ASSERT_TRUE(waitFor([&] { return backend.saveBodies().size() > before; })) << "the save was never sent";
    const int status = writer.kill();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_FALSE(allDelivered(store.path())) << "killed mid-send, with its claim";
    backend.stopFailingSaves();

    // The next start runs on the real wall time, that of the claim.
    HostRun next(backend, store.path());
    next.clock->setWallMs(platform::systemClock()->wallMs());
    next.create(GDPR_SETTINGS_ID);
    ASSERT_EQ(next.initialize(), std::nullopt);
    EXPECT_TRUE(next.queue->runUntil([&] { return allDelivered(store.path()); }, ANSWER_TIMEOUT_MS))
        << "the killed process's save was not sent at the next start";
    EXPECT_EQ(savesWith(backend, "onUpdateServices", before), 2u) << "the one that never answered, and the resend";
}

}  // namespace
}  // namespace vardenix::faults
