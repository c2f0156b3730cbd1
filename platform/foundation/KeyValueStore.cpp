#include "platform/foundation/KeyValueStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/foundation/Console.h"
#include "platform/foundation/Crypto.h"

namespace vardenix::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* FILE_NAME = "preferences.json";
constexpr const char* TEMP_INFIX = ".tmp-";

std::string errnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

fs::path folderOf(const fs::path& file)
{
    fs::path dir = file.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

// Reads the whole file. Answers false with errno set when it cannot; a
// missing file answers false with errno ENOENT.
bool readAll(const fs::path& path, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[64 * 1024];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool fsyncRetrying(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Parses the file's text as a JSON object of text to text. Answers "" on
// success, else why it is unreadable.
std::string parseObject(const std::string& text, std::map<std::string, std::string>& out)
{
    boost::json::parse_options options;
    // The store keeps whatever bytes it was given; the writer copies them
    // unchanged, so the reader must accept them back.
    options.allow_invalid_utf8 = true;
    boost::system::error_code ec;
    const boost::json::value root = boost::json::parse(text, ec, {}, options);
    if (ec) return "not valid JSON: " + ec.message();
    if (!root.is_object()) return "not a JSON object";
    std::map<std::string, std::string> values;
    for (const auto& entry : root.get_object()) {
        if (!entry.value().is_string()) {
            return "the value of \"" + std::string(entry.key()) + "\" is not a text";
        }
        const auto& value = entry.value().get_string();
        values[std::string(entry.key())] = std::string(value.data(), value.size());
    }
    out = std::move(values);
    return "";
}

std::string serializeObject(const std::map<std::string, std::string>& values)
{
    boost::json::object object;
    object.reserve(values.size());
    for (const auto& [key, value] : values) object.emplace(key, value);
    return boost::json::serialize(object);
}

// Temporary files that a write interrupted by a crash left behind.
void removeLeftoverTempFiles(const fs::path& file)
{
    const std::string prefix = file.filename().string() + TEMP_INFIX;
    std::error_code ec;
    fs::directory_iterator it(folderOf(file), ec);
    if (ec) return;
    // The non-throwing increment: a folder that changes under us must not
    // stop the store from opening.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

}  // namespace

std::shared_ptr<KeyValueStore> KeyValueStore::open(const fs::path& directory)
{
    std::error_code ec;
    // A folder that cannot be made now is reported by the first write.
    fs::create_directories(directory, ec);
    fs::path canonical = fs::weakly_canonical(directory, ec);
    if (ec) {
        std::error_code absoluteError;
        canonical = fs::absolute(directory, absoluteError).lexically_normal();
        if (absoluteError) canonical = directory.lexically_normal();
    }
    // "dir/" and "dir" name the same folder.
    if (!canonical.has_filename() && canonical.has_relative_path()) canonical = canonical.parent_path();

    static std::mutex registryMutex;
    static std::map<fs::path, std::shared_ptr<KeyValueStore>> registry;
    std::lock_guard lock(registryMutex);
    auto& store = registry[canonical];
    if (!store) store = std::make_shared<KeyValueStore>(canonical / FILE_NAME);
    return store;
}

KeyValueStore::KeyValueStore(fs::path file) : file_(std::move(file))
{
    load();
}

void KeyValueStore::load()
{
    removeLeftoverTempFiles(file_);

    std::string text;
    std::string problem;
    if (!readAll(file_, text)) {
        if (errno == ENOENT) return;  // nothing stored yet
        problem = errnoText(errno);
    } else {
        problem = parseObject(text, values_);
        if (problem.empty()) return;
    }

    // Keep the file for inspection, out of the way of the next write.
    const std::string base = file_.string() + ".unreadable-" + std::to_string(Crypto::currentTimeMillis());
    fs::path aside = base;
    std::error_code ec;
    for (int n = 1; fs::exists(aside, ec) && n < 1000; ++n) aside = base + "-" + std::to_string(n);
    if (::rename(file_.c_str(), aside.c_str()) == 0) {
        Console::line("Vardenix: the key-value store file " + file_.string() + " could not be read (" + problem +
                      "); moved it aside to " + aside.string() + " and started empty");
    } else {
        Console::line("Vardenix: the key-value store file " + file_.string() + " could not be read (" + problem +
                      ") nor moved aside (" + errnoText(errno) + "); started empty");
    }
}

std::optional<std::string> KeyValueStore::get(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::map<std::string, std::string> KeyValueStore::snapshot() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

bool KeyValueStore::put(const std::string& key, const std::string& value)
{
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it != values_.end() && it->second == value && !dirty_) return true;
    values_[key] = value;
    return persistLocked();
}

bool KeyValueStore::remove(const std::string& key)
{
    std::lock_guard lock(mutex_);
    const bool erased = values_.erase(key) > 0;
    if (!erased && !dirty_) return true;
    return persistLocked();
}

bool KeyValueStore::apply(const std::vector<Change>& changes)
{
    std::lock_guard lock(mutex_);
    bool changed = false;
    for (const auto& [key, value] : changes) {
        if (value) {
            auto [it, inserted] = values_.try_emplace(key, *value);
            if (!inserted && it->second != *value) {
                it->second = *value;
                changed = true;
            }
            changed = changed || inserted;
        } else {
            changed = values_.erase(key) > 0 || changed;
        }
    }
    if (!changed && !dirty_) return true;
    return persistLocked();
}

bool KeyValueStore::persistLocked()
{
    const std::string text = serializeObject(values_);
    const fs::path folder = folderOf(file_);
    std::error_code ignored;
    fs::create_directories(folder, ignored);  // in case it went away; failures show below

    const auto report = [&](const char* step, int error) {
        Console::line("Vardenix: the key-value store could not write " + file_.string() + " (" + step + ": " +
                      errnoText(error) + ")");
        dirty_ = true;
        return false;
    };

    std::string temp = file_.string() + TEMP_INFIX + "XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return report("create a temporary file", errno);
    const auto abandon = [&](const char* step) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return report(step, error);
    };
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return abandon("set mode 0600");
    if (!writeAll(fd, text)) return abandon("write");
    if (!fsyncRetrying(fd)) return abandon("fsync");
    const int closing = std::exchange(fd, -1);
    if (::close(closing) != 0) return abandon("close");
    if (::rename(temp.c_str(), file_.c_str()) != 0) return abandon("rename");

    // The rename is durable only once the folder's entry is on disk.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return report("open the folder", errno);
    const bool synced = fsyncRetrying(dirFd);
    const int error = errno;
    ::close(dirFd);
    if (!synced) return report("fsync the folder", error);
    dirty_ = false;
    return true;
}

}  // namespace vardenix::platform
