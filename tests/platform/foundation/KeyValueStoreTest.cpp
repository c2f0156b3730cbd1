#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/KeyValueStore.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/TempDir.h"

namespace vardenix::platform {
namespace {

namespace fs = std::filesystem;
using testing::CapturedConsole;
using testing::TempDir;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Names in `dir` other than "preferences.json" and its lock file.
std::vector<std::string> otherFiles(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        if (name != "preferences.json" && name != "preferences.json.lock") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<fs::path> unreadableFiles(const fs::path& dir)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("preferences.json.unreadable-", 0) == 0) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Counts the writes of the store's file: each durable write ends in one
// rename onto "preferences.json".
class WriteCounter {
public:
    explicit WriteCounter(const fs::path& dir)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
    }
    ~WriteCounter()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    WriteCounter(const WriteCounter&) = delete;
    WriteCounter& operator=(const WriteCounter&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Writes since the last call.
    int take()
    {
        int writes = 0;
        alignas(inotify_event) char buffer[4096];
        while (true) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t offset = 0; offset < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len > 0 && std::string(event->name) == "preferences.json") ++writes;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return writes;
    }

private:
    int fd_;
};

TEST(KeyValueStore, PutGetRemoveRoundTrip)
{
    TempDir dir;
    KeyValueStore store(dir.path() / "preferences.json");
    EXPECT_EQ(store.get("a"), std::nullopt);
    EXPECT_TRUE(store.put("a", "1"));
    EXPECT_EQ(store.get("a"), "1");
    EXPECT_TRUE(store.put("a", "2"));
    EXPECT_EQ(store.get("a"), "2");
    EXPECT_TRUE(store.put("b", ""));
    EXPECT_EQ(store.get("b"), "");
    EXPECT_EQ(store.snapshot(), (std::map<std::string, std::string>{{"a", "2"}, {"b", ""}}));
    EXPECT_TRUE(store.remove("a"));
    EXPECT_EQ(store.get("a"), std::nullopt);
    EXPECT_EQ(store.get("b"), "");
}

TEST(KeyValueStore, FileIsOneJsonObjectOfTextToText)
{
    TempDir dir;
    KeyValueStore store(dir.path() / "preferences.json");
    store.put("b", "2");
    store.put("a", "1");
    EXPECT_EQ(readFile(store.file()), R"({"a":"1","b":"2"})");
    EXPECT_TRUE(otherFiles(dir.path()).empty());  // no temporary file stays behind
}

// The file's bytes are those boost::json's serializer writes for the same
// object (keys in order): files written before stay byte-identical, and
// every reader of the format reads them back.
TEST(KeyValueStore, FileBytesAreThoseOfTheJsonSerializer)
{
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    controls += '\x7f';
    const std::vector<std::pair<std::string, std::map<std::string, std::string>>> cases = {
        {"empty object", {}},
        {"empty key and value", {{"", ""}}},
        {"every control character, DEL", {{"controls", controls}}},
        {"quotes, backslashes, slash", {{"q\"k\\", R"(a "quoted" \path\ and /slash/)"}}},
        {"UTF-8 of two, three and four bytes", {{"\xc3\xbc", "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5 \xf0\x9f\x98\x80"}}},
        {"bytes that are not UTF-8", {{"bad", "\xff\xfe \x80 \xc3 \xe6\x97 \xed\xa0\x80 \xf4\x90\x80\x80"}}},
        {"a stored record",
         {{"vx_settings", R"({"controllerId":"c\"1","services":[{"history":[],"id":"x\\y\n","status":true}]})"},
          {"vx_user_interaction", "true"},
          {"IABTCF_CmpSdkID", "5"}}},
        {"escapes at both ends of a long value", {{"long", "\"" + std::string(100 * 1024, 'v') + "\n"}}},
    };
    for (const auto& [name, values] : cases) {
        TempDir dir;
        KeyValueStore store(dir.path() / "preferences.json");
        std::vector<KeyValueStore::Change> changes(values.begin(), values.end());
        // A key that is there and then gone, so that even the empty case writes.
        changes.emplace_back("gone", "1");
        ASSERT_TRUE(store.apply(changes)) << name;
        ASSERT_TRUE(store.remove("gone")) << name;

        boost::json::object expected;
        for (const auto& [key, value] : values) expected.emplace(key, value);
        EXPECT_EQ(readFile(store.file()), boost::json::serialize(expected)) << name;
        EXPECT_EQ(KeyValueStore(store.file()).snapshot(), values) << name;
    }
}

