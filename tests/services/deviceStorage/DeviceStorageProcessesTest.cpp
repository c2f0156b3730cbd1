// Two processes on one device store: each test runs two device storages,
// each over a key-value store of its own on one database, as two processes
// of the host application would.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "modules/records/Record.h"
#include "platform/foundation/KeyValueStore.h"
#include "sdk/Storage.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::deviceStorage {
namespace {

using dataFacade::CONSENT_ACTION;
using dataFacade::CONSENT_TYPE;
using dataFacade::ConsentHistory;
using dataFacade::DataTransferObject;

struct Process {
    explicit Process(const std::filesystem::path& file)
        : store(std::make_shared<platform::KeyValueStore>(file)), storage(std::make_shared<sdk::Storage>(store))
    {
    }
    std::shared_ptr<platform::KeyValueStore> store;
    DeviceStorage storage;
};

DataTransferObject decision(int n)
{
    return DataTransferObject{
        "SDK-1.0.0",
        {n % 2 == 0 ? CONSENT_ACTION::ACCEPT_ALL_SERVICES : CONSENT_ACTION::DENY_ALL_SERVICES, CONSENT_TYPE::EXPLICIT},
        {"settings-1", "controller-1", "", "en", "1.0.0"},
        {{"svc1", "Service 1", n % 2 == 0, "1.0", "p1"}},
        1700000000.0 + n};
}

ConsentHistory entryAt(double timestamp, bool status)
{
    return ConsentHistory{CONSENT_ACTION::UPDATE_SERVICES,
                          status,
                          CONSENT_TYPE::EXPLICIT,
                          "en",
                          timestamp,
                          dataFacade::Versions{"SDK-1.0.0", "1.0", "1.0.0"}};
}

StorageSettings settingsWith(std::vector<ConsentHistory> svc1, std::vector<ConsentHistory> svc2,
                             const std::string& controllerId = "controller-1")
{
    const bool status1 = svc1.empty() ? false : svc1.back().status;
    const bool status2 = svc2.empty() ? false : svc2.back().status;
    return StorageSettings{controllerId,
                           "settings-1",
                           "en",
                           {StorageService{std::move(svc1), "svc1", "p1", status1},
                            StorageService{std::move(svc2), "svc2", "p2", status2}},
                           "1.0.0"};
}

std::vector<double> timesOf(const ConsentBuffer& buffer)
{
    std::vector<double> times;
    for (const auto& [key, entry] : buffer) times.push_back(entry.record.timestamp);
    std::sort(times.begin(), times.end());
    return times;
}

// Decisions buffered by both processes, and the sends of each: a process
// reads the buffer, sends its first entry and, some steps later, removes it
// once the backend has it. Every record stays in the buffer once until it
// is removed, and a removed one never comes back.
TEST(DeviceStorageProcesses, InterleavedDecisionsAndRemovalsKeepEveryRecordOnce)
{
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        testing::TempDir dir;
        const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
        Process processes[2] = {Process(file), Process(file)};
        std::optional<std::pair<double, BufferedConsent>> inFlight[2];
        std::map<double, int> expected;  // decision time -> times it must be buffered (0 or 1)
        std::mt19937 random(seed);
        int decided = 0;
        for (int step = 0; step < 80; ++step) {
            const int p = static_cast<int>(random() % 2);
            DeviceStorage& storage = processes[p].storage;
            switch (random() % 3) {
            case 0: {
                const auto record = decision(decided++);
                const bool throughDecision = random() % 2 == 0;
                ASSERT_TRUE(throughDecision ? storage.saveDecision(settingsWith({}, {}), record)
                                            : storage.bufferConsent(record, std::nullopt));
                expected[record.timestamp] = 1;
                break;
            }
            case 1:
                if (!inFlight[p]) {
                    const ConsentBuffer buffer = readConsentBuffer(storage.getConsentBuffer());
                    if (!buffer.empty()) inFlight[p] = buffer.front();
                }
                break;
            default:
                if (inFlight[p]) {
                    ASSERT_TRUE(storage.removeBufferedConsent(inFlight[p]->first, inFlight[p]->second));
                    expected[inFlight[p]->second.record.timestamp] = 0;
                    inFlight[p].reset();
                }
                break;
            }
        }
        std::vector<double> remaining;
        for (const auto& [time, count] : expected) {
            if (count == 1) remaining.push_back(time);
        }
        for (auto& process : processes) {
            EXPECT_EQ(timesOf(readConsentBuffer(process.storage.getConsentBuffer())), remaining);
        }
        Process later(file);
        EXPECT_EQ(timesOf(readConsentBuffer(later.storage.getConsentBuffer())), remaining);
    }
}

