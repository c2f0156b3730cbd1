#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace vardenix::platform {

class MainQueue;
class KeyValueStore;
namespace net {
class HttpTransport;
}

// Base addresses of the backend services, without a trailing slash.
struct BackendAddresses {
    std::string cdn;
    std::string aggregator;
    std::string graphql;
    std::string consents;
};

// What the host hands the SDK about its surroundings. Every member has a
// working default; a default-constructed Context works out of the box.
class Context {
public:
    Context();

    // Folder of the key-value store. Default: $VARDENIX_STORE_DIR, else
    // $XDG_DATA_HOME/vardenix, else $HOME/.local/share/vardenix.
    std::filesystem::path storeDirectory;
    // The host application's identifier; "" when it has none.
    std::string bundleId;
    BackendAddresses backend;
    // Default: MainQueue::main().
    MainQueue* mainQueue = nullptr;
    // Default (when null): a CurlTransport on `mainQueue`, made on first use.
    std::shared_ptr<net::HttpTransport> transport;

    MainQueue& queue() const;
    std::shared_ptr<net::HttpTransport> httpTransport();
    std::shared_ptr<KeyValueStore> keyValueStore() const;
};

}  // namespace vardenix::platform
