/*
 * Tests the sdk adapters against the platform layer: storage over a context's key-value store, the
 * dispatcher over the main queue, and the device facts read from a context. The storage tests use
 * a fixture that points a context at a temporary directory, and build their adapters over it. The
 * dispatcher test works on the shared main queue, so it drains that first. The last test checks
 * exported names from inside vardenix::sdk.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Context.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/MainQueue.h"
#include "sdk/ApplicationDispatcher.h"
#include "sdk/Platform.h"
#include "sdk/Storage.h"
#include "tests/support/TempDir.h"

namespace vardenix::sdk {
namespace {

using testing::TempDir;

class StorageTest : public ::testing::Test {
protected:
    StorageTest() { context.storeDirectory = dir.path(); }
    // Declared before the context so that it is destroyed after it: the directory outlives the
    // context that points at it.
    TempDir dir;
    platform::Context context;
};

TEST_F(StorageTest, AbsentKeysAnswerNullWhateverTheDefault)
{
    Storage storage(std::nullopt, context);
    EXPECT_EQ(storage.getValue("never", std::nullopt), std::nullopt);
    EXPECT_EQ(storage.getValue("never", std::string("fallback")), std::nullopt);
    EXPECT_TRUE(storage.deleteKey("never"));  // no effect, no failure
    EXPECT_EQ(storage.getValue("never", std::nullopt), std::nullopt);
}

TEST_F(StorageTest, PutReplacesAndDeleteRemoves)
{
    Storage storage(std::string("ignored-name"), context);
    EXPECT_TRUE(storage.putValue("k", "one"));
    EXPECT_EQ(storage.getValue("k", std::nullopt), "one");
    EXPECT_TRUE(storage.putValue("k", "two"));
    EXPECT_EQ(storage.getValue("k", std::nullopt), "two");
    EXPECT_TRUE(storage.deleteKey("k"));
    EXPECT_EQ(storage.getValue("k", std::nullopt), std::nullopt);
}

TEST_F(StorageTest, ABatchAppliesItsChangesInOrder)
{
    Storage storage(std::nullopt, context);
    EXPECT_TRUE(storage.apply({{"gone", "soon"}, {"kept", "old"}}));
    // From gone=soon and kept=old, kept becomes first, gone is removed by its nullopt, new is
    // added and kept becomes last, leaving kept=last and new=n. The empty batch below succeeds and
    // changes nothing.
    EXPECT_TRUE(storage.apply({{"kept", "first"}, {"gone", std::nullopt}, {"new", "n"}, {"kept", "last"}}));
    EXPECT_EQ(storage.getValue("kept", std::nullopt), "last") << "a later change of a key wins";
    EXPECT_EQ(storage.getValue("gone", std::nullopt), std::nullopt);
    EXPECT_EQ(storage.getValue("new", std::nullopt), "n");
    EXPECT_TRUE(storage.apply({}));
    EXPECT_EQ(context.keyValueStore()->snapshot(),
              (std::map<std::string, std::string>{{"kept", "last"}, {"new", "n"}}));
}

TEST_F(StorageTest, ValuesReachTheDeviceStoreAtOnce)
{
    EXPECT_TRUE(Storage(std::nullopt, context).putValue("shared", "visible"));
    // A second adapter over the same context sees the value: nothing is cached per adapter.
    EXPECT_EQ(Storage(std::nullopt, context).getValue("shared", std::nullopt), "visible");
}

TEST(ApplicationDispatcher, PostsToTheMainQueueInOrderNeverInline)
{
    auto& queue = ApplicationDispatcher().queue();
    EXPECT_EQ(&queue, &platform::MainQueue::main());
    // Runs whatever was queued earlier, so the later drain is judged on the two tasks posted here.
    queue.runUntilIdle();

    std::vector<int> order;
    bool returned = false;
    ApplicationDispatcher().dispatch([&] {
        // An inline call would run while returned is still false and fail here. The lambdas refer
        // to locals, so the queue must be drained before the test ends.
        EXPECT_TRUE(returned);
        order.push_back(1);
    });
    ApplicationDispatcher().dispatch([&] { order.push_back(2); });
    returned = true;
    EXPECT_TRUE(order.empty());
    queue.runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A device whose facts the tests know.
class KnownDevice final : public platform::Device {
public:
    std::optional<std::string> languageCode() const override { return "pt"; }
    std::string osVersion() const override { return "6.1.0-test"; }
};

TEST(PlatformFacts, ComeFromTheContextsDeviceAndBundleId)
{
    platform::Context context;
    context.bundleId = "com.example.host";
    context.device = std::make_shared<KnownDevice>();
    EXPECT_EQ(platformUserAgent(context), (UserAgentInfo{"Linux", "6.1.0-test", "1.7.1", "com.example.host"}));
    EXPECT_EQ(platformLanguage(context), "pt");

    // Without a device or a bundle id the facts are empty, not guessed.
    platform::Context bare;
    // A default context has a device, so it must be removed explicitly. Linux and 1.7.1 stay the
    // same without it, so they depend on neither the device nor the bundle id.
    bare.device = nullptr;
    EXPECT_EQ(platformUserAgent(bare), (UserAgentInfo{"Linux", "", "1.7.1", ""}));
    EXPECT_EQ(platformLanguage(bare), std::nullopt);

    // The default context describes this machine.
    EXPECT_FALSE(platformUserAgent(platform::Context()).osVersion.empty());
}

}  // namespace
}  // namespace vardenix::sdk

#include "sdk/Exported.h"

namespace vardenix::sdk {
namespace {

TEST(ExportedNames, AliasTheNamespacedTypes)
{
    static_assert(std::is_same_v<VSDKUserDecision, UserDecision>);
    static_assert(std::is_same_v<VSDKUI_VARIANT, UI_VARIANT>);
    // Reading a member through the alias needs the complete type, which the assertions above
    // don't. STREQ compares characters, not pointers.
    EXPECT_STREQ(VSDKConstants::RESOURCE_NOT_FOUND, "403");
}

}  // namespace
}  // namespace vardenix::sdk