// Each process holds the record as it last read it and adds its own
// decision's entries: what the other wrote meanwhile is kept.
TEST(DeviceStorageProcesses, ADecisionKeepsTheHistoryEntriesAnotherProcessStoredMeanwhile)
{
    const auto a1 = entryAt(1700000010, true);
    const auto b1 = entryAt(1700000020, false);
    const auto a2 = entryAt(1700000030, true);
    const auto old = entryAt(1700000001, true);
    struct Case {
        const char* name;
        std::function<void(DeviceStorage& a, DeviceStorage& b)> steps;
        StorageSettings expected;
    };
    const std::vector<Case> cases = {
        {"each adds its own entry",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1}, {old})));
             ASSERT_TRUE(b.saveSettings(settingsWith({old, b1}, {old})));
         },
         settingsWith({old, a1, b1}, {old})},
        {"a later decision of the first process after the other's",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1}, {old})));
             ASSERT_TRUE(b.saveDecision(settingsWith({old, b1}, {old}), decision(1)));
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1, a2}, {old, a2})));
         },
         settingsWith({old, a1, b1, a2}, {old, a2})},
        {"the second writer's next decision keeps what it merged",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1}, {old})));
             ASSERT_TRUE(b.saveSettings(settingsWith({old, b1}, {old})));
             ASSERT_TRUE(b.saveSettings(settingsWith({old, b1}, {old, a2})));
         },
         settingsWith({old, a1, b1}, {old, a2})},
        {"a process that read the other's record without taking it up",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_TRUE(b.saveSettings(settingsWith({old}, {old})));
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1}, {old})));
             // Read for a report, say; the record it holds stays its own.
             EXPECT_EQ(b.fetchSettings(), settingsWith({old, a1}, {old}));
             ASSERT_TRUE(b.saveSettings(settingsWith({old, b1}, {old})));
         },
         settingsWith({old, a1, b1}, {old})},
        {"an earlier decision written last takes the stored status",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_TRUE(b.saveSettings(settingsWith({old, b1}, {old})));
             ASSERT_TRUE(a.saveSession(settingsWith({old, a1}, {old}), true));
         },
         settingsWith({old, a1, b1}, {old})},
        {"this process's latest entry is dated before the stored one (a clock set back)",
         [&](DeviceStorage& a, DeviceStorage& b) {
             const auto setBack = entryAt(1700000005, true);
             ASSERT_TRUE(b.saveSettings(settingsWith({old, b1}, {old})));
             ASSERT_EQ(a.fetchSettings(), settingsWith({old, b1}, {old}));
             ASSERT_TRUE(a.saveSettings(settingsWith({old, b1, setBack}, {old})));
         },
         settingsWith({old, b1, entryAt(1700000005, true)}, {old})},
        {"another controller id replaces the record",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1}, {old})));
             ASSERT_TRUE(b.saveSettings(settingsWith({b1}, {}, "controller-2")));
         },
         settingsWith({b1}, {}, "controller-2")},
        {"a record the other process wiped is written whole",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1}, {old})));
             ASSERT_TRUE(b.clear());
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1, a2}, {old})));
         },
         settingsWith({old, a1, a2}, {old})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
        Process a(file);
        Process b(file);
        ASSERT_TRUE(a.storage.saveSettings(settingsWith({old}, {old})));
        // Both started from that record.
        ASSERT_EQ(a.storage.fetchSettings(), settingsWith({old}, {old}));
        ASSERT_EQ(b.storage.fetchSettings(), settingsWith({old}, {old}));
        c.steps(a.storage, b.storage);
        if (HasFatalFailure()) return;
        EXPECT_EQ(Process(file).storage.fetchSettings(), c.expected);
    }
}

TEST(DeviceStorageProcesses, OneProcessAloneWritesItsRecordAsItIs)
{
    // Entries this process dropped on purpose (a restore that rebuilt the
    // history) are not taken back from what it stored itself.
    testing::TempDir dir;
    Process a(dir.path() / platform::KeyValueStore::FILE_NAME);
    const auto first = entryAt(1700000010, true);
    const auto second = entryAt(1700000020, false);
    ASSERT_TRUE(a.storage.saveSettings(settingsWith({first, second}, {})));
    ASSERT_TRUE(a.storage.saveSettings(settingsWith({second}, {})));
    EXPECT_EQ(a.storage.fetchSettings(), settingsWith({second}, {}));
}

// A state far beyond what the earlier file could hold (8 MiB): 1000
// services with 50 history entries each.
TEST(DeviceStorageProcesses, ALargeStateIsStoredAndReadBack)
{
    testing::TempDir dir;
    const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
    StorageSettings large{"controller-1", "settings-1", "en", {}, "1.0.0"};
    for (int s = 0; s < 1000; ++s) {
        StorageService service{{}, "service-" + std::to_string(s), "processor-" + std::to_string(s), s % 2 == 0};
        for (int e = 0; e < 50; ++e) service.history.push_back(entryAt(1600000000.0 + e * 3600.25, (s + e) % 2 == 0));
        large.services.push_back(std::move(service));
    }
    Process writer(file);
    ASSERT_TRUE(writer.storage.saveDecision(large, decision(1), true));
    ASSERT_GT(writer.storage.getValueByKey("vx_settings")->size(), 8u * 1024 * 1024);

    Process reader(file);
    EXPECT_TRUE(reader.storage.fetchSettings() == large);
    EXPECT_TRUE(reader.storage.fetchUserActionPerformed());
    EXPECT_EQ(readConsentBuffer(reader.storage.getConsentBuffer()).size(), 1u);
}

}  // namespace
}  // namespace vardenix::services::deviceStorage
