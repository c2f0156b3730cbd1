// The device's store holds garbage: the whole file, or one key at a time.
// Start-up must still work and say what it dropped.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/Sqlite.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/tcf/TCFDecisionUILayer.h"
#include "tests/faults/FaultsFixture.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::faults {
namespace {

using services::dataFacade::CONSENT_TYPE;

const std::vector<std::pair<const char*, std::string>>& garbageValues()
{
    static const std::vector<std::pair<const char*, std::string>> values = {
        {"empty", ""},
        {"cut short", "{\"services\":[{\"id\":"},
        {"binary", std::string("\xff\xfe\x00\x01garbage\x80", 12)},
        {"a list", "[]"},
        {"wrong types", R"({"services":"x","vendorsDisclosed":{},"tcString":7,"controllerId":[]})"},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']')},
    };
    return values;
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class BrokenStoreTest : public ::testing::TestWithParam<Variant> {
protected:
    // A store as a user's device holds it after some use: decisions made, a
    // save still buffered.
    void fillStore(const std::filesystem::path& folder)
    {
        testing::SampleBackend backend;
        HostRun run(backend, folder);
        run.create(GetParam().settingsId);
        ASSERT_EQ(run.initialize(), std::nullopt);
        run.queue->runFor(200);
        backend.failAllSaves(503);
        ASSERT_EQ(
            run.decide([&](auto ok, auto fail) { run.facade->acceptAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); }),
            "");
        if (GetParam().tcf) {
            ASSERT_EQ(run.decide([&](auto ok, auto fail) {
                run.facade->denyAllForTCF(services::tcf::TCF_DECISION_UI_LAYER::SECOND_LAYER, ok, fail);
            }),
                      "");
        }
        run.queue->runFor(200);
    }

    // Starts on `folder`; answers the console's lines. The start must work.
    std::vector<std::string> startOn(const std::filesystem::path& folder)
    {
        testing::CapturedConsole console;
        testing::SampleBackend backend;
        HostRun run(backend, folder);
        run.create(GetParam().settingsId);
        EXPECT_EQ(run.initialize(), std::nullopt);
        // And the user can decide again; the decision is stored soundly.
        EXPECT_EQ(
            run.decide([&](auto ok, auto fail) { run.facade->denyAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); }), "");
        EXPECT_TRUE(storedSettings(folder).isObjectWithValues());
        run.queue->runFor(100);
        return console.lines();
    }

    static bool names(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
};

// The database, or the JSON file of an earlier version that a first start
// takes up, holds garbage.
TEST_P(BrokenStoreTest, AStoreFileOfGarbageIsMovedAsideAndReported)
{
    for (const char* name : {platform::KeyValueStore::FILE_NAME, "preferences.json"}) {
        for (const auto& [kind, garbage] : garbageValues()) {
            SCOPED_TRACE(std::string(name) + " holding " + kind);
            testing::TempDir folder;
            const auto file = folder.path() / name;
            std::ofstream(file, std::ios::binary) << garbage;

            const auto lines = startOn(folder.path());

            if (garbage.empty()) continue;  // an empty file is an empty store
            EXPECT_TRUE(names(lines, file.string())) << ::testing::PrintToString(lines);
            // Kept, never deleted.
            std::vector<std::filesystem::path> aside;
            for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
                const std::string found = entry.path().filename().string();
                if (found.rfind(std::string(name) + ".unreadable-", 0) == 0 &&
                    found.find("-wal") == std::string::npos && found.find("-shm") == std::string::npos) {
                    aside.push_back(entry.path());
                }
            }
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_TRUE(readFile(aside.front()) == garbage);
        }
    }
}

