#include "platform/foundation/OwnerLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace vardenix::platform {

namespace {

constexpr std::string_view SUFFIX = ".lock";
constexpr std::string_view PREFIX = "sender-";

std::string lockName(const std::string& id)
{
    return id + std::string(SUFFIX);
}

int flockRetrying(int fd, int operation)
{
    int rc = 0;
    while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {}
    return rc;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// 8-4-4-4-12 lowercase hexadecimal digits.
bool isUuid(std::string_view id)
{
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !isHex(id[i])) return false;
    }
    return true;
}

// The lock folder, opened without following a symlink at its own name: -1
// (errno set) unless it is a folder of this user's that no other user may
// write into. Only there are the lock files the ones this class made.
int openOwnFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// probe, in the folder open as `folder`.
OwnerLock::Holder probeIn(int folder, const std::string& id)
{
    using Holder = OwnerLock::Holder;
    const std::string name = lockName(id);
    // Non-blocking: the name could be a FIFO put there by someone else.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? Holder::Gone : Holder::Unknown;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(fd);
        return Holder::Unknown;
    }
    if (flockRetrying(fd, LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Holder::Alive : Holder::Unknown;
    }
    // Free: its owner ended without removing it. Removed while still held
    // here, so that no other prober takes a half-removed file for anything.
    ::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
    return Holder::Gone;
}

// The ids of the lock files in the folder open as `folder` whose names
// follow this class's scheme; other files are not this class's to judge.
std::vector<std::string> lockIdsIn(int folder)
{
    std::vector<std::string> ids;
    const int listing = ::dup(folder);
    if (listing < 0) return ids;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return ids;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= SUFFIX.size() || name.substr(name.size() - SUFFIX.size()) != SUFFIX) continue;
        std::string id(name.substr(0, name.size() - SUFFIX.size()));
        if (OwnerLock::validId(id)) ids.push_back(std::move(id));
    }
    ::closedir(dir);
    return ids;
}

}  // namespace

bool OwnerLock::validId(const std::string& id)
{
    if (isUuid(id)) return true;
    if (id.size() <= PREFIX.size() || id.size() > 64 || std::string_view(id).substr(0, PREFIX.size()) != PREFIX) {
        return false;
    }
    for (const char c : id) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

OwnerLock::OwnerLock(int folder, std::string name, int fd) : folder_(folder), name_(std::move(name)), fd_(fd) {}

std::unique_ptr<OwnerLock> OwnerLock::hold(const std::filesystem::path& folder, const std::string& id)
{
    if (!validId(id)) return nullptr;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
    const int dir = openOwnFolder(folder);
    if (dir < 0) return nullptr;
    // Locked under a name of its own first, then put into place: a prober
    // never sees the lock file free while its owner lives.
    const std::string name = lockName(id);
    const std::string fresh = id + ".new";
    const int fd = ::openat(dir, fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        ::close(dir);
        return nullptr;
    }
    // Linked, not renamed: a name already there (an owner of the same id)
    // is never taken over.
    const bool placed =
        flockRetrying(fd, LOCK_EX | LOCK_NB) == 0 && ::linkat(dir, fresh.c_str(), dir, name.c_str(), 0) == 0;
    ::unlinkat(dir, fresh.c_str(), 0);
    if (!placed) {
        ::close(fd);
        ::close(dir);
        return nullptr;
    }
    // The files of owners that ended without a claim that another process
    // would probe go now, so that the folder holds about one per living owner.
    for (const std::string& other : lockIdsIn(dir)) {
        if (other != id) static_cast<void>(probeIn(dir, other));
    }
    return std::unique_ptr<OwnerLock>(new OwnerLock(dir, name, fd));
}

OwnerLock::Holder OwnerLock::probe(const std::filesystem::path& folder, const std::string& id)
{
    if (!validId(id)) return Holder::Unknown;
    const int dir = openOwnFolder(folder);
    // No folder holds no lock.
    if (dir < 0) return errno == ENOENT ? Holder::Gone : Holder::Unknown;
    const Holder holder = probeIn(dir, id);
    ::close(dir);
    return holder;
}

OwnerLock::~OwnerLock()
{
    if (fd_ >= 0) {
        ::unlinkat(folder_, name_.c_str(), 0);
        ::close(fd_);
    }
    if (folder_ >= 0) ::close(folder_);
}

void OwnerLock::abandon()
{
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace vardenix::platform
