// Two processes on one device store: each test runs two device storages,
// each over a key-value store of its own on one database, as two processes
// of the host application would.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/records/JsonWriter.h"
#include "modules/records/Record.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/OwnerLock.h"
#include "platform/foundation/Sqlite.h"
#include "sdk/Storage.h"
#include "sdk/Vardenix.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "tests/services/deviceStorage/StoredEntries.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::deviceStorage {
namespace {

using dataFacade::CONSENT_ACTION;
using dataFacade::CONSENT_TYPE;
using dataFacade::ConsentHistory;
using dataFacade::DataTransferObject;

// SQLite, except that the next commit can be made to fail: refused as busy
// (another process held the store longer than a write waits), or made and
// then reported as failed, which SQLite may do after an I/O error; and
// that what another process does while a write waits for the store can run
// before the next write transaction begins, or just before a key is read.
class FlakySqlite final : public platform::Sqlite {
public:
    enum class Next { Commit, RefuseBusy, CommitAndFail };

    int step(sqlite3_stmt* statement) override
    {
        if (beforeBegin && std::string_view(sqlite3_sql(statement)).starts_with("BEGIN")) {
            std::exchange(beforeBegin, nullptr)();
        }
        if (beforeReadOf && readsKey(statement, beforeReadOf->first)) {
            std::exchange(beforeReadOf, std::nullopt)->second();
        }
        if (next == Next::Commit || std::string_view(sqlite3_sql(statement)) != "COMMIT") {
            return Sqlite::step(statement);
        }
        const Next failing = std::exchange(next, Next::Commit);
        if (failing == Next::RefuseBusy) return SQLITE_BUSY;
        Sqlite::step(statement);
        return SQLITE_IOERR;
    }