// Every key the SDK keeps, one at a time: start-up drops what it cannot
// read, says so by the key's name, and goes on.
TEST_P(BrokenStoreTest, AKeyHoldingGarbageIsDroppedByName)
{
    testing::TempDir filled;
    fillStore(filled.path());
    if (HasFatalFailure()) return;
    const auto sound = storedValues(filled.path());
    // The keys whose values the SDK reads back, and so must report.
    std::set<std::string> read = {"vx_settings", "vx_consents_buffer"};
    if (GetParam().tcf) read.insert("vx_tcf");
    for (const auto& key : read) ASSERT_TRUE(sound.count(key)) << key << " was not stored";

    // Each key the SDK reads on its own; all the others at once.
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> others;
    for (const auto& entry : sound) {
        if (read.count(entry.first)) {
            groups.push_back({entry.first});
        } else {
            others.push_back(entry.first);
        }
    }
    groups.push_back(others);
    for (const auto& keys : groups) {
        for (const auto& [name, garbage] : garbageValues()) {
            SCOPED_TRACE(::testing::PrintToString(keys) + " holding " + name);
            testing::TempDir folder;
            std::vector<platform::KeyValueStore::Change> changes(sound.begin(), sound.end());
            for (const auto& key : keys) changes.emplace_back(key, garbage);
            ASSERT_TRUE(platform::KeyValueStore(folder.path() / platform::KeyValueStore::FILE_NAME).apply(changes));

            const auto lines = startOn(folder.path());

            for (const auto& key : keys) {
                if (read.count(key) && !garbage.empty()) {
                    EXPECT_TRUE(names(lines, key)) << ::testing::PrintToString(lines);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, BrokenStoreTest, ::testing::ValuesIn(variants()), variantName);

// The first `failures` opens of the database fail with `error`, by the store's
// own open and by SQLite's alike, as when the process has run out of file
// descriptors for a moment (EMFILE), the disk answers an I/O error (EIO) or
// the file's permissions are being changed (EACCES).
struct FailedOpens {
    std::filesystem::path file;
    int error = 0;
    int failures = 0;

    bool fail()
    {
        if (failures <= 0) return false;
        --failures;
        errno = error;
        return true;
    }
};

class FailingOpenFileSystem final : public platform::FileSystem {
public:
    explicit FailingOpenFileSystem(std::shared_ptr<FailedOpens> opens) : opens_(std::move(opens)) {}
    int open(const char* path, int flags, mode_t mode) override
    {
        if (path == opens_->file && opens_->fail()) return -1;
        return FileSystem::open(path, flags, mode);
    }

private:
    std::shared_ptr<FailedOpens> opens_;
};

class FailingOpenSqlite final : public platform::Sqlite {
public:
    explicit FailingOpenSqlite(std::shared_ptr<FailedOpens> opens) : opens_(std::move(opens)) {}
    int open(const char* path, sqlite3** database, int flags) override
    {
        if (path == opens_->file && opens_->fail()) return SQLITE_CANTOPEN;
        return Sqlite::open(path, database, flags);
    }

private:
    std::shared_ptr<FailedOpens> opens_;
};

using FailedOpensCase = std::tuple<Variant, int>;

class FailedOpensTest : public ::testing::TestWithParam<FailedOpensCase> {};

// A user decided; a later start finds the first opens of the database
// failing. That start fails with a clear error or runs on what is stored;
// either way the next clean start finds the decision and the controller id
// as they were: a store that cannot be read is never taken for a first run.
TEST_P(FailedOpensTest, AShortRunOfFailedOpensNeverTradesTheStoredDecisionForAFirstRun)
{
    const auto& [variant, error] = GetParam();
    testing::TempDir filled;
    {
        testing::SampleBackend backend;
        HostRun run(backend, filled.path());
        run.create(variant.settingsId);
        ASSERT_EQ(run.initialize(), std::nullopt);
        ASSERT_EQ(
            run.decide([&](auto ok, auto fail) { run.facade->acceptAllServices(CONSENT_TYPE::EXPLICIT, ok, fail); }),
            "");
        if (variant.tcf) {
            ASSERT_EQ(run.decide([&](auto ok, auto fail) {
                run.facade->acceptAllForTCF(services::tcf::TCF_DECISION_UI_LAYER::FIRST_LAYER, ok, fail);
            }),
                      "");
        }
        run.queue->runFor(200);
    }
    const auto decided = storedSettings(filled.path());
    ASSERT_TRUE(decided.isObjectWithValues());
    const auto decidedStatuses = storedStatuses(filled.path());
    const auto decidedTCF = storedTCF(filled.path());
    const std::string errorText = std::error_code(error, std::generic_category()).message();

    for (int failures = 1; failures <= 40; ++failures) {
        SCOPED_TRACE(std::to_string(failures) + " failed opens: " + errorText);
        testing::TempDir folder;
        std::filesystem::copy(filled.path(), folder.path(), std::filesystem::copy_options::recursive);
        {
            testing::CapturedConsole console;
            auto opens = std::make_shared<FailedOpens>(
                FailedOpens{folder.path() / platform::KeyValueStore::FILE_NAME, error, failures});
            testing::SampleBackend backend;
            HostRun run(backend, folder.path());
            run.context->fileSystem = std::make_shared<FailingOpenFileSystem>(opens);
            run.context->sqlite = std::make_shared<FailingOpenSqlite>(opens);
            run.create(variant.settingsId);
            const auto failure = run.initialize();
            if (failure) {
                EXPECT_NE(failure->find("could not be read"), std::string::npos) << *failure;
            }
        }
        testing::SampleBackend backend;
        HostRun clean(backend, folder.path());
        clean.create(variant.settingsId);
        ASSERT_EQ(clean.initialize(), std::nullopt);
        const auto after = storedSettings(folder.path());
        EXPECT_EQ(after.controllerId, decided.controllerId);
        EXPECT_EQ(storedStatuses(folder.path()), decidedStatuses);
        if (variant.tcf) {
            const auto tcf = storedTCF(folder.path());
            ASSERT_TRUE(tcf && decidedTCF);
            EXPECT_EQ(tcf->tcString, decidedTCF->tcString);
        }
        if (::testing::Test::HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Errors, FailedOpensTest,
                         ::testing::Combine(::testing::ValuesIn(variants()), ::testing::Values(EMFILE, EIO, EACCES)),
                         [](const ::testing::TestParamInfo<FailedOpensCase>& info) {
                             const int error = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + (error == EMFILE ? "_EMFILE"
                                                                                 : error == EIO  ? "_EIO"
                                                                                                 : "_EACCES");
                         });

}  // namespace
}  // namespace vardenix::faults
