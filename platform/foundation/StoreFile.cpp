#include "platform/foundation/StoreFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <boost/json.hpp>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"

namespace vardenix::platform {

namespace fs = std::filesystem;

namespace {

// The file an earlier version kept the store in.
constexpr const char* EARLIER_FILE_NAME = "preferences.json";
// Such a file was never larger than this: that version refused to write more.
constexpr std::size_t MAX_EARLIER_BYTES = 8 * 1024 * 1024;
// A log's header; a log of this size or less holds no page.
constexpr off_t WAL_HEADER_BYTES = 32;

std::string errnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

template <class Call>
auto retryingEintr(Call call)
{
    while (true) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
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

StoreResult unreadable(std::string reason)
{
    return StoreResult::failure(StoreStatus::Unreadable, std::move(reason));
}

StoreFile::Place placeOf(const struct stat& info, bool writable = true)
{
    return StoreFile::Place{StoreFile::Place::Kind::Regular, info.st_dev, info.st_ino, info.st_size, writable};
}

// Makes `folder` and the folders above it that are missing. Answers "" when
// it is there, else why it could not be made.
std::string makeFolder(FileSystem& fileSystem, const fs::path& folder)
{
    fs::path made;
    for (const auto& component : folder) {
        made /= component;
        if (component.empty() || component == made.root_path() || component == "." || component == "..") continue;
        struct stat info {};
        if (fileSystem.lstat(made.c_str(), &info) == 0) continue;  // a file in the way shows below
        if (retryingEintr([&] { return fileSystem.mkdir(made.c_str(), 0777); }) == 0 || errno == EEXIST) continue;
        return "the folder " + made.string() + " could not be made: " + errnoText(errno);
    }
    return "";
}

// Parses the earlier file's text: one JSON object of text to text. Answers ""
// on success, else why it is no such object.
std::string parseJsonObject(const std::string& text, StoreFile::Values& out)
{
    if (text.empty()) return "";  // an empty file was an empty store
    boost::json::parse_options options;
    // That store kept whatever bytes it was given.
    options.allow_invalid_utf8 = true;
    boost::system::error_code ec;
    const boost::json::value root = boost::json::parse(text, ec, {}, options);
    if (ec) return "not valid JSON: " + ec.message();
    if (!root.is_object()) return "not a JSON object";
    StoreFile::Values values;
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

// A name beside `file` that nothing holds yet: "<file><infix><epoch ms>".
fs::path freeNameBeside(const fs::path& file, const char* infix)
{
    const std::string base = file.string() + infix + std::to_string(systemClock()->wallMs());
    fs::path aside = base;
    std::error_code ec;
    for (int n = 1; fs::exists(fs::symlink_status(aside, ec)) && n < 1000; ++n) aside = base + "-" + std::to_string(n);
    return aside;
}

// An advisory lock on "<database>.lock" while the object lives. Whoever makes
// or moves a database aside holds it, so that two processes that both find
// it corrupt never move a fresh one. The lock file is never removed.
class FileLock {
public:
    FileLock(FileSystem& fileSystem, const fs::path& file) : fileSystem_(fileSystem)
    {
        const std::string path = file.string() + ".lock";
        fd_ = retryingEintr([&] {
            return fileSystem_.open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                                    S_IRUSR | S_IWUSR);
        });
        if (fd_ >= 0 && retryingEintr([&] { return fileSystem_.flock(fd_, LOCK_EX); }) != 0) {
            const int error = errno;
            fileSystem_.close(fd_);
            fd_ = -1;
            errno = error;
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0) fileSystem_.close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    FileSystem& fileSystem_;
    int fd_ = -1;
};

}  // namespace

StoreFile::StoreFile(fs::path database, std::shared_ptr<FileSystem> fileSystem)
    : database_(std::move(database)), fs_(std::move(fileSystem))
{
}

fs::path StoreFile::earlierFile() const
{
    const fs::path folder = database_.parent_path().empty() ? fs::path(".") : database_.parent_path();
    return folder / EARLIER_FILE_NAME;
}

StoreAnswer<StoreFile::Place> StoreFile::inspect() const
{
    struct stat info {};
    if (retryingEintr([&] { return fs_->lstat(database_.c_str(), &info); }) != 0) {
        // Not there, also when a file stands where its folder would be.
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return {unreadable(errnoText(errno)), {}};
    }
    if (!S_ISREG(info.st_mode)) return {unreadable(kindOf(info.st_mode)), {Place::Kind::Other}};
    return {{}, placeOf(info)};
}

StoreAnswer<StoreFile::Place> StoreFile::prepare(bool create) const
{
    const fs::path folder = database_.parent_path().empty() ? fs::path(".") : database_.parent_path();
    auto found = inspect();
    if (!found.ok()) return found;
    // The file is made here, not by SQLite: so it gets mode 0600 (SQLite
    // gives its -wal and -shm files the database's mode), and nothing that is
    // not a regular file is ever opened.
    std::optional<FileLock> creating;
    if (found.value.kind == Place::Kind::Missing) {
        if (!create) return found;
        if (const std::string problem = makeFolder(*fs_, folder); !problem.empty()) return {unreadable(problem), {}};
        creating.emplace(*fs_, database_);
        if (!creating->held()) {
            return {unreadable("its lock file " + database_.string() + ".lock: " + errnoText(errno)), {}};
        }
        found = inspect();
        if (!found.ok()) return found;
        if (found.value.kind == Place::Kind::Missing) {
            for (const char* suffix : {"-wal", "-shm"}) fs_->unlink((database_.string() + suffix).c_str());
        }
    }
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    const auto openAs = [&](int access) {
        return retryingEintr([&] { return fs_->open(database_.c_str(), flags | access, S_IRUSR | S_IWUSR); });
    };
    int fd = openAs(O_RDWR);
    // Kept from being written: read only, and its mode is the owner's choice.
    bool writable = true;
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        const int error = errno;
        fd = openAs(O_RDONLY);
        writable = fd < 0;
        if (fd < 0) errno = error;
    }
    if (fd < 0) {
        if (errno == ENOENT && !create) return {};
        return {unreadable(errno == ELOOP ? "a symbolic link" : errnoText(errno)), {}};
    }
    struct stat info {};
    const int statResult = fs_->fstat(fd, &info);
    const int statError = errno;
    bool modeSet = true;
    if (writable && statResult == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) != (S_IRUSR | S_IWUSR)) {
        modeSet = fs_->fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    }
    const int modeError = errno;
    fs_->close(fd);
    if (statResult != 0) return {unreadable(errnoText(statError)), {}};
    if (!S_ISREG(info.st_mode)) return {unreadable(kindOf(info.st_mode)), {Place::Kind::Other}};
    if (!modeSet) return {unreadable("set mode 0600: " + errnoText(modeError)), {}};
    return {{}, placeOf(info, writable)};
}

bool StoreFile::emptyBesideItsLog(const Place& place) const
{
    if (place.kind != Place::Kind::Regular || place.size != 0) return false;
    struct stat info {};
    const std::string wal = database_.string() + "-wal";
    return fs_->lstat(wal.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || info.st_size > WAL_HEADER_BYTES);
}

StoreFile::Earlier StoreFile::readEarlier() const
{
    Earlier earlier;
    const fs::path path = earlierFile();
    const auto answer = [&](Earlier::State state, std::string problem) {
        earlier.state = state;
        earlier.problem = std::move(problem);
        return earlier;
    };
    // An error that may pass (no file descriptor left, an I/O error, ...):
    // a later start reads it.
    const auto notNow = [&](int error) { return answer(Earlier::State::Unreadable, errnoText(error)); };
    // What no later start would read either.
    const auto never = [&](std::string problem) { return answer(Earlier::State::Unusable, std::move(problem)); };
    const std::string tooLarge = "larger than any such file";
    struct stat info {};
    if (retryingEintr([&] { return fs_->lstat(path.c_str(), &info); }) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? earlier : notNow(errno);
    }
    if (!S_ISREG(info.st_mode)) return never(kindOf(info.st_mode));
    if (static_cast<std::size_t>(info.st_size) > MAX_EARLIER_BYTES) return never(tooLarge);
    const int fd =
        retryingEintr([&] { return fs_->open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW); });
    if (fd < 0) {
        if (errno == ENOENT) return earlier;
        if (errno == ELOOP) return never("a symbolic link");
        // A file this user may not read stays so however long a start waits.
        if (errno == EACCES || errno == EPERM) return never(errnoText(errno));
        return notNow(errno);
    }
    struct Closer {
        FileSystem& fileSystem;
        int fd;
        ~Closer() { fileSystem.close(fd); }
    } closer{*fs_, fd};
    if (fs_->fstat(fd, &info) != 0) return notNow(errno);
    if (!S_ISREG(info.st_mode)) return never(kindOf(info.st_mode));
    std::string text;
    char buffer[64 * 1024];
    while (true) {
        const ssize_t n = retryingEintr([&] { return fs_->read(fd, buffer, sizeof buffer); });
        if (n < 0) return notNow(errno);
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > MAX_EARLIER_BYTES) return never(tooLarge);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    earlier.problem = parseJsonObject(text, earlier.values);
    earlier.state = earlier.problem.empty() ? Earlier::State::Read : Earlier::State::Unusable;
    return earlier;
}