TEST(KeyValueStore, ReopenReadsWhatWasWritten)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    const std::map<std::string, std::string> values = {
        {"plain", "value"},
        {"", "empty key"},
        {"empty", ""},
        {"quotes \" and \\ backslash", "line\nbreak\ttab\r\x01\x1f"},
        {"json", R"({"nested":[1,2,{"x":"y"}]})"},
        {"unicode", "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
        {"not utf-8", "\xff\xfe\xc3"},
        {"zero", std::string("a\0b", 3)},
        {"large", std::string(200 * 1024, 'z')},
    };
    {
        KeyValueStore store(file);
        for (const auto& [key, value] : values) ASSERT_TRUE(store.put(key, value)) << key;
    }
    CapturedConsole console;
    KeyValueStore reopened(file);
    EXPECT_EQ(reopened.snapshot(), values);
    EXPECT_TRUE(console.lines().empty());
}

TEST(KeyValueStore, MissingFileReadsAsEmptyWithoutALine)
{
    TempDir dir;
    CapturedConsole console;
    KeyValueStore store(dir.path() / "preferences.json");
    EXPECT_TRUE(store.snapshot().empty());
    EXPECT_TRUE(console.lines().empty());
    EXPECT_FALSE(fs::exists(store.file()));
}

TEST(KeyValueStore, BatchAppliesPutsAndRemovesInOrder)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    KeyValueStore store(file);
    store.put("keep", "k");
    store.put("drop", "d");
    EXPECT_TRUE(store.apply({
        {"a", "1"},
        {"b", "2"},
        {"drop", std::nullopt},
        {"a", "3"},
        {"b", std::nullopt},
        {"never", std::nullopt},
    }));
    const std::map<std::string, std::string> expected = {{"a", "3"}, {"keep", "k"}};
    EXPECT_EQ(store.snapshot(), expected);
    EXPECT_EQ(KeyValueStore(file).snapshot(), expected);
}

TEST(KeyValueStore, EachChangeIsOneWriteAndABatchIsOneWrite)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    WriteCounter writes(dir.path());
    ASSERT_TRUE(writes.ok());
    KeyValueStore store(file);
    store.put("x", "0");
    EXPECT_EQ(writes.take(), 1);
    store.remove("x");
    EXPECT_EQ(writes.take(), 1);

    std::vector<KeyValueStore::Change> changes;
    for (int i = 0; i < 100; ++i) changes.emplace_back("k" + std::to_string(i), std::to_string(i));
    changes.emplace_back("k0", std::nullopt);
    ASSERT_TRUE(store.apply(changes));
    EXPECT_EQ(writes.take(), 1);
    EXPECT_EQ(KeyValueStore(file).snapshot().size(), 99u);
}

TEST(KeyValueStore, ChangesThatChangeNothingDoNotWrite)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    WriteCounter writes(dir.path());
    ASSERT_TRUE(writes.ok());
    KeyValueStore store(file);
    EXPECT_TRUE(store.remove("absent"));
    EXPECT_TRUE(store.apply({}));
    EXPECT_FALSE(fs::exists(file));  // removing nothing has no effect

    store.put("a", "1");
    EXPECT_EQ(writes.take(), 1);
    EXPECT_TRUE(store.put("a", "1"));
    EXPECT_TRUE(store.remove("absent"));
    EXPECT_TRUE(store.apply({{"a", "1"}, {"absent", std::nullopt}}));
    EXPECT_EQ(writes.take(), 0);
}

TEST(KeyValueStore, RemoveIsDurable)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    KeyValueStore store(file);
    store.put("a", "1");
    store.put("b", "2");
    EXPECT_TRUE(store.remove("a"));
    EXPECT_EQ(KeyValueStore(file).snapshot(), (std::map<std::string, std::string>{{"b", "2"}}));
    EXPECT_TRUE(store.remove("b"));
    EXPECT_EQ(readFile(file), "{}");
    EXPECT_TRUE(KeyValueStore(file).snapshot().empty());
}

