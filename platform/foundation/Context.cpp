#include "platform/foundation/Context.h"

#include <cstdlib>

#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/CurlTransport.h"

namespace vardenix::platform {

namespace {
std::filesystem::path defaultStoreDirectory()
{
    auto env = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value ? std::string(value) : std::string();
    };
    if (auto dir = env("VARDENIX_STORE_DIR"); !dir.empty()) return dir;
    if (auto data = env("XDG_DATA_HOME"); !data.empty()) return std::filesystem::path(data) / "vardenix";
    if (auto home = env("HOME"); !home.empty()) return std::filesystem::path(home) / ".local/share/vardenix";
    return std::filesystem::temp_directory_path() / "vardenix";
}
}  // namespace

// The real backend's addresses are deployment settings; these placeholders
// resolve nowhere, so a host that forgets to set them fails loudly as offline
// instead of talking to someone else's server.
Context::Context()
    : storeDirectory(defaultStoreDirectory()),
      backend{"https://cdn.vardenix.invalid", "https://aggregator.vardenix.invalid",
              "https://graphql.vardenix.invalid/graphql", "https://consents.vardenix.invalid"}
{
}

MainQueue& Context::queue() const
{
    return mainQueue ? *mainQueue : MainQueue::main();
}

std::shared_ptr<net::HttpTransport> Context::httpTransport()
{
    if (!transport) transport = std::make_shared<net::CurlTransport>(queue());
    return transport;
}

std::shared_ptr<KeyValueStore> Context::keyValueStore() const
{
    return KeyValueStore::open(storeDirectory);
}

}  // namespace vardenix::platform
