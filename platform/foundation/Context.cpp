#include "platform/foundation/Context.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Random.h"
#include "platform/net/CurlTransport.h"

namespace vardenix::platform {

namespace fs = std::filesystem;

namespace {

// Long enough for any real bundle id, well inside every file system's limit
// for one name.
constexpr std::size_t MAX_APP_FOLDER_NAME = 128;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// One folder name for an application id: letters, digits, '.', '_' and '-'
// stay, every other byte becomes %XX (so two ids never share a folder), "."
// and ".." become "%2E" and "%2E%2E", and the result is cut to a bounded
// length. Answers "" for an empty id.
std::string appFolderName(std::string_view id)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string name;
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        const std::size_t width = plain ? 1 : 3;
        if (name.size() + width > MAX_APP_FOLDER_NAME) break;
        if (plain) {
            name.push_back(c);
        } else {
            name.push_back('%');
            name.push_back(HEX[byte >> 4]);
            name.push_back(HEX[byte & 0x0f]);
        }
    }
    if (name == ".") return "%2E";
    if (name == "..") return "%2E%2E";
    return name;
}

// The running program's file name, or "" when it cannot be told.
std::string executableName()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return "";
    std::string path(buffer, static_cast<std::size_t>(n));
    // The kernel marks a program whose file was replaced while it runs; the
    // application is still the same one.
    constexpr std::string_view DELETED = " (deleted)";
    if (path.size() > DELETED.size() && path.compare(path.size() - DELETED.size(), DELETED.size(), DELETED) == 0) {
        path.resize(path.size() - DELETED.size());
    }
    return fs::path(path).filename().string();
}

fs::path defaultStoreFolder(const std::string& bundleId)
{
    if (auto dir = environment("VARDENIX_STORE_DIR"); !dir.empty()) return dir;
    std::string app = appFolderName(bundleId);
    if (app.empty()) app = appFolderName(executableName());
    if (app.empty()) app = "unknown-application";
    if (auto data = environment("XDG_DATA_HOME"); !data.empty()) return fs::path(data) / "vardenix" / app;
    if (auto home = environment("HOME"); !home.empty()) return fs::path(home) / ".local/share/vardenix" / app;
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    return temp / "vardenix" / app;
}

}  // namespace

// The real backend's addresses are deployment settings; these placeholders
// resolve nowhere, so a host that forgets to set them fails loudly as offline
// instead of talking to someone else's server.
Context::Context()
    : backend{"https://cdn.vardenix.invalid", "https://aggregator.vardenix.invalid",
              "https://graphql.vardenix.invalid/graphql", "https://consents.vardenix.invalid"},
      random(secureRandom()),
      device(systemDevice()),
      processState_(std::make_unique<ProcessState>())
{
}

Context::Context(Context&&) noexcept = default;
Context& Context::operator=(Context&&) noexcept = default;
Context::~Context() = default;

MainQueue& Context::queue() const
{
    return mainQueue ? *mainQueue : MainQueue::main();
}

Clock& Context::clock() const
{
    return queue().clock();
}

std::shared_ptr<net::HttpTransport> Context::httpTransport()
{
    if (!transport) transport = std::make_shared<net::CurlTransport>(queue());
    return transport;
}

fs::path Context::storeFolder() const
{
    if (!storeDirectory.empty()) return storeDirectory;
    if (!defaultStoreFolder_) defaultStoreFolder_ = defaultStoreFolder(bundleId);
    return *defaultStoreFolder_;
}

std::shared_ptr<KeyValueStore> Context::keyValueStore() const
{
    if (!sqlite && !fileSystem) return KeyValueStore::open(storeFolder());
    if (!ownStore_) {
        ownStore_ = std::make_shared<KeyValueStore>(storeFolder() / KeyValueStore::FILE_NAME, sqlite, fileSystem);
    }
    return ownStore_;
}

}  // namespace vardenix::platform