TEST(KeyValueStore, FileHasMode0600WhateverTheUmask)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    const mode_t previous = ::umask(0);
    KeyValueStore store(file);
    store.put("a", "1");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // An existing file with a wider mode gets 0600 at the next write.
    ::chmod(file.c_str(), 0644);
    store.put("a", "2");
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ::umask(previous);
}

class KeyValueStoreUnreadable : public ::testing::TestWithParam<std::string> {};

TEST_P(KeyValueStoreUnreadable, FileIsMovedAsideKeptReportedOnceAndReadAsEmpty)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    const std::string content = GetParam();
    writeFile(file, content);

    CapturedConsole console;
    KeyValueStore store(file);
    EXPECT_TRUE(store.snapshot().empty());
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(console.contains(file.string()));
    EXPECT_TRUE(console.contains("unreadable-"));

    EXPECT_FALSE(fs::exists(file));
    const auto aside = unreadableFiles(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), content);  // kept, not deleted
    const std::string suffix = aside[0].filename().string().substr(std::string("preferences.json.unreadable-").size());
    EXPECT_FALSE(suffix.empty());
    EXPECT_TRUE(std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; })) << suffix;

    // The store works from there on, and the moved file stays.
    EXPECT_TRUE(store.put("a", "1"));
    EXPECT_EQ(KeyValueStore(file).snapshot(), (std::map<std::string, std::string>{{"a", "1"}}));
    EXPECT_EQ(readFile(aside[0]), content);
    EXPECT_EQ(console.lines().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(KeyValueStore, KeyValueStoreUnreadable,
                         ::testing::Values(std::string(""), std::string("not json"), std::string("{\"a\":\"1\""),
                                           std::string("[\"a\",\"b\"]"), std::string("\"text\""),
                                           std::string("null"), std::string("{\"a\":\"1\",\"b\":2}"),
                                           std::string("{\"a\":null}"), std::string("{\"a\":{\"b\":\"c\"}}"),
                                           std::string("{\"a\":[\"x\"]}"), std::string("{\"a\":true}"),
                                           std::string("{\"a\":\"1\"} trailing")));

TEST(KeyValueStore, UnreadableFilesNeverOverwriteEachOther)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    CapturedConsole console;
    for (int i = 0; i < 3; ++i) {
        writeFile(file, "bad " + std::to_string(i));
        KeyValueStore store(file);
        EXPECT_TRUE(store.snapshot().empty());
    }
    const auto aside = unreadableFiles(dir.path());
    ASSERT_EQ(aside.size(), 3u);
    std::vector<std::string> contents;
    for (const auto& path : aside) contents.push_back(readFile(path));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"bad 0", "bad 1", "bad 2"}));
    EXPECT_EQ(console.lines().size(), 3u);
}

TEST(KeyValueStore, OpenAnswersOneInstancePerFolder)
{
    TempDir dir;
    const auto folder = dir.path() / "a" / "b";
    auto store = KeyValueStore::open(folder);
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(fs::is_directory(folder));  // created
    EXPECT_EQ(KeyValueStore::open(folder), store);
    EXPECT_EQ(KeyValueStore::open(dir.path() / "a" / "b" / ""), store);
    EXPECT_EQ(KeyValueStore::open(dir.path() / "a" / "." / "x" / ".." / "b"), store);
    EXPECT_EQ(store->file().filename(), "preferences.json");
    EXPECT_EQ(fs::canonical(store->file().parent_path()), fs::canonical(folder));

    fs::create_directory_symlink(folder, dir.path() / "link");
    EXPECT_EQ(KeyValueStore::open(dir.path() / "link"), store);

    EXPECT_NE(KeyValueStore::open(dir.path() / "a"), store);

    store->put("k", "v");
    EXPECT_EQ(KeyValueStore::open(folder)->get("k"), "v");
}