    Next next = Next::Commit;
    std::function<void()> beforeBegin;
    // Runs once, just before the first statement that reads the key.
    std::optional<std::pair<std::string, std::function<void()>>> beforeReadOf;

private:
    static bool readsKey(sqlite3_stmt* statement, const std::string& key)
    {
        char* expanded = sqlite3_expanded_sql(statement);
        const std::string_view sql = expanded ? expanded : "";
        // Keys are bound as bytes, which the expanded text shows as
        // x'..' in lower-case hex.
        std::string hex = "x'";
        for (const unsigned char c : key) {
            hex += "0123456789abcdef"[c >> 4];
            hex += "0123456789abcdef"[c & 15];
        }
        hex += "'";
        const bool reads = sql.starts_with("SELECT") && sql.find(hex) != std::string_view::npos;
        sqlite3_free(expanded);
        return reads;
    }
};

struct Process {
    explicit Process(const std::filesystem::path& file)
        : sqlite(std::make_shared<FlakySqlite>()),
          store(std::make_shared<platform::KeyValueStore>(file, sqlite)),
          storage(std::make_shared<sdk::Storage>(store))
    {
    }
    std::shared_ptr<FlakySqlite> sqlite;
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

using samples::entryAt;

// The record of the decision that made `entry` in svc1's history.
DataTransferObject decisionOf(const ConsentHistory& entry)
{
    return DataTransferObject{"SDK-1.0.0",
                              {entry.action, entry.type},
                              {"settings-1", "controller-1", "", "en", "1.0.0"},
                              {{"svc1", "Service 1", entry.status, "1.0", "p1"}},
                              entry.timestamp};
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

// ---- Senders of one buffer ----

ConsentClaimRequest claimBy(const std::string& owner, std::int64_t nowMs, ConsentBuffer skip = {})
{
    ConsentClaimRequest request;
    request.owner = owner;
    request.wallMs = [nowMs] { return nowMs; };
    request.leaseMs = 60000;
    request.skip = std::move(skip);
    return request;
}

// The lock of an owner that ended is gone once it is looked at, and once a
// new owner takes its own: the folder holds one file per living owner.
TEST(DeviceStorageProcesses, AnEndedOwnersLockIsFreeAndItsFileGoes)
{
    testing::TempDir dir;
    const auto locks = dir.path() / "senders";
    using Holder = platform::OwnerLock::Holder;
    const std::string ended = "0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a";
    {
        auto lock = platform::OwnerLock::hold(locks, ended);
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(platform::OwnerLock::probe(locks, ended), Holder::Alive);
        lock->abandon();
    }
    EXPECT_TRUE(std::filesystem::exists(locks / (ended + ".lock"))) << "what a killed owner leaves";
    const auto next = platform::OwnerLock::hold(locks, "sender-next");
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(std::filesystem::exists(locks / (ended + ".lock")));
    EXPECT_EQ(platform::OwnerLock::probe(locks, ended), Holder::Gone);
    EXPECT_EQ(platform::OwnerLock::probe(locks, "sender-next"), Holder::Alive);
    EXPECT_EQ(platform::OwnerLock::probe(locks, "../sender-next"), Holder::Unknown) << "no id names another path";
    EXPECT_EQ(platform::OwnerLock::hold(locks, "sender-next"), nullptr) << "one owner per id";
}

// The lock folder's cleanup removes only lock files it made: named by its
// scheme, in a folder of this user's reached without a symlink. Files of
// other programs stay, however free their locks are.
TEST(DeviceStorageProcesses, LockCleanupRemovesOnlyItsOwnLockFiles)
{
    const std::string stale = "1a2b3c4d-5e6f-4a0b-8c1d-2e3f4a5b6c7d";
    const std::vector<std::string> foreign = {"x.lock", "Cargo.lock", "my-app.lock", "sender.lock"};
    struct Case {
        const char* name;
        // Makes `locks` (the senders folder) and answers the folder whose
        // files are looked at afterwards.
        std::function<std::filesystem::path(const std::filesystem::path& store, const std::filesystem::path& locks)>
            make;
        bool staleGoes;
    };
    const std::vector<Case> cases = {
        {.name = "a folder of its own",
         .make =
             [](const std::filesystem::path&, const std::filesystem::path& locks) {
                 std::filesystem::create_directory(locks);
                 std::filesystem::permissions(locks, std::filesystem::perms::owner_all);
                 return locks;
             },
         .staleGoes = true},
        {.name = "a symlink to another program's folder",
         .make =
             [](const std::filesystem::path& store, const std::filesystem::path& locks) {
                 const auto other = store / "project";
                 std::filesystem::create_directory(other);
                 std::filesystem::permissions(other, std::filesystem::perms::owner_all);
                 std::filesystem::create_directory_symlink(other, locks);
                 return other;
             },
         .staleGoes = false},
        {.name = "a folder others may write into",
         .make =
             [](const std::filesystem::path&, const std::filesystem::path& locks) {
                 std::filesystem::create_directory(locks);
                 std::filesystem::permissions(locks,
                                              std::filesystem::perms::owner_all | std::filesystem::perms::group_all);
                 return locks;
             },
         .staleGoes = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto locks = dir.path() / "senders";
        const auto seen = c.make(dir.path(), locks);
        for (const auto& name : foreign) std::ofstream(seen / name).put('\n');
        std::ofstream(seen / (stale + ".lock")).put('\n');

        const auto mine = platform::OwnerLock::hold(locks, "sender-mine");
        EXPECT_EQ(platform::OwnerLock::probe(locks, stale) == platform::OwnerLock::Holder::Gone, c.staleGoes);
        for (const auto& name : foreign) EXPECT_TRUE(std::filesystem::exists(seen / name)) << name;
        EXPECT_EQ(std::filesystem::exists(seen / (stale + ".lock")), !c.staleGoes);
        EXPECT_EQ(mine != nullptr, c.staleGoes) << "a lock is taken only where its cleanup may run";
        if (!mine) {
            for (const auto& entry : std::filesystem::directory_iterator(seen)) {
                EXPECT_EQ(entry.path().string().find("sender-mine"), std::string::npos) << "nothing left behind";
            }
        }
    }
}

// A step is judged at the time its write holds the store, not when it was
// asked for: b asks, a claims meanwhile, then b's write runs.
TEST(DeviceStorageProcesses, AClaimMadeWhileAStepWaitedHoldsItOff)
{
    const std::int64_t t0 = 1'700'000'000'000;
    for (const std::int64_t later : {0, 1, 1000}) {
        SCOPED_TRACE(later);
        testing::TempDir dir;
        const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
        Process a(file);
        Process b(file);
        ASSERT_TRUE(a.storage.bufferConsent(decision(1), std::nullopt));
        auto clock = std::make_shared<testing::ManualClock>();
        clock->setWallMs(t0);
        const auto onClock = [&](const std::string& owner) {
            ConsentClaimRequest request = claimBy(owner, 0);
            request.wallMs = [clock] { return clock->wallMs(); };
            return request;
        };
        bool aClaimed = false;
        b.sqlite->beforeBegin = [&] {
            clock->advance(later);
            aClaimed = a.storage.claimNextConsent(onClock("a")).outcome == ConsentClaimAnswer::Outcome::Claimed;
        };
        EXPECT_EQ(b.storage.claimNextConsent(onClock("b")).outcome, ConsentClaimAnswer::Outcome::HeldElsewhere);
        EXPECT_TRUE(aClaimed);
    }
}

// A claim binds the others only while its owner lives: a killed owner's
// lock is free and its claim stale at once; one that lives but hangs is
// bound by its lease.
TEST(DeviceStorageProcesses, AClaimEndsWithItsOwner)
{
    using Outcome = ConsentClaimAnswer::Outcome;
    const std::int64_t t0 = 1'700'000'000'000;
    struct Case {
        const char* owner;
        bool killed;
        std::int64_t bAt;
        Outcome bGets;
    };
    const std::vector<Case> cases = {
        {.owner = "alive", .killed = false, .bAt = t0 + 1, .bGets = Outcome::HeldElsewhere},
        {.owner = "killed", .killed = true, .bAt = t0 + 1, .bGets = Outcome::Claimed},
        {.owner = "hung past the lease", .killed = false, .bAt = t0 + 60'000, .bGets = Outcome::Claimed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        testing::TempDir dir;
        const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
        const auto locks = dir.path() / "senders";
        Process a(file);
        Process b(file);
        ASSERT_TRUE(a.storage.bufferConsent(decision(1), std::nullopt));
        const auto withLocks = [&](ConsentClaimRequest request, bool locked) {
            request.ownerLocked = locked;
            request.ownerGone = [locks](const std::string& owner) {
                return platform::OwnerLock::probe(locks, owner) == platform::OwnerLock::Holder::Gone;
            };
            return request;
        };
        auto lock = platform::OwnerLock::hold(locks, "sender-a");
        ASSERT_NE(lock, nullptr);
        ASSERT_EQ(a.storage.claimNextConsent(withLocks(claimBy("sender-a", t0), true)).outcome, Outcome::Claimed);
        if (c.killed) lock->abandon();
        EXPECT_EQ(b.storage.claimNextConsent(withLocks(claimBy("sender-b", c.bAt), false)).outcome, c.bGets);
    }
}

// Only the claimant of the first record sends; a claim ends with its lease,
// with its record, or when it is released.
TEST(DeviceStorageProcesses, OneSenderHoldsTheBufferUntilItsLeaseEnds)
{
    using Outcome = ConsentClaimAnswer::Outcome;
    const std::int64_t t0 = 1'700'000'000'000;
    struct Case {
        const char* name;
        // What happens between a's claim at t0 and b's claim.
        std::function<void(DeviceStorage& a, const ConsentClaimAnswer& claimed)> between;
        std::int64_t bAt;
        Outcome bGets;
    };
    const std::vector<Case> cases = {
        {"a live claim", [](DeviceStorage&, const ConsentClaimAnswer&) {}, t0 + 59'000, Outcome::HeldElsewhere},
        {"a lease that ended", [](DeviceStorage&, const ConsentClaimAnswer&) {}, t0 + 60'000, Outcome::Claimed},
        {"a claim from before the clock was set back a day", [](DeviceStorage&, const ConsentClaimAnswer&) {},
         t0 - 86'400'000, Outcome::Claimed},
        {"a released claim",
         [&](DeviceStorage& a, const ConsentClaimAnswer&) {
             auto release = claimBy("a", t0 + 1);
             release.claimNext = false;
             a.claimNextConsent(release);
         },
         t0 + 2, Outcome::Claimed},
        {"the claimant's record was delivered and the next one claimed by it",
         [&](DeviceStorage& a, const ConsentClaimAnswer& claimed) {
             auto next = claimBy("a", t0 + 1, {{claimed.key, claimed.entry}});
             next.done = std::pair{claimed.key, claimed.entry};
             ASSERT_EQ(a.claimNextConsent(next).outcome, Outcome::Claimed);
         },
         t0 + 2, Outcome::HeldElsewhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
        Process a(file);
        Process b(file);
        ASSERT_TRUE(a.storage.bufferConsent(decision(1), std::nullopt));
        ASSERT_TRUE(b.storage.bufferConsent(decision(2), std::nullopt));
        const auto claimed = a.storage.claimNextConsent(claimBy("a", t0));
        ASSERT_EQ(claimed.outcome, Outcome::Claimed);
        EXPECT_EQ(claimed.entry.record, decision(1));
        c.between(a.storage, claimed);
        if (HasFatalFailure()) return;
        EXPECT_EQ(b.storage.claimNextConsent(claimBy("b", c.bAt)).outcome, c.bGets);
    }
}

// An accepted record leaves the buffer and enters the delivery log, with
// the consent ids the backend named (none, for a backend that names none),
// in one write; a refused one leaves no trace there.
TEST(DeviceStorageProcesses, AnAcceptedRecordEntersTheDeliveryLogInTheWriteThatRemovesIt)
{
    testing::TempDir dir;
    Process a(dir.path() / platform::KeyValueStore::FILE_NAME);
    ASSERT_TRUE(a.storage.bufferConsent(decision(1), std::nullopt));
    ASSERT_TRUE(a.storage.bufferConsent(decision(2), std::nullopt));
    ASSERT_TRUE(a.storage.bufferConsent(decision(3), std::nullopt));
    ASSERT_TRUE(a.storage.setValue(CONSENT_SENDS_KEY, "[]"));
    const auto first = a.storage.claimNextConsent(claimBy("a", 1'700'000'000'000));
    ASSERT_EQ(first.outcome, ConsentClaimAnswer::Outcome::Claimed);
    auto next = claimBy("a", 1'700'000'000'100);
    next.done = std::pair{first.key, first.entry};
    next.doneConsentIds = {"consent-1", "consent-2"};
    const auto second = a.storage.claimNextConsent(next);
    EXPECT_EQ(second.entry.record, decision(2));
    auto refused = claimBy("a", 1'700'000'000'200);
    refused.done = std::pair{second.key, second.entry};
    refused.doneRefused = true;
    const auto third = a.storage.claimNextConsent(refused);
    EXPECT_EQ(third.entry.record, decision(3));
    auto last = claimBy("a", 1'700'000'000'300);
    last.done = std::pair{third.key, third.entry};
    EXPECT_EQ(a.storage.claimNextConsent(last).outcome, ConsentClaimAnswer::Outcome::NothingToSend);

    const DeliveryLog log = Process(dir.path() / platform::KeyValueStore::FILE_NAME).storage.fetchDeliveryLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].timestamp, decision(1).timestamp);
    EXPECT_EQ(log[0].consentIds, (std::vector<std::string>{"consent-1"}));
    EXPECT_EQ(log[1].timestamp, decision(3).timestamp);
    EXPECT_TRUE(log[1].consentIds.empty());
    EXPECT_TRUE(a.storage.keepsEarlierSendLog()) << "the earlier send log waits for a start to take it over";
    Delivery earlier;
    earlier.timestamp = 1.6E9;
    ASSERT_TRUE(a.storage.takeOverEarlierDeliveries({earlier}));
    const DeliveryLog taken = a.storage.fetchDeliveryLog();
    ASSERT_EQ(taken.size(), 3u) << "ahead of the deliveries since";
    EXPECT_EQ(taken[0].timestamp, 1.6E9);
    EXPECT_EQ(taken[1], log[0]);
    EXPECT_FALSE(a.storage.keepsEarlierSendLog());
    earlier.timestamp = 1.5E9;
    ASSERT_TRUE(a.storage.takeOverEarlierDeliveries({earlier}));
    EXPECT_EQ(a.storage.fetchDeliveryLog(), taken) << "taken over once";
    EXPECT_FALSE(a.storage.getValueByKey(CONSENT_CLAIM_KEY).has_value()) << "released once nothing is left";
}

// A record sent again after the user's later decision was delivered (its
// first sender hung past its lease) is followed by that later decision
// once more: the last row the device delivers is its latest decision.
TEST(DeviceStorageProcesses, AResendOfAnOlderRecordIsFollowedByTheLatestDecisionAgain)
{
    testing::TempDir dir;
    const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
    Process a(file);
    Process b(file);
    const std::int64_t t0 = 1'700'000'000'000;
    const BufferedConsent older{decision(1), std::nullopt};
    const BufferedConsent latest{decision(2), std::nullopt};
    ASSERT_TRUE(a.storage.bufferConsent(older.record, std::nullopt));
    ASSERT_TRUE(a.storage.bufferConsent(latest.record, std::nullopt));
    // a sends the older record and hangs.
    ASSERT_EQ(a.storage.claimNextConsent(claimBy("a", t0)).entry, older);
    // After a's lease, b sends both; the older one is sent a second time.
    auto step = claimBy("b", t0 + 60'000);
    auto claimed = b.storage.claimNextConsent(step);
    ASSERT_EQ(claimed.entry, older);
    step.done = std::pair{claimed.key, claimed.entry};
    step.doneConsentIds = {"consent-1"};
    claimed = b.storage.claimNextConsent(step);
    ASSERT_EQ(claimed.entry, latest);
    step.done = std::pair{claimed.key, claimed.entry};
    step.doneConsentIds = {"consent-2"};
    ASSERT_EQ(b.storage.claimNextConsent(step).outcome, ConsentClaimAnswer::Outcome::NothingToSend);
    // a wakes up and its send lands after the latest decision: a sends the
    // latest one again.
    auto woken = claimBy("a", t0 + 61'000);
    woken.done = std::pair{older.record.timestamp, older};
    woken.doneConsentIds = {"consent-3"};
    claimed = a.storage.claimNextConsent(woken);
    ASSERT_EQ(claimed.outcome, ConsentClaimAnswer::Outcome::Claimed);
    EXPECT_EQ(claimed.entry, latest);
    woken.done = std::pair{claimed.key, claimed.entry};
    ASSERT_EQ(a.storage.claimNextConsent(woken).outcome, ConsentClaimAnswer::Outcome::NothingToSend);

    // The same, when the older record is sent again while the latest one is
    // delivered: the latest goes out after it.
    ASSERT_TRUE(a.storage.bufferConsent(older.record, std::nullopt));
    const auto resent = b.storage.claimNextConsent(claimBy("b", t0 + 62'000));
    ASSERT_EQ(resent.entry, older);
    const ConsentBuffer buffer = b.storage.fetchConsentBuffer();
    ASSERT_EQ(buffer.size(), 2u);
    EXPECT_EQ(buffer.back().second, latest);
}

// Each process holds the record as it last read it and adds its own
// decision's entries: what the other wrote meanwhile is kept.
TEST(DeviceStorageProcesses, ADecisionKeepsTheHistoryEntriesAnotherProcessStoredMeanwhile)
{
    const auto a1 = entryAt(1700000010, true);
    const auto b1 = entryAt(1700000020, false);
    const auto a2 = entryAt(1700000030, true);
    const auto old = entryAt(1700000001, true);
    // The first process's SQLite, for a row that runs the other's write
    // in the middle of one of its reads.
    FlakySqlite* aSqlite = nullptr;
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
        // Two processes deciding alike in one millisecond make two equal
        // entries: two decisions, whoever writes last.
        {"an equal entry of each",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1}, {old})));
             ASSERT_TRUE(b.saveSettings(settingsWith({old, a1}, {old})));
         },
         settingsWith({old, a1, a1}, {old})},
        {"an equal entry of each, then a later one of the first",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1}, {old})));
             ASSERT_TRUE(b.saveSettings(settingsWith({old, a1}, {old})));
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1, a2}, {old})));
         },
         settingsWith({old, a1, a1, a2}, {old})},
        // The read answered from what the first process last wrote (the
        // store still at that version) is what it loads: the other's entry
        // it merged in is no decision of its own.
        {"a process that loads its merged record back and decides again",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1}, {old})));
             ASSERT_TRUE(b.saveSettings(settingsWith({old, b1}, {old})));
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1}, {old, a2})));
             StorageSettings loaded = a.fetchSettings();
             ASSERT_EQ(loaded, settingsWith({old, a1, b1}, {old, a2}));
             loaded.services[0].history.push_back(a2);
             loaded.services[0].status = a2.status;
             ASSERT_TRUE(a.saveSettings(loaded));
         },
         settingsWith({old, a1, b1, a2}, {old, a2})},
        // A restore lays the buffered saves it reads into its record; the
        // record it read first predates the other's decision.
        {"a process that lays the other's buffered decision into its record",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_TRUE(b.saveDecision(settingsWith({old, b1}, {old}), decisionOf(b1)));
             ASSERT_EQ(readConsentBuffer(a.getConsentBuffer()).size(), 1u);
             ASSERT_TRUE(a.saveSettings(settingsWith({old, b1}, {old})));
         },
         settingsWith({old, b1}, {old})},
        // The other's decision commits while this process reads the buffer,
        // after it read its record: what it lays in from the buffer was
        // taken from the store all the same.
        {"a process that reads the buffer just after the other's decision",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_EQ(a.fetchSettings(), settingsWith({old}, {old}));
             // Another commit first, so that the buffer is read from the file.
             ASSERT_TRUE(b.setUserActionPerformed(true));
             aSqlite->beforeReadOf = {"vx_consents_buffer", [&] {
                                          ASSERT_TRUE(b.saveDecision(settingsWith({old, b1}, {old}), decisionOf(b1)));
                                      }};
             ASSERT_EQ(readConsentBuffer(a.getConsentBuffer()).size(), 1u);
             ASSERT_TRUE(a.saveSettings(settingsWith({old, b1}, {old})));
         },
         settingsWith({old, b1}, {old})},
        // A write the store refused is kept in memory, which then answers
        // the record: the buffer still comes from the store.
        {"a process whose last write waits in memory lays in the other's buffered decision",
         [&](DeviceStorage& a, DeviceStorage& b) {
             aSqlite->next = FlakySqlite::Next::RefuseBusy;
             ASSERT_FALSE(a.saveSettings(settingsWith({old, a1}, {old})));
             ASSERT_TRUE(b.saveDecision(settingsWith({old, b1}, {old}), decisionOf(b1)));
             ASSERT_EQ(a.fetchSettings(), settingsWith({old, a1}, {old}));
             ASSERT_EQ(readConsentBuffer(a.getConsentBuffer()).size(), 1u);
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1, b1}, {old})));
         },
         settingsWith({old, a1, b1}, {old})},
        // What it read of the buffer stays the store's after a write of
        // its own that did not hold it yet.
        {"a process that reads the buffer, writes, then lays in what it read",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_TRUE(b.saveDecision(settingsWith({old, b1}, {old}), decisionOf(b1)));
             ASSERT_EQ(readConsentBuffer(a.getConsentBuffer()).size(), 1u);
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1}, {old})));
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1, b1}, {old})));
         },
         settingsWith({old, a1, b1}, {old})},
        {"the other's entry taken up by a start holds once",
         [&](DeviceStorage& a, DeviceStorage& b) {
             ASSERT_TRUE(a.saveSettings(settingsWith({old, a1}, {old})));
             ASSERT_EQ(b.fetchSettings(), settingsWith({old, a1}, {old}));
             ASSERT_TRUE(b.saveSettings(settingsWith({old, a1, b1}, {old})));
         },
         settingsWith({old, a1, b1}, {old})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
        Process a(file);
        Process b(file);
        aSqlite = a.sqlite.get();
        ASSERT_TRUE(a.storage.saveSettings(settingsWith({old}, {old})));
        // Both started from that record.
        ASSERT_EQ(a.storage.fetchSettings(), settingsWith({old}, {old}));
        ASSERT_EQ(b.storage.fetchSettings(), settingsWith({old}, {old}));
        c.steps(a.storage, b.storage);
        if (HasFatalFailure()) return;
        EXPECT_EQ(Process(file).storage.fetchSettings(), c.expected);
    }
}