void StoreFile::moveEarlierAside(bool imported, const std::string& problem) const
{
    const fs::path path = earlierFile();
    const fs::path aside = freeNameBeside(path, imported ? ".imported-" : ".unreadable-");
    const std::string what =
        imported
            ? "Vardenix: took the earlier key-value store file " + path.string() + " into " + database_.string()
            : "Vardenix: the earlier key-value store file " + path.string() + " could not be read (" + problem + ")";
    if (fs_->rename(path.c_str(), aside.c_str()) == 0) {
        Console::line(what + "; moved it aside to " + aside.string());
    } else {
        Console::line(what + " nor moved aside (" + errnoText(errno) + ")");
    }
}

void StoreFile::moveDatabaseAside(const std::string& problem, const Place* opened) const
{
    const FileLock lock(*fs_, database_);
    struct stat info {};
    const bool there = fs_->lstat(database_.c_str(), &info) == 0;
    if (!lock.held() || !there || (opened && (info.st_dev != opened->device || info.st_ino != opened->inode))) {
        return;
    }
    const fs::path aside = freeNameBeside(database_, ".unreadable-");
    const std::string what =
        "Vardenix: the key-value store file " + database_.string() + " could not be read (" + problem + ")";
    if (fs_->rename(database_.c_str(), aside.c_str()) != 0) {
        Console::line(what + " nor moved aside (" + errnoText(errno) + "); working from memory");
        return;
    }
    // Its log and index belong to it; a new database must not find them.
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string from = database_.string() + suffix;
        const std::string to = aside.string() + suffix;
        if (fs_->rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) fs_->unlink(from.c_str());
    }
    Console::line(what + "; moved it aside to " + aside.string() + " and started anew");
}

}  // namespace vardenix::platform