TEST(KeyValueStore, FailedWriteKeepsMemoryAndTheNextWritePersistsIt)
{
    TempDir dir;
    const auto folder = dir.path() / "sub";
    const auto file = folder / "preferences.json";
    KeyValueStore store(file);
    // A regular file where the folder should be: no write can succeed, also
    // for root.
    writeFile(folder, "in the way");

    CapturedConsole console;
    EXPECT_FALSE(store.put("a", "1"));
    EXPECT_EQ(store.get("a"), "1");
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(console.contains(file.string()));

    fs::remove(folder);
    // Changes nothing in memory, yet writes: the earlier content was never stored.
    EXPECT_TRUE(store.put("a", "1"));
    EXPECT_EQ(KeyValueStore(file).snapshot(), (std::map<std::string, std::string>{{"a", "1"}}));
    EXPECT_EQ(console.lines().size(), 1u);
}

TEST(KeyValueStore, LeftoverTemporaryFilesAreRemovedOnOpen)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    writeFile(file, R"({"a":"1"})");
    writeFile(dir.path() / "preferences.json.tmp-Ab12Cd", "{\"a\":");
    writeFile(dir.path() / "other.txt", "mine");
    KeyValueStore store(file);
    EXPECT_EQ(store.get("a"), "1");
    EXPECT_EQ(otherFiles(dir.path()), (std::vector<std::string>{"other.txt"}));
}

TEST(KeyValueStore, ConcurrentWritersLoseNothing)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    KeyValueStore store(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 25; ++i) {
                store.put("t" + std::to_string(t) + "-" + std::to_string(i), std::to_string(i));
                (void)store.get("t0-0");
                (void)store.snapshot();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(store.snapshot().size(), 200u);
    EXPECT_EQ(KeyValueStore(file).snapshot(), store.snapshot());
}

// A child process writes as fast as it can, alternating two large values of
// one key together with a counter; the parent kills it with SIGKILL at a
// random moment. The file must then hold one complete batch: the value that
// matches the counter, never a mix, and nothing the store finds unreadable.
TEST(KeyValueStore, KilledWriterLeavesOldOrNewContentNeverTorn)
{
    constexpr std::size_t SIZE = 100 * 1024;
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 10; ++round) {
        TempDir dir;
        const auto file = dir.path() / "preferences.json";
        const int minimumWrites = 3 + round;

        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Child: only the store, then _exit. Bounded in time in case the
            // parent is gone.
            ::close(ready[0]);
            int status = 0;
            {
                KeyValueStore store(file);
                const std::string a(SIZE, 'A');
                const std::string b(SIZE, 'B');
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                for (long i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
                    if (!store.apply({{"value", i % 2 == 0 ? a : b}, {"count", std::to_string(i)}})) {
                        status = 2;
                        break;
                    }
                    if (i + 1 == minimumWrites) {
                        const char byte = 'x';
                        if (::write(ready[1], &byte, 1) != 1) {
                            status = 3;
                            break;
                        }
                    }
                }
            }
            ::_exit(status);
        }

        ::close(ready[1]);
        pollfd waitReady{ready[0], POLLIN, 0};
        const int polled = ::poll(&waitReady, 1, 20000);
        char byte = 0;
        const bool gotReady = polled == 1 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (gotReady) {
            // Let it run on for a random while so the kill lands anywhere in a
            // write.
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(gotReady) << "the writer did not get going";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer ended by itself, status " << status;

        CapturedConsole console;
        KeyValueStore reopened(file);
        EXPECT_TRUE(console.lines().empty()) << console.lines().front();
        EXPECT_TRUE(unreadableFiles(dir.path()).empty());
        const auto value = reopened.get("value");
        const auto count = reopened.get("count");
        ASSERT_TRUE(value.has_value());
        ASSERT_TRUE(count.has_value());
        const long n = std::stol(*count);
        EXPECT_GE(n + 1, minimumWrites);
        const char expected = n % 2 == 0 ? 'A' : 'B';
        EXPECT_EQ(value->size(), SIZE);
        EXPECT_EQ(std::count(value->begin(), value->end(), expected), static_cast<std::ptrdiff_t>(SIZE))
            << "round " << round << ": torn or mismatched value for count " << n;
        EXPECT_EQ(reopened.snapshot().size(), 2u);
        // A temporary file the kill left behind is gone after the open.
        EXPECT_TRUE(otherFiles(dir.path()).empty());
    }
}

