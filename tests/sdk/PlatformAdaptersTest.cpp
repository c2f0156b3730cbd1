#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Context.h"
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
    StorageTest()
    {
        context.storeDirectory = dir.path();
    }
    TempDir dir;
    platform::Context context;
};

TEST_F(StorageTest, AbsentKeysAnswerNullWhateverTheDefault)
{
    Storage storage(std::nullopt, context);
    EXPECT_EQ(storage.getValue("never", std::nullopt), std::nullopt);
    EXPECT_EQ(storage.getValue("never", std::string("fallback")), std::nullopt);
    storage.deleteKey("never");  // no effect, no failure
    EXPECT_EQ(storage.getValue("never", std::nullopt), std::nullopt);
}

TEST_F(StorageTest, PutReplacesAndDeleteRemoves)
{
    Storage storage(std::string("ignored-name"), context);
    storage.putValue("k", "one");
    EXPECT_EQ(storage.getValue("k", std::nullopt), "one");
    storage.putValue("k", "two");
    EXPECT_EQ(storage.getValue("k", std::nullopt), "two");
    storage.deleteKey("k");
    EXPECT_EQ(storage.getValue("k", std::nullopt), std::nullopt);
}

TEST_F(StorageTest, ValuesReachTheDeviceStoreAtOnce)
{
    Storage(std::nullopt, context).putValue("shared", "visible");
    // A second adapter over the same context sees the value: nothing is cached per adapter.
    EXPECT_EQ(Storage(std::nullopt, context).getValue("shared", std::nullopt), "visible");
}

TEST(ApplicationDispatcher, PostsToTheMainQueueInOrderNeverInline)
{
    auto& queue = ApplicationDispatcher().queue();
    EXPECT_EQ(&queue, &platform::MainQueue::main());
    queue.runUntilIdle();

    std::vector<int> order;
    bool returned = false;
    ApplicationDispatcher().dispatch([&] {
        EXPECT_TRUE(returned);
        order.push_back(1);
    });
    ApplicationDispatcher().dispatch([&] { order.push_back(2); });
    returned = true;
    EXPECT_TRUE(order.empty());
    queue.runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(PlatformUserAgent, CarriesDeviceFactsAndTheContextsBundleId)
{
    platform::Context context;
    context.bundleId = "com.example.host";
    const UserAgentInfo info = platformUserAgent(context);
    EXPECT_EQ(info.platform, "Linux");
    EXPECT_EQ(info.sdkVersion, "1.7.1");
    EXPECT_EQ(info.appID, "com.example.host");
    EXPECT_FALSE(info.osVersion.empty());

    EXPECT_EQ(platformUserAgent(platform::Context()).appID, "");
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
    EXPECT_STREQ(VSDKConstants::RESOURCE_NOT_FOUND, "403");
}

}  // namespace
}  // namespace vardenix::sdk
