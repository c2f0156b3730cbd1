#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/ProcessState.h"

namespace vardenix::platform {

class Clock;
class Device;
class MainQueue;
class KeyValueStore;
class FileSystem;
class Random;
class Sqlite;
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

// The one environment of the SDK: everything it learns about or asks of its
// surroundings (storage, time, randomness, device facts, network, the thread
// it runs on, the state kept once per process) comes through here. Every
// member has a working default, so a default-constructed Context works out of
// the box; a host or a test replaces what it needs before handing it over.
//
// Meant for the main queue's thread. A Context is not copyable: a copy would
// be a second process sharing the first one's state.
class Context {
public:
    Context();
    Context(Context&&) noexcept;
    Context& operator=(Context&&) noexcept;
    ~Context();

    // Folder of the key-value store; empty (the default) means the
    // application's own folder: $VARDENIX_STORE_DIR when set, else
    // $XDG_DATA_HOME/vardenix/<app>, else $HOME/.local/share/vardenix/<app>,
    // where <app> is `bundleId`, or without one the executable's file name,
    // made into one safe folder name. See `storeFolder`.
    std::filesystem::path storeDirectory;
    // The host application's identifier; "" when it has none.
    std::string bundleId;
    BackendAddresses backend;
    // Default: MainQueue::main().
    MainQueue* mainQueue = nullptr;
    // Default (when null): a CurlTransport on `mainQueue`, made on first use.
    std::shared_ptr<net::HttpTransport> transport;
    // Where random ids come from. Default: secureRandom().
    std::shared_ptr<Random> random;
    // The SQLite calls of the key-value store. Default (when null): the real
    // library, and the one store per folder that KeyValueStore::open keeps.
    // A context that names its own gets a store of its own over them, made
    // on first use (a test counts or refuses its durable writes this way).
    std::shared_ptr<Sqlite> sqlite;
    // The file calls of the key-value store, as `sqlite` (a test fails them).
    std::shared_ptr<FileSystem> fileSystem;
    // Language and OS version. Default: systemDevice().
    std::shared_ptr<Device> device;

    MainQueue& queue() const;
    // The one source of time: the main queue's clock.
    Clock& clock() const;
    std::shared_ptr<net::HttpTransport> httpTransport();

    // The folder the store lives in. An explicit `storeDirectory` always
    // wins. The default is worked out at the first call, from `bundleId` and
    // the environment as they are then, and kept from there on: set
    // `bundleId` before the SDK first touches the store, and every part of
    // the SDK keeps using one folder even if the environment changes later.
    std::filesystem::path storeFolder() const;
    // The store in `storeFolder()`: one instance per folder in the process,
    // or the context's own when it names its `sqlite` or `fileSystem`.
    std::shared_ptr<KeyValueStore> keyValueStore() const;

    // The state this context keeps once per "process"; one per context,
    // made with it and gone with it.
    ProcessState& processState() const { return *processState_; }

private:
    std::unique_ptr<ProcessState> processState_;
    mutable std::optional<std::filesystem::path> defaultStoreFolder_;
    mutable std::shared_ptr<KeyValueStore> ownStore_;
};

}  // namespace vardenix::platform