TEST(KeyValueStore, TwoStoresOnOneFileKeepEachOthersKeys)
{
    // Two instances on one file behave as two processes sharing the folder.
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    KeyValueStore first(file);
    KeyValueStore second(file);

    EXPECT_TRUE(first.put("first-1", "a"));
    EXPECT_TRUE(second.put("second-1", "b"));
    EXPECT_EQ(first.get("second-1"), std::nullopt);  // reads come from memory
    EXPECT_TRUE(first.apply({{"first-2", "c"}, {"first-1", std::nullopt}}));
    EXPECT_EQ(first.get("second-1"), "b");  // a write brings in what the other stored
    EXPECT_TRUE(second.put("second-2", "d"));
    EXPECT_TRUE(second.remove("first-2"));  // a key it never saw in memory
    EXPECT_TRUE(first.put("first-3", "e"));

    const std::map<std::string, std::string> expected = {{"second-1", "b"}, {"second-2", "d"}, {"first-3", "e"}};
    EXPECT_EQ(KeyValueStore(file).snapshot(), expected);
    EXPECT_EQ(first.snapshot(), expected);
}

// A file system whose renames fail while `failRenames` is set: the write
// of a store over it fails after everything else worked.
class RenameFailingFileSystem final : public FileSystem {
public:
    bool failRenames = false;
    int rename(const char* from, const char* to) override
    {
        if (failRenames) {
            errno = EIO;
            return -1;
        }
        return FileSystem::rename(from, to);
    }
};

