#include "platform/foundation/KeyValueStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"

namespace vardenix::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* FILE_NAME = "preferences.json";
constexpr const char* TEMP_INFIX = ".tmp-";
constexpr const char* LOCK_SUFFIX = ".lock";

using Values = std::map<std::string, std::string>;

std::string errnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

fs::path folderOf(const fs::path& file)
{
    fs::path dir = file.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

std::string tooLarge()
{
    return "larger than " + std::to_string(KeyValueStore::MAX_FILE_BYTES) + " bytes";
}

// What is at the file's place.
struct Found {
    enum class Kind {
        Missing,     // nothing
        Read,        // the reader's buffer holds the whole file
        Unreadable,  // `problem` says why; the file is to be left alone
    };
    Kind kind = Kind::Missing;
    std::string problem;
};

Found unreadable(std::string problem)
{
    return {Found::Kind::Unreadable, std::move(problem)};
}

template <class Call>
auto retryingEintr(Call call)
{
    while (true) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

// Reads the file into `text` (replacing what it held) when it is there to read.
Found readFile(FileSystem& fileSystem, const fs::path& path, std::string& text)
{
    text.clear();
    struct stat info {};
    if (retryingEintr([&] { return fileSystem.lstat(path.c_str(), &info); }) != 0) {
        if (errno == ENOENT) return {};
        return unreadable(errnoText(errno));
    }
    // Never open what is not a plain file: a FIFO or a device could block or
    // answer without end.
    if (!S_ISREG(info.st_mode)) return unreadable(kindOf(info.st_mode));
    if (static_cast<std::size_t>(info.st_size) > KeyValueStore::MAX_FILE_BYTES) return unreadable(tooLarge());

    const int fd = retryingEintr(
        [&] { return fileSystem.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW); });
    if (fd < 0) {
        if (errno == ENOENT) return {};  // removed since the lstat
        if (errno == ELOOP) return unreadable("a symbolic link");
        return unreadable(errnoText(errno));
    }
    struct Closer {
        FileSystem& fileSystem;
        int fd;
        ~Closer() { fileSystem.close(fd); }
    } closer{fileSystem, fd};

    // Replaced since the lstat: judge what was opened.
    if (fileSystem.fstat(fd, &info) != 0) return unreadable(errnoText(errno));
    if (!S_ISREG(info.st_mode)) return unreadable(kindOf(info.st_mode));

    text.reserve(std::min(static_cast<std::size_t>(info.st_size), KeyValueStore::MAX_FILE_BYTES));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t n = retryingEintr([&] { return fileSystem.read(fd, buffer, sizeof buffer); });
        if (n < 0) return unreadable(errnoText(errno));
        if (n == 0) break;
        // A file that grows while it is read is still bounded.
        if (text.size() + static_cast<std::size_t>(n) > KeyValueStore::MAX_FILE_BYTES) {
            return unreadable(tooLarge());
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return {Found::Kind::Read, ""};
}

// Parses the file's text as a JSON object of text to text. Answers "" on
// success, else why it is no such object.
std::string parseObject(const std::string& text, Values& out)
{
    boost::json::parse_options options;
    // The store keeps whatever bytes it was given; the writer copies them
    // unchanged, so the reader must accept them back.
    options.allow_invalid_utf8 = true;
    boost::system::error_code ec;
    const boost::json::value root = boost::json::parse(text, ec, {}, options);
    if (ec) return "not valid JSON: " + ec.message();
    if (!root.is_object()) return "not a JSON object";
    Values values;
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

// How each byte is written inside a quoted text: 0 as it is, 'u' as \u00XX,
// else the character after the backslash. These are the bytes boost::json's
// serializer wrote into this file before, which existing files keep: only
// the quote, the backslash and the control characters are escaped; bytes
// from 0x7F up are copied whatever they are, since the store keeps the bytes
// it was given.
constexpr std::array<char, 256> ESCAPES = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
constexpr std::uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7FULL;

// The high bit of each byte of `word` that equals `byte`; exact, as no
// carry crosses from one byte into the next.
constexpr std::uint64_t bytesEqualTo(std::uint64_t word, unsigned char byte)
{
    const std::uint64_t x = word ^ (ONES * byte);
    return ~(((x & LOW_BITS) + LOW_BITS) | x) & HIGH_BITS;
}

// The eight bytes at `p`, with the high bit of each byte that is a control
// character in `controls` and of each quote or backslash in `pairs`.
struct Word {
    std::uint64_t controls;
    std::uint64_t pairs;
};

Word scan(const char* p)
{
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return {~(((word & LOW_BITS) + ONES * 0x60) | word) & HIGH_BITS,
            bytesEqualTo(word, '"') | bytesEqualTo(word, '\\')};
}

std::size_t escapedSize(unsigned char byte)
{
    const char escape = ESCAPES[byte];
    return escape == 0 ? 1 : escape == 'u' ? 6 : 2;
}

// The number of bytes whose high bit `bits` (only high bits set) holds. A
// multiply, not std::popcount: without a target that has the instruction,
// popcount is a library call and costs more than the scan around it.
std::size_t countHighBits(std::uint64_t bits)
{
    return static_cast<std::size_t>(((bits >> 7) * ONES) >> 56);
}

// The length of `text` quoted.
std::size_t quotedSize(std::string_view text)
{
    std::size_t size = text.size() + 2;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        const Word word = scan(text.data() + i);
        if (word.controls != 0) {
            for (std::size_t j = i; j < i + 8; ++j) size += escapedSize(static_cast<unsigned char>(text[j])) - 1;
        } else {
            size += countHighBits(word.pairs);
        }
    }
    for (; i < text.size(); ++i) size += escapedSize(static_cast<unsigned char>(text[i])) - 1;
    return size;
}

// Writes `byte` as it is written inside a quoted text; answers the end.
char* writeEscaped(char* out, unsigned char byte)
{
    static constexpr char HEX[] = "0123456789abcdef";
    const char escape = ESCAPES[byte];
    if (escape == 0) {
        *out++ = static_cast<char>(byte);
    } else if (escape == 'u') {
        const char unicode[] = {'\\', 'u', '0', '0', HEX[byte >> 4], HEX[byte & 0x0F]};
        std::memcpy(out, unicode, sizeof unicode);
        out += sizeof unicode;
    } else {
        *out++ = '\\';
        *out++ = escape;
    }
    return out;
}

// The position in a loaded word of the high bit of the j-th byte in memory.
constexpr std::size_t highBitOf(std::size_t j)
{
    return (std::endian::native == std::endian::little ? 8 * j : 8 * (7 - j)) + 7;
}

// Writes `text` quoted at `out`, which has room for quotedSize(text) bytes;
// answers the end of what it wrote.
char* writeQuoted(char* out, std::string_view text)
{
    *out++ = '"';
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        const char* bytes = text.data() + i;
        const Word word = scan(bytes);
        if (word.controls != 0) {
            for (std::size_t j = 0; j < 8; ++j) out = writeEscaped(out, static_cast<unsigned char>(bytes[j]));
            continue;
        }
        if (word.pairs == 0) {
            std::memcpy(out, bytes, 8);
            out += 8;
            continue;
        }
        // A quote or a backslash is escaped by a backslash before it: one is
        // written before every byte and kept only where it is wanted.
        for (std::size_t j = 0; j < 8; ++j) {
            *out = '\\';
            out += (word.pairs >> highBitOf(j)) & 1;
            *out++ = bytes[j];
        }
    }
    for (; i < text.size(); ++i) out = writeEscaped(out, static_cast<unsigned char>(text[i]));
    *out++ = '"';
    return out;
}

// The file's text for `values`, in key order, into `out`.
void serializeObject(const Values& values, std::string& out)
{
    std::size_t size = 2 + (values.empty() ? 0 : values.size() - 1);
    for (const auto& [key, value] : values) size += quotedSize(key) + 1 + quotedSize(value);
    out.resize(size);
    char* at = out.data();
    *at++ = '{';
    bool first = true;
    for (const auto& [key, value] : values) {
        if (!first) *at++ = ',';
        first = false;
        at = writeQuoted(at, key);
        *at++ = ':';
        at = writeQuoted(at, value);
    }
    *at++ = '}';
}

bool writeAll(FileSystem& fileSystem, int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = retryingEintr([&] { return fileSystem.write(fd, data.data(), data.size()); });
        if (n < 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool fsyncRetrying(FileSystem& fileSystem, int fd)
{
    return retryingEintr([&] { return fileSystem.fsync(fd); }) == 0;
}

// The store's advisory lock, held while the object lives. Every writer of
// the file (and whoever removes temporary files or moves the file aside)
// holds it, so their read-change-write steps never interleave. The lock file
// is never removed: a new one could be locked while an old one still is.
class FileLock {
public:
    FileLock(FileSystem& fileSystem, const fs::path& file) : fileSystem_(fileSystem)
    {
        const std::string path = file.string() + LOCK_SUFFIX;
        fd_ = retryingEintr([&] {
            return fileSystem_.open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                                    S_IRUSR | S_IWUSR);
        });
        if (fd_ < 0) {
            problem_ = "open the lock file: " + errnoText(errno);
            return;
        }
        if (retryingEintr([&] { return fileSystem_.flock(fd_, LOCK_EX); }) != 0) {
            problem_ = "lock: " + errnoText(errno);
            fileSystem_.close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0) fileSystem_.close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Why it is not held.
    const std::string& problem() const { return problem_; }

private:
    FileSystem& fileSystem_;
    int fd_ = -1;
    std::string problem_;
};

// Temporary files that a write interrupted by a crash left behind.
std::vector<fs::path> leftoverTempFiles(const fs::path& file)
{
    std::vector<fs::path> found;
    const std::string prefix = file.filename().string() + TEMP_INFIX;
    std::error_code ec;
    fs::directory_iterator it(folderOf(file), ec);
    if (ec) return found;
    // The non-throwing increment: a folder that changes under us must not
    // stop the store from opening.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(it->path());
        }
    }
    return found;
}

// Renames an unparsable file out of the way of the next write; the caller
// holds the lock. Prints the one line about it.
void moveAside(FileSystem& fileSystem, const fs::path& file, const std::string& problem, const char* outcome)
{
    const std::string base = file.string() + ".unreadable-" + std::to_string(systemClock()->wallMs());
    fs::path aside = base;
    std::error_code ec;
    for (int n = 1; fs::exists(fs::symlink_status(aside, ec)) && n < 1000; ++n) aside = base + "-" + std::to_string(n);
    const std::string what = "Vardenix: the key-value store file " + file.string() + " could not be read (" + problem + ")";
    if (fileSystem.rename(file.c_str(), aside.c_str()) == 0) {
        Console::line(what + "; moved it aside to " + aside.string() + " and " + outcome);
    } else {
        Console::line(what + " nor moved aside (" + errnoText(errno) + "); " + outcome);
    }
}

void reportUnreadable(const fs::path& file, const std::string& problem)
{
    Console::line("Vardenix: the key-value store file " + file.string() + " could not be read (" + problem +
                  "); left it as it is, working from memory and storing nothing until it can be read");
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

KeyValueStore::KeyValueStore(fs::path file, std::shared_ptr<FileSystem> fileSystem)
    : file_(std::move(file)), fs_(fileSystem ? std::move(fileSystem) : realFileSystem())
{
    load();
}

void KeyValueStore::load()
{
    // Another process may be writing one of these right now, so they go only
    // under the lock; the lock file is made only when there is something to
    // remove.
    if (const auto leftovers = leftoverTempFiles(file_); !leftovers.empty()) {
        const FileLock lock(*fs_, file_);
        if (lock.held()) {
            for (const auto& path : leftoverTempFiles(file_)) fs_->unlink(path.c_str());
        }
    }

    std::string text;
    Found found = readFile(*fs_, file_, text);
    if (found.kind == Found::Kind::Missing) return;
    if (found.kind == Found::Kind::Unreadable) {
        reportUnreadable(file_, found.problem);
        return;
    }
    if (parseObject(text, values_).empty()) {
        seen_ = std::move(text);
        return;
    }

    // Unparsable. Look again under the lock before moving anything: another
    // process may have just replaced it.
    const FileLock lock(*fs_, file_);
    if (!lock.held()) {
        Console::line("Vardenix: the key-value store file " + file_.string() +
                      " could not be read nor moved aside (" + lock.problem() + "); started empty");
        return;
    }
    found = readFile(*fs_, file_, text);
    if (found.kind == Found::Kind::Missing) return;
    if (found.kind == Found::Kind::Unreadable) {
        reportUnreadable(file_, found.problem);
        return;
    }
    const std::string problem = parseObject(text, values_);
    if (problem.empty()) {
        seen_ = std::move(text);
        return;
    }
    moveAside(*fs_, file_, problem, "started empty");
}

std::optional<std::string> KeyValueStore::get(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

Values KeyValueStore::snapshot() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

bool KeyValueStore::put(const std::string& key, const std::string& value)
{
    return apply({{key, value}});
}

bool KeyValueStore::remove(const std::string& key)
{
    return apply({{key, std::nullopt}});
}

bool KeyValueStore::apply(const std::vector<Change>& changes)
{
    std::lock_guard lock(mutex_);
    return write(changes);
}

bool KeyValueStore::write(const std::vector<Change>& changes)
{
    // Memory first: reads see the call's result whatever the file does. The
    // value a key had when memory last agreed with the file is moved aside,
    // not copied: a value can be as large as the whole settings record.
    for (const auto& [key, value] : changes) {
        const auto held = values_.find(key);
        const bool tracked = unstored_.find(key) != unstored_.end();
        if (held == values_.end()) {
            if (!tracked) unstored_.emplace(key, std::nullopt);
            if (value) values_.emplace(key, *value);
            continue;
        }
        if (!tracked) unstored_.emplace(key, std::move(held->second));
        if (value) {
            held->second = *value;
        } else {
            values_.erase(held);
        }
    }
    if (unstored_.empty()) return true;

    const auto report = [&](const std::string& why) {
        Console::line("Vardenix: the key-value store could not write " + file_.string() + " (" + why +
                      "); the change is kept in memory");
        return false;
    };

    const fs::path folder = folderOf(file_);
    std::error_code ignored;
    fs::create_directories(folder, ignored);  // in case it went away; failures show below

    const FileLock lock(*fs_, file_);
    if (!lock.held()) return report(lock.problem());

    // What the file holds now, from whichever process wrote it last. The
    // bytes this store last read or wrote need no parse: memory minus its
    // unstored changes is their content.
    const Found found = readFile(*fs_, file_, readBuffer_);
    if (found.kind == Found::Kind::Unreadable) {
        return report("the file there could not be read: " + found.problem + "; it is left as it is");
    }
    bool fileMatchesBase = true;
    if (found.kind != Found::Kind::Read || !seen_ || readBuffer_ != *seen_) {
        // Another writer was here, or the file was never taken up: its
        // content is the base, with this store's changes on top.
        Values base;
        seen_.reset();
        if (found.kind == Found::Kind::Read) {
            const std::string problem = parseObject(readBuffer_, base);
            if (problem.empty()) {
                seen_.emplace().swap(readBuffer_);
            } else {
                // Its content is lost to everyone; what memory knows is the
                // best there is.
                moveAside(*fs_, file_, problem, "wrote what memory holds");
                base = values_;
                fileMatchesBase = false;
            }
        }
        for (auto& [key, was] : unstored_) {
            const auto there = base.find(key);
            was = there == base.end() ? std::nullopt : std::optional<std::string>(there->second);
            const auto now = values_.find(key);
            if (now == values_.end()) {
                base.erase(key);
            } else {
                base[key] = std::move(now->second);
            }
        }
        values_ = std::move(base);
    }
    const bool unchanged = std::all_of(unstored_.begin(), unstored_.end(), [&](const auto& entry) {
        const auto now = values_.find(entry.first);
        return now == values_.end() ? !entry.second : entry.second == now->second;
    });
    if (fileMatchesBase && unchanged) {
        unstored_.clear();
        return true;
    }

    std::string& text = writeBuffer_;
    serializeObject(values_, text);
    if (text.size() > MAX_FILE_BYTES) return report("the content would be " + tooLarge());

    std::string temp = file_.string() + TEMP_INFIX + "XXXXXX";
    int fd = fs_->mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return report("create a temporary file: " + errnoText(errno));
    const auto abandon = [&](const char* step) {
        const int error = errno;
        if (fd >= 0) fs_->close(fd);
        fs_->unlink(temp.c_str());
        return report(std::string(step) + ": " + errnoText(error));
    };
    if (fs_->fchmod(fd, S_IRUSR | S_IWUSR) != 0) return abandon("set mode 0600");
    if (!writeAll(*fs_, fd, text)) return abandon("write");
    if (!fsyncRetrying(*fs_, fd)) return abandon("fsync");
    const int closing = std::exchange(fd, -1);
    if (fs_->close(closing) != 0) return abandon("close");
    if (fs_->rename(temp.c_str(), file_.c_str()) != 0) return abandon("rename");
    // The file now holds the content; only its durability is in question
    // below, so a later write has nothing more to store.
    unstored_.clear();
    if (!seen_) seen_.emplace();
    seen_->swap(writeBuffer_);

    // The rename is durable only once the folder's entry is on disk.
    const int dirFd = retryingEintr([&] { return fs_->open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (dirFd < 0) return report("open the folder: " + errnoText(errno));
    const bool synced = fsyncRetrying(*fs_, dirFd);
    const int error = errno;
    fs_->close(dirFd);
    if (!synced) return report("fsync the folder: " + errnoText(error));
    return true;
}

}  // namespace vardenix::platform