// N processes on one store take turns in a scripted order: each holds the
// record it loaded at its start with its own decisions added, as the SDK
// does, and writes it at every decision; some read between (and decide on
// what they read from then on), some start
// again (and write what they loaded back, as a start does), and some writes
// find the store held too long by another (kept in memory, made by the
// process's next write). Every decision
// stands in the stored histories exactly once, also two equal ones made by
// two processes in one millisecond.
TEST(DeviceStorageProcesses, HistoriesHoldEachDecisionOnceWhateverTheTurns)
{
    for (const int count : {2, 4, 8}) {
        for (const unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::to_string(count) + " processes, seed " + std::to_string(seed));
            testing::TempDir dir;
            const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
            std::mt19937 random(seed);
            std::vector<std::unique_ptr<Process>> processes;
            std::vector<StorageSettings> held;
            // Whether a process holds a write that failed: its next write
            // makes it, and it writes before it ends.
            std::vector<bool> unwritten(static_cast<std::size_t>(count), false);
            const auto start = [&](std::size_t p, bool writeBack) {
                if (processes[p] && unwritten[p]) {
                    ASSERT_TRUE(processes[p]->storage.saveSettings(held[p]));
                }
                unwritten[p] = false;
                processes[p] = std::make_unique<Process>(file);
                held[p] = processes[p]->storage.fetchSettings();
                if (held[p].services.empty()) held[p] = settingsWith({}, {});
                if (writeBack) {
                    ASSERT_TRUE(processes[p]->storage.saveSettings(held[p]));
                }
            };
            processes.resize(static_cast<std::size_t>(count));
            held.resize(static_cast<std::size_t>(count));
            for (std::size_t p = 0; p < processes.size(); ++p) start(p, p == 0);
            std::map<std::pair<double, bool>, int> made;
            double time = 1700000000;
            // The last decision and when it was first made; when each
            // process last loaded or read the record: an equal decision of
            // the same millisecond is made by one that has not seen it yet.
            std::optional<std::pair<ConsentHistory, int>> lastEntry;
            std::vector<int> seenAt(processes.size(), -1);
            for (int step = 0; step < 60; ++step) {
                const std::size_t p = random() % processes.size();
                const unsigned what = random() % 10;
                if (what < 6) {
                    // Most decisions take a new millisecond; some repeat the
                    // last one of another process exactly.
                    ConsentHistory entry = entryAt(time += 0.001, random() % 2 == 0);
                    if (what == 0 && lastEntry && seenAt[p] < lastEntry->second) {
                        entry = lastEntry->first;
                    } else {
                        lastEntry = std::pair{entry, step};
                    }
                    for (auto& service : held[p].services) {
                        service.history.push_back(entry);
                        service.status = entry.status;
                    }
                    ++made[{entry.timestamp, entry.status}];
                    // Some find the store held by another process too long.
                    const unsigned failing = random() % 6;
                    processes[p]->sqlite->next =
                        failing == 0 ? FlakySqlite::Next::RefuseBusy : FlakySqlite::Next::Commit;
                    const bool stored = random() % 2 == 0 ? processes[p]->storage.saveSettings(held[p])
                                                          : processes[p]->storage.saveDecision(held[p], decision(step));
                    unwritten[p] = !stored;
                    EXPECT_EQ(stored, failing > 0);
                } else if (what < 8) {
                    // A process that reads takes up what it read, as a
                    // start or a reload does, and decides on that.
                    held[p] = processes[p]->storage.fetchSettings();
                    seenAt[p] = step;
                } else {
                    start(p, what == 9);
                    seenAt[p] = step;
                }
                if (HasFatalFailure()) return;
            }
            for (std::size_t p = 0; p < processes.size(); ++p) {
                if (unwritten[p]) {
                    ASSERT_TRUE(processes[p]->storage.saveSettings(held[p]));
                }
            }
            const StorageSettings stored = Process(file).storage.fetchSettings();
            ASSERT_EQ(stored.services.size(), 2u);
            for (const auto& service : stored.services) {
                std::map<std::pair<double, bool>, int> standing;
                for (const auto& entry : service.history) ++standing[{entry.timestamp, entry.status}];
                std::string differing;
                for (const auto& [entry, times] : made) {
                    if (standing[entry] != times) {
                        differing += modules::records::formatDouble(entry.first) + (entry.second ? " on" : " off") +
                                     ": made " + std::to_string(times) + ", stored " + std::to_string(standing[entry]) +
                                     "\n";
                    }
                }
                EXPECT_EQ(standing, made) << service.id << "\n" << differing;
            }
        }
    }
}

