/*
 * Checks what a Context uses when nothing is set, and how it chooses the folder of its store. The
 * folder tests change environment variables and the bundle id, then compare the resulting path.
 * The choice is made at first use and kept from then on, so the table needs a new Context for each
 * row, and the last test changes the inputs afterwards to show that they no longer count.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Random.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempDir.h"

namespace vardenix::platform {
namespace {

namespace fs = std::filesystem;
using testing::ManualClock;
using testing::ScopedEnvironment;
using testing::TempDir;

// On Linux this link points to the running program, so the expected folder name follows the test
// binary, whatever it is called.
std::string executableName()
{
    return fs::read_symlink("/proc/self/exe").filename().string();
}

TEST(Context, DefaultsAreTheSystemsAndTimeIsTheQueuesClock)
{
    Context context;
    EXPECT_EQ(context.random, secureRandom());
    EXPECT_EQ(context.device, systemDevice());
    EXPECT_EQ(&context.queue(), &MainQueue::main());
    EXPECT_EQ(&context.clock(), &MainQueue::main().clock());

    const auto clock = std::make_shared<ManualClock>();
    MainQueue queue(clock);
    // The context takes its time from the queue, so replacing the queue replaces the clock too.
    context.mainQueue = &queue;
    EXPECT_EQ(&context.clock(), clock.get());
    EXPECT_EQ(context.clock().wallMs(), ManualClock::INITIAL_WALL_MS);
}

// The store's default folder, with the environment a case gives.
struct FolderCase {
    // In these three fields nullopt means unset and "" means set but empty; the table expects the
    // same fallback for both.
    std::optional<std::string> storeDir;
    std::optional<std::string> xdgDataHome;
    std::optional<std::string> home;
    std::string bundleId;
    fs::path expected;
};

TEST(Context, DefaultStoreFolderIsPerApplication)
{
    const std::string exe = executableName();
    ASSERT_FALSE(exe.empty());
    const auto none = std::nullopt;
    const std::string longId(300, 'a');
    // 127 plain bytes, then one that needs three: it does not fit.
    const std::string cutBeforeEscape = std::string(127, 'b').append("/tail");
    // The percent sign is escaped as well: "a/b" gives "a%2Fb", so an id that already reads
    // "a%2Fb" must give something else. "." and ".." are escaped because a path gives them a
    // special meaning, while "..." is an ordinary name. Names are cut at 128 characters: 127 plain
    // ones plus "%2F" would make 130, so the cut falls before the escape and the rest is dropped.
    const std::vector<FolderCase> cases = {
        {"/override", "/xdg", "/home/u", "com.example.host", "/override"},
        {"", "/xdg", "/home/u", "com.example.host", "/xdg/vardenix/com.example.host"},
        {none, "/xdg", "/home/u", "com.example.host", "/xdg/vardenix/com.example.host"},
        {none, "", "/home/u", "com.example.host", "/home/u/.local/share/vardenix/com.example.host"},
        {none, none, "/home/u", "com.example.host", "/home/u/.local/share/vardenix/com.example.host"},
        // Without a bundle id the program's file name names the application.
        {none, "/xdg", none, "", "/xdg/vardenix/" + exe},
        // Always one harmless folder name, and different ids never share one.
        {none, "/xdg", none, "a/b", "/xdg/vardenix/a%2Fb"},
        {none, "/xdg", none, "a_b", "/xdg/vardenix/a_b"},
        {none, "/xdg", none, "../../etc", "/xdg/vardenix/..%2F..%2Fetc"},
        {none, "/xdg", none, ".", "/xdg/vardenix/%2E"},
        {none, "/xdg", none, "..", "/xdg/vardenix/%2E%2E"},
        {none, "/xdg", none, "...", "/xdg/vardenix/..."},
        {none, "/xdg", none, "100%", "/xdg/vardenix/100%25"},
        {none, "/xdg", none, "my app\n", "/xdg/vardenix/my%20app%0A"},
        {none, "/xdg", none,
         "\xc3\xbc"
         "ber",
         "/xdg/vardenix/%C3%BCber"},
        {none, "/xdg", none, std::string("a\0b", 3), "/xdg/vardenix/a%00b"},
        {none, "/xdg", none, longId, "/xdg/vardenix/" + std::string(128, 'a')},
        {none, "/xdg", none, cutBeforeEscape, "/xdg/vardenix/" + std::string(127, 'b')},
    };
    const ScopedEnvironment environment({"VARDENIX_STORE_DIR", "XDG_DATA_HOME", "HOME"});
    for (const auto& c : cases) {
        // All three variables are set for every row, so no value from the row before can decide
        // the result.
        ScopedEnvironment::set("VARDENIX_STORE_DIR", c.storeDir);
        ScopedEnvironment::set("XDG_DATA_HOME", c.xdgDataHome);
        ScopedEnvironment::set("HOME", c.home);
        Context context;
        context.bundleId = c.bundleId;
        // An empty storeDirectory is what lets the default folder apply.
        EXPECT_TRUE(context.storeDirectory.empty());
        EXPECT_EQ(context.storeFolder(), c.expected) << "bundle id " << c.bundleId;
    }
}

TEST(Context, DefaultStoreFolderIsFixedAtItsFirstUseAndAnExplicitOneWins)
{
    TempDir data;
    const ScopedEnvironment environment({"VARDENIX_STORE_DIR", "XDG_DATA_HOME"});
    // Removed because the override would win over XDG_DATA_HOME, which this test relies on.
    ScopedEnvironment::set("VARDENIX_STORE_DIR", std::nullopt);
    ScopedEnvironment::set("XDG_DATA_HOME", data.path().string());

    Context context;
    context.bundleId = "com.example.first";
    // This first use fixes the folder and creates it.
    const auto store = context.keyValueStore();
    const fs::path folder = data.path() / "vardenix" / "com.example.first";
    // canonical fails on a path that does not exist, so this also shows that the folder was made.
    // It resolves symbolic links too, which the temporary path may contain.
    EXPECT_EQ(store->file(), fs::canonical(folder) / platform::KeyValueStore::FILE_NAME);

    // Later changes do not split the SDK over two stores.
    context.bundleId = "com.example.second";
    ScopedEnvironment::set("XDG_DATA_HOME", (data.path() / "elsewhere").string());
    EXPECT_EQ(context.storeFolder(), folder);
    // The same store object comes back, not a second one opened on the same folder.
    EXPECT_EQ(context.keyValueStore(), store);

    // An explicit folder counts even after the default was fixed, and the next request then gives
    // another store.
    context.storeDirectory = data.path() / "explicit";
    EXPECT_EQ(context.storeFolder(), data.path() / "explicit");
    EXPECT_NE(context.keyValueStore(), store);
}

}  // namespace
}  // namespace vardenix::platform