// A store does not parse the file again when it holds the bytes the store
// last read or wrote. Whatever another store wrote in between, by a value of
// the same length too, is still what the next write builds on, and this
// store's own changes, stored or not, still win over it.
TEST(KeyValueStore, AWriteBuildsOnWhatAnotherStoreWroteSinceThisOnesLastWrite)
{
    using Values = std::map<std::string, std::string>;
    struct Case {
        std::string name;
        std::function<void(KeyValueStore& mine, KeyValueStore& other, RenameFailingFileSystem& fileSystem)> steps;
        Values expected;
    };
    const auto failing = [](KeyValueStore& store, RenameFailingFileSystem& fileSystem, const std::string& key,
                            const std::string& value) {
        CapturedConsole console;
        fileSystem.failRenames = true;
        EXPECT_FALSE(store.put(key, value));
        fileSystem.failRenames = false;
    };
    const std::vector<Case> cases = {
        {"another store changed a value to one of the same length",
         [](KeyValueStore& mine, KeyValueStore& other, RenameFailingFileSystem&) {
             ASSERT_TRUE(mine.put("k", "1"));
             ASSERT_TRUE(other.put("k", "2"));
         },
         {{"k", "2"}, {"last", "x"}}},
        {"another store removed a key",
         [](KeyValueStore& mine, KeyValueStore& other, RenameFailingFileSystem&) {
             ASSERT_TRUE(mine.apply({{"k", "1"}, {"j", "2"}}));
             ASSERT_TRUE(other.remove("k"));
         },
         {{"j", "2"}, {"last", "x"}}},
        {"another store wrote the bytes this store last saw",
         [](KeyValueStore& mine, KeyValueStore& other, RenameFailingFileSystem&) {
             ASSERT_TRUE(mine.put("k", "1"));
             ASSERT_TRUE(other.put("k", "2"));
             ASSERT_TRUE(other.put("k", "1"));
         },
         {{"k", "1"}, {"last", "x"}}},
        {"another store wrote while this store's change was not stored",
         [&](KeyValueStore& mine, KeyValueStore& other, RenameFailingFileSystem& fileSystem) {
             ASSERT_TRUE(mine.apply({{"k", "1"}, {"gone", "g"}}));
             failing(mine, fileSystem, "k", "3");
             ASSERT_TRUE(other.apply({{"j", "2"}, {"k", "4"}}));
             ASSERT_TRUE(mine.remove("gone"));
         },
         {{"j", "2"}, {"k", "3"}, {"last", "x"}}},
        {"this store went back to its stored value while another store changed it",
         [&](KeyValueStore& mine, KeyValueStore& other, RenameFailingFileSystem& fileSystem) {
             ASSERT_TRUE(mine.put("k", "1"));
             failing(mine, fileSystem, "k", "3");
             ASSERT_TRUE(other.put("k", "2"));
             ASSERT_TRUE(mine.put("k", "1"));
         },
         {{"k", "1"}, {"last", "x"}}},
        {"this store's removal was not stored and another store put the key again",
         [&](KeyValueStore& mine, KeyValueStore& other, RenameFailingFileSystem& fileSystem) {
             ASSERT_TRUE(mine.put("k", "1"));
             CapturedConsole console;
             fileSystem.failRenames = true;
             EXPECT_FALSE(mine.remove("k"));
             fileSystem.failRenames = false;
             ASSERT_TRUE(other.put("k", "2"));
         },
         {{"last", "x"}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = dir.path() / "preferences.json";
        auto fileSystem = std::make_shared<RenameFailingFileSystem>();
        KeyValueStore mine(file, fileSystem);
        KeyValueStore other(file);
        c.steps(mine, other, *fileSystem);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_TRUE(mine.put("last", "x")) << c.name;
        EXPECT_EQ(mine.snapshot(), c.expected) << c.name;
        EXPECT_EQ(KeyValueStore(file).snapshot(), c.expected) << c.name;
    }
}

TEST(KeyValueStore, TwoStoresWritingAtOnceLoseNothing)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    constexpr int WRITES = 40;
    std::vector<std::thread> writers;
    for (const std::string name : {"left", "right"}) {
        writers.emplace_back([&file, name] {
            KeyValueStore store(file);
            for (int i = 0; i < WRITES; ++i) EXPECT_TRUE(store.put(name + std::to_string(i), std::to_string(i)));
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(KeyValueStore(file).snapshot().size(), 2u * WRITES);
}

TEST(KeyValueStore, TwoProcessesWritingAtOnceLoseNothing)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    constexpr int WRITES = 40;
    const auto writeKeys = [&file](const std::string& prefix) {
        KeyValueStore store(file);
        bool ok = true;
        for (int i = 0; i < WRITES; ++i) ok = store.put(prefix + std::to_string(i), "v") && ok;
        return ok;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(writeKeys("child-") ? 0 : 1);
    EXPECT_TRUE(writeKeys("parent-"));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto stored = KeyValueStore(file).snapshot();
    EXPECT_EQ(stored.size(), 2u * WRITES);
    EXPECT_TRUE(stored.count("child-0") && stored.count("parent-" + std::to_string(WRITES - 1)));
}

TEST(KeyValueStore, AFileThatTurnsUnparsableBeforeAWriteIsMovedAsideAndMemoryWritten)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    KeyValueStore store(file);
    ASSERT_TRUE(store.put("kept", "1"));
    writeFile(file, "{broken");

    CapturedConsole console;
    EXPECT_TRUE(store.put("new", "2"));
    EXPECT_EQ(console.lines().size(), 1u);
    const auto aside = unreadableFiles(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), "{broken");
    EXPECT_EQ(KeyValueStore(file).snapshot(), (std::map<std::string, std::string>{{"kept", "1"}, {"new", "2"}}));
}

TEST(KeyValueStore, ContentBeyondTheSizeBoundIsNotWritten)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    KeyValueStore store(file);
    ASSERT_TRUE(store.put("small", "1"));
    CapturedConsole console;
    EXPECT_FALSE(store.put("huge", std::string(KeyValueStore::MAX_FILE_BYTES, 'x')));
    EXPECT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(store.get("huge")->size(), KeyValueStore::MAX_FILE_BYTES);
    EXPECT_EQ(readFile(file), R"({"small":"1"})");
    // Once the value goes, the rest is stored again.
    EXPECT_TRUE(store.apply({{"huge", std::nullopt}, {"other", "2"}}));
    EXPECT_EQ(readFile(file), R"({"other":"2","small":"1"})");
}

// The real file system, except that the chosen operation on the store's own
// file fails with a chosen errno, `times` times (-1: until told otherwise).
class FailingFileSystem final : public FileSystem {
public:
    enum class Operation { Lstat, Open, Read };

    FailingFileSystem(fs::path file, Operation operation, int error, int times)
        : file_(std::move(file)), operation_(operation), error_(error), left_(times)
    {
    }

    void heal() { left_ = 0; }

    int lstat(const char* path, struct stat* info) override
    {
        if (path == file_ && fail(Operation::Lstat)) return -1;
        return FileSystem::lstat(path, info);
    }
    int open(const char* path, int flags, mode_t mode) override
    {
        const int fd = (path == file_ && fail(Operation::Open)) ? -1 : FileSystem::open(path, flags, mode);
        if (fd >= 0 && path == file_) storeFd_ = fd;
        return fd;
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override
    {
        if (fd == storeFd_ && fail(Operation::Read)) return -1;
        return FileSystem::read(fd, buffer, count);
    }

private:
    bool fail(Operation operation)
    {
        if (operation != operation_ || left_ == 0) return false;
        if (left_ > 0) --left_;
        errno = error_;
        return true;
    }

    const fs::path file_;
    const Operation operation_;
    const int error_;
    std::atomic<int> left_;
    std::atomic<int> storeFd_{-1};
};

struct ErrnoCase {
    FailingFileSystem::Operation operation;
    int error;
};

TEST(KeyValueStore, AFileThatCannotBeReadIsKeptAndNeverOverwritten)
{
    using Op = FailingFileSystem::Operation;
    const std::vector<ErrnoCase> cases = {
        {Op::Lstat, EACCES}, {Op::Lstat, EIO},    {Op::Lstat, ENOMEM}, {Op::Open, EIO},     {Op::Open, EMFILE},
        {Op::Open, ENFILE},  {Op::Open, ENOMEM},  {Op::Open, EACCES},  {Op::Open, EPERM},   {Op::Read, EIO},
        {Op::Read, ENOMEM},  {Op::Read, EAGAIN},
    };
    const std::string original = R"({"consent":"given","other":"x"})";
    for (const auto& c : cases) {
        const std::string label = "operation " + std::to_string(static_cast<int>(c.operation)) + ", " +
                                  std::error_code(c.error, std::generic_category()).message();
        TempDir dir;
        const auto file = dir.path() / "preferences.json";
        writeFile(file, original);
        auto fileSystem = std::make_shared<FailingFileSystem>(file, c.operation, c.error, -1);

        CapturedConsole console;
        KeyValueStore store(file, fileSystem);
        EXPECT_TRUE(store.snapshot().empty()) << label;
        ASSERT_EQ(console.lines().size(), 1u) << label;
        EXPECT_TRUE(console.contains(std::error_code(c.error, std::generic_category()).message())) << label;

        // Writes stay in memory and say they were not stored.
        EXPECT_FALSE(store.put("consent", "withdrawn")) << label;
        EXPECT_FALSE(store.remove("other")) << label;
        EXPECT_EQ(store.snapshot(), (std::map<std::string, std::string>{{"consent", "withdrawn"}})) << label;
        EXPECT_EQ(console.lines().size(), 3u) << label;
        EXPECT_EQ(readFile(file), original) << label;
        EXPECT_TRUE(unreadableFiles(dir.path()).empty()) << label;
        EXPECT_EQ(otherFiles(dir.path()), std::vector<std::string>{}) << label;

        // Readable again: the next write stores the changes made meanwhile on
        // top of what the file holds.
        fileSystem->heal();
        EXPECT_TRUE(store.put("later", "y")) << label;
        const std::map<std::string, std::string> expected = {{"consent", "withdrawn"}, {"later", "y"}};
        EXPECT_EQ(store.snapshot(), expected) << label;
        EXPECT_EQ(KeyValueStore(file).snapshot(), expected) << label;
    }
}

TEST(KeyValueStore, InterruptedCallsAreRetried)
{
    using Op = FailingFileSystem::Operation;
    for (const Op operation : {Op::Lstat, Op::Open, Op::Read}) {
        TempDir dir;
        const auto file = dir.path() / "preferences.json";
        writeFile(file, R"({"a":"1"})");
        CapturedConsole console;
        KeyValueStore store(file, std::make_shared<FailingFileSystem>(file, operation, EINTR, 3));
        EXPECT_EQ(store.get("a"), "1");
        EXPECT_TRUE(console.lines().empty());
    }
}

// A file system on which the store's file reads as endless bytes, like a
// device, though it looks like a small regular file.
class EndlessFileSystem final : public FileSystem {
public:
    explicit EndlessFileSystem(fs::path file) : file_(std::move(file)) {}
    int open(const char* path, int flags, mode_t mode) override
    {
        const int fd = FileSystem::open(path, flags, mode);
        if (fd >= 0 && path == file_) storeFd_ = fd;
        return fd;
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override
    {
        if (fd != storeFd_) return FileSystem::read(fd, buffer, count);
        std::memset(buffer, ' ', count);
        bytesRead_ += count;
        return static_cast<ssize_t>(count);
    }
    std::size_t bytesRead() const { return bytesRead_; }

private:
    const fs::path file_;
    int storeFd_ = -1;
    std::size_t bytesRead_ = 0;
};

TEST(KeyValueStore, AFileThatGrowsWhileReadIsReadOnlyUpToTheBound)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    writeFile(file, "{}");
    auto fileSystem = std::make_shared<EndlessFileSystem>(file);
    CapturedConsole console;
    KeyValueStore store(file, fileSystem);
    EXPECT_TRUE(store.snapshot().empty());
    EXPECT_LE(fileSystem->bytesRead(), KeyValueStore::MAX_FILE_BYTES + 64 * 1024);
    EXPECT_TRUE(console.contains("larger than"));
    EXPECT_EQ(readFile(file), "{}");
    EXPECT_TRUE(unreadableFiles(dir.path()).empty());
}

// What a case puts at the store file's place.
struct OddFileCase {
    std::string name;
    std::function<void(const fs::path& file, const fs::path& dir)> make;
    std::string expectedProblem;
};

// Enough about what is at `path` to tell whether anything changed it.
std::string describe(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "missing";
    std::string text = std::to_string(info.st_mode) + "/" + std::to_string(info.st_size) + "/" +
                       std::to_string(info.st_ino);
    if (S_ISLNK(info.st_mode)) text += "->" + fs::read_symlink(path).string();
    // A large file here is sparse; its size and inode tell enough.
    if (S_ISREG(info.st_mode) && info.st_size < 1024 * 1024) text += ":" + readFile(path);
    return text;
}

TEST(KeyValueStore, WhatIsNotASmallRegularFileIsKeptNeverOpenedAndNeverOverwritten)
{
    const std::vector<OddFileCase> cases = {
        {"FIFO", [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "FIFO"},
        {"symbolic link to /dev/zero",
         [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/zero", file); }, "symbolic link"},
        {"symbolic link to a store file",
         [](const fs::path& file, const fs::path& dir) {
             writeFile(dir / "real.json", R"({"a":"1"})");
             fs::create_symlink(dir / "real.json", file);
         },
         "symbolic link"},
        {"folder", [](const fs::path& file, const fs::path&) { fs::create_directory(file); }, "folder"},
        {"file past the size bound",
         [](const fs::path& file, const fs::path&) {
             writeFile(file, "{}");
             fs::resize_file(file, KeyValueStore::MAX_FILE_BYTES + 1);  // sparse: no real bytes
         },
         "larger than"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = dir.path() / "preferences.json";
        c.make(file, dir.path());
        const std::string before = describe(file);

        CapturedConsole console;
        KeyValueStore store(file);
        EXPECT_TRUE(store.snapshot().empty()) << c.name;
        ASSERT_EQ(console.lines().size(), 1u) << c.name;
        EXPECT_TRUE(console.contains(c.expectedProblem)) << c.name << ": " << console.lines()[0];
        EXPECT_FALSE(console.contains("moved it aside")) << c.name;

        EXPECT_FALSE(store.put("a", "2")) << c.name;
        EXPECT_EQ(store.get("a"), "2") << c.name;
        EXPECT_EQ(describe(file), before) << c.name;
        EXPECT_TRUE(unreadableFiles(dir.path()).empty()) << c.name;
    }
}

TEST(KeyValueStore, WritesOnceTheOddFileIsGone)
{
    TempDir dir;
    const auto file = dir.path() / "preferences.json";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    CapturedConsole console;
    KeyValueStore store(file);
    EXPECT_FALSE(store.put("a", "1"));
    fs::remove(file);
    EXPECT_TRUE(store.put("b", "2"));
    EXPECT_EQ(KeyValueStore(file).snapshot(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
}

}  // namespace
}  // namespace vardenix::platform