// A write that failed is made by the next one; the entries of both stand
// once, whether the failed commit was refused or made after all, and
// whether another process wrote before (having read or not read it) or
// after it.
TEST(DeviceStorageProcesses, AWriteThatFailedStandsOnceWhenTheNextIsMade)
{
    const auto old = entryAt(1700000001, true);
    const auto theirs = entryAt(1700000002, true);
    const auto first = entryAt(1700000003, false);
    const auto second = entryAt(1700000004, true);
    // Restores: the other stores the failed write's entry itself, as a
    // restore brings it in from the backend (its save was sent whatever the
    // write did), after this process read the store again.
    enum class Other { Before, After, AfterReading, Restores };
    struct Case {
        FlakySqlite::Next failing;
        Other other;
        const char* name;
    };
    const Case cases[] = {
        {FlakySqlite::Next::RefuseBusy, Other::Before, "refused, the other wrote before"},
        {FlakySqlite::Next::CommitAndFail, Other::Before, "made, reported as failed, the other wrote before"},
        {FlakySqlite::Next::RefuseBusy, Other::After, "refused, the other wrote after"},
        {FlakySqlite::Next::CommitAndFail, Other::After, "made, reported as failed, the other wrote after"},
        {FlakySqlite::Next::CommitAndFail, Other::AfterReading,
         "made, reported as failed, the other read it and wrote after"},
        {FlakySqlite::Next::RefuseBusy, Other::Restores, "refused, the other restored its entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
        Process a(file);
        Process b(file);
        ASSERT_TRUE(a.storage.saveSettings(settingsWith({old}, {})));
        ASSERT_EQ(b.storage.fetchSettings(), settingsWith({old}, {}));
        if (c.other == Other::Before) {
            ASSERT_TRUE(b.storage.saveSettings(settingsWith({old, theirs}, {})));
        }
        a.sqlite->next = c.failing;
        if (c.other == Other::Restores) {
            const DataTransferObject firstDecision{"SDK-1.0.0",
                                                   {CONSENT_ACTION::UPDATE_SERVICES, CONSENT_TYPE::EXPLICIT},
                                                   {"settings-1", "controller-1", "", "en", "1.0.0"},
                                                   {{"svc1", "Service 1", false, "1.0", "p1"}},
                                                   first.timestamp};
            EXPECT_FALSE(a.storage.saveDecision(settingsWith({old, first}, {}), firstDecision));
        } else {
            EXPECT_FALSE(a.storage.saveSettings(settingsWith({old, first}, {})));
        }
        if (c.other == Other::AfterReading) static_cast<void>(b.storage.fetchSettings());
        if (c.other == Other::Restores) {
            static_cast<void>(a.storage.fetchSettings());
            ASSERT_TRUE(b.storage.saveSettings(settingsWith({old, theirs, first}, {})));
            ASSERT_TRUE(a.storage.saveSettings(settingsWith({old, first, second}, {})));
            EXPECT_EQ(Process(file).storage.fetchSettings(), settingsWith({old, theirs, first, second}, {}));
            continue;
        }
        if (c.other != Other::Before) {
            ASSERT_TRUE(b.storage.saveSettings(settingsWith({old, theirs}, {})));
        }
        ASSERT_TRUE(a.storage.saveSettings(settingsWith({old, first, second}, {})));
        EXPECT_EQ(Process(file).storage.fetchSettings(), settingsWith({old, theirs, first, second}, {}));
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

// ---- Several processes of the host application, end to end ----

// Each process is an SDK on a key-value store of its own over one device
// store; all of them talk to one backend and run on one main queue, so that
// their sends interleave as those of processes do.
class SeveralProcesses : public ::testing::TestWithParam<int> {
protected:
    static constexpr int64_t ANSWER_TIMEOUT_MS = 60000;
    static constexpr int DECISIONS_EACH = 6;
    static constexpr const char* SETTINGS_ID = "Qm7vR2xLd";
    static constexpr const char* MARKETING_SERVICE = "Ad4Qw9Zn2";

    ~SeveralProcesses() override
    {
        processes.clear();
        queue.runUntilIdle();
    }

    std::shared_ptr<platform::Context> newProcessContext()
    {
        auto context = backend.makeContext(folder, &queue);
        // A store of its own, as another process has.
        context->sqlite = platform::realSqlite();
        return context;
    }

    // Starts one more process; answers whether it started.
    bool startProcess()
    {
        sdk::UserOptions options;
        options.defaultLanguage = "en";
        auto context = newProcessContext();
        contexts.push_back(context);
        processes.push_back(std::make_unique<sdk::Vardenix>(SETTINGS_ID, options, context));
        int answers = 0;
        bool started = false;
        processes.back()->initialize(
            [&](const sdk::InitialUIValues&) {
                ++answers;
                started = true;
            },
            [&](const sdk::VXError&) { ++answers; });
        return queue.runUntil([&] { return answers > 0; }, ANSWER_TIMEOUT_MS) && started;
    }

    DeviceStorage device() const
    {
        return DeviceStorage(std::make_shared<sdk::Storage>(
            std::make_shared<platform::KeyValueStore>(folder.path() / platform::KeyValueStore::FILE_NAME)));
    }

    // Whether every buffered record was delivered and no send is in flight.
    bool allDelivered() const
    {
        const DeviceStorage reader = device();
        return reader.fetchConsentBuffer().empty() && !reader.getValueByKey(CONSENT_CLAIM_KEY).has_value();
    }

    // Saves the backend received with `action` (a wire value).
    std::size_t savesWith(const std::string& action) const
    {
        std::size_t count = 0;
        for (const auto& body : backend.saveBodies()) {
            if (body.find("\"" + action + "\"") != std::string::npos) ++count;
        }
        return count;
    }

    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    platform::MainQueue queue{clock};
    testing::TempDir folder;
    testing::SampleBackend backend;
    std::vector<std::shared_ptr<platform::Context>> contexts;
    std::vector<std::unique_ptr<sdk::Vardenix>> processes;
};

TEST_P(SeveralProcesses, DeliverEachAcknowledgedDecisionOnceAndKeepItsEntry)
{
    const int count = GetParam();
    testing::CapturedConsole console;
    backend.rememberSaves();
    for (int p = 0; p < count; ++p) ASSERT_TRUE(startProcess()) << "process " << p;
    ASSERT_TRUE(queue.runUntil([&] { return allDelivered(); }, ANSWER_TIMEOUT_MS));
    const std::size_t firstRunSaves = savesWith("onInitialPageLoad");
    EXPECT_EQ(firstRunSaves, 1u) << "only the first process's start is a first run";

    // Every process decides in turn, without waiting for its saves: the
    // sends of all of them are in flight together.
    int accepted = 0;
    int denied = 0;
    for (int round = 0; round < DECISIONS_EACH; ++round) {
        for (int p = 0; p < count; ++p) {
            clock->advance(1);
            const bool accept = (round + p) % 2 == 0;
            auto done = [&, accept] { ++(accept ? accepted : denied); };
            if (accept) {
                processes[p]->acceptAllServices(services::dataFacade::CONSENT_TYPE::EXPLICIT, done,
                                                [](const sdk::VXError&) {});
            } else {
                processes[p]->denyAllServices(services::dataFacade::CONSENT_TYPE::EXPLICIT, done,
                                              [](const sdk::VXError&) {});
            }
            queue.runUntilIdle();
        }
    }
    ASSERT_EQ(accepted + denied, count * DECISIONS_EACH);
    ASSERT_TRUE(queue.runUntil([&] { return allDelivered(); }, ANSWER_TIMEOUT_MS));

    EXPECT_EQ(savesWith("onAcceptAllServices"), static_cast<std::size_t>(accepted));
    EXPECT_EQ(savesWith("onDenyAllServices"), static_cast<std::size_t>(denied));
    EXPECT_EQ(savesWith("onInitialPageLoad"), firstRunSaves);

    const auto stored = device().fetchSettings();
    const auto service = std::find_if(stored.services.begin(), stored.services.end(),
                                      [](const auto& held) { return held.id == MARKETING_SERVICE; });
    ASSERT_NE(service, stored.services.end());
    const auto decisions = std::count_if(service->history.begin(), service->history.end(), [](const auto& entry) {
        return entry.action == CONSENT_ACTION::ACCEPT_ALL_SERVICES || entry.action == CONSENT_ACTION::DENY_ALL_SERVICES;
    });
    EXPECT_EQ(decisions, accepted + denied);
}

INSTANTIATE_TEST_SUITE_P(Processes, SeveralProcesses, ::testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Processes"; });

// A state far beyond what the earlier file could hold (8 MiB): 1000
// services with 50 history entries each.
// The record of a decision on svc1 at `timestamp` in the session `controllerId`.
DataTransferObject decisionIn(const std::string& controllerId, double timestamp, bool status)
{
    return DataTransferObject{"SDK-1.0.0",
                              {CONSENT_ACTION::UPDATE_SERVICES, CONSENT_TYPE::EXPLICIT},
                              {"settings-1", controllerId, "", "en", "1.0.0"},
                              {{"svc1", "Service 1", status, "1.0", "p1"}},
                              timestamp};
}

// Two processes make the device's first start at once: each read no record
// and made a session of its own. The first write stores its session; the
// other one's lays its record into it (that controller id, both histories,
// its buffered save under that id), and so do its later writes that still
// name the id it made. A session the host named (none made) is not taken.
TEST(DeviceStorageProcesses, AMadeSessionMeetingOneStoredMeanwhileIsLaidIntoIt)
{
    const ConsentHistory first = entryAt(1700000001, true);
    const ConsentHistory second = entryAt(1700000002, false);
    const ConsentHistory third = entryAt(1700000003, true);
    for (const bool made : {true, false}) {
        SCOPED_TRACE(made ? "a session made by the start" : "a session the host named");
        testing::TempDir dir;
        const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
        Process a(file);
        Process b(file);
        a.storage.madeSession("a");
        if (made) b.storage.madeSession("b");
        ASSERT_FALSE(a.storage.settingsExist());
        ASSERT_FALSE(b.storage.settingsExist());

        ASSERT_TRUE(a.storage.saveDecision(settingsWith({first}, {}, "a"), decisionIn("a", first.timestamp, true)));
        ASSERT_TRUE(b.storage.saveDecision(settingsWith({second}, {}, "b"), decisionIn("b", second.timestamp, false)));
        EXPECT_EQ(a.storage.sessionTakenFor("a"), std::nullopt);
        if (!made) {
            EXPECT_EQ(Process(file).storage.fetchSettings(), settingsWith({second}, {}, "b"));
            EXPECT_EQ(b.storage.sessionTakenFor("b"), std::nullopt);
            continue;
        }
        EXPECT_EQ(Process(file).storage.fetchSettings(), settingsWith({first, second}, {}, "a"));
        EXPECT_EQ(b.storage.sessionTakenFor("b"), "a");
        for (const auto& [key, entry] : readConsentBuffer(Process(file).storage.getConsentBuffer())) {
            EXPECT_EQ(entry.record.settings.controllerId, "a") << entry.record.timestamp;
        }

        // The next decision of the process that took the session, made
        // before it took the id into memory.
        ASSERT_TRUE(
            b.storage.saveDecision(settingsWith({second, third}, {}, "b"), decisionIn("b", third.timestamp, true)));
        EXPECT_EQ(Process(file).storage.fetchSettings(), settingsWith({first, second, third}, {}, "a"));
        const ConsentBuffer buffer = readConsentBuffer(Process(file).storage.getConsentBuffer());
        EXPECT_EQ(timesOf(buffer), (std::vector<double>{first.timestamp, second.timestamp, third.timestamp}));
        for (const auto& [key, entry] : buffer) EXPECT_EQ(entry.record.settings.controllerId, "a");
    }
}

// A wipe (a start that found another publisher's settings, or none) meets
// the record another process stored since: a session it has never read nor
// written is not its to end. One it knows goes, whoever wrote it last.
TEST(DeviceStorageProcesses, AWipeLeavesASessionItNeverKnew)
{
    const struct {
        const char* what;
        // The record this process read before the wipe: none read at all
        // (nullopt), no record, or one of the session "x".
        std::optional<std::string> read;
        std::string storedSince;
        bool wiped;
    } cases[] = {
        {"nothing read, another session stored", std::nullopt, "y", true},
        {"no record read, a session stored since", "", "y", false},
        {"its session read, the same one stored again", "x", "x", true},
        {"its session read, another one stored since", "x", "y", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
        Process wiping(file);
        Process other(file);
        if (c.read && !c.read->empty()) {
            ASSERT_TRUE(other.storage.saveSettings(settingsWith({}, {}, *c.read)));
        }
        if (c.read) static_cast<void>(wiping.storage.fetchSettings());
        const StorageSettings since = settingsWith({entryAt(1700000001, true)}, {}, c.storedSince);
        ASSERT_TRUE(other.storage.saveSession(since, true));

        ASSERT_TRUE(wiping.storage.clear());

        Process after(file);
        EXPECT_EQ(after.storage.fetchSettings(), c.wiped ? StorageSettings{} : since);
        EXPECT_EQ(after.storage.fetchUserActionPerformed(), !c.wiped);
    }
}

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
