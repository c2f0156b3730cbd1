#include "platform/foundation/OwnerLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vardenix::platform {

namespace {

constexpr const char* SUFFIX = ".lock";

std::filesystem::path lockFile(const std::filesystem::path& folder, const std::string& id)
{
    return folder / (id + SUFFIX);
}

int flockRetrying(int fd, int operation)
{
    int rc = 0;
    while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {}
    return rc;
}

}  // namespace

bool OwnerLock::validId(const std::string& id)
{
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

OwnerLock::OwnerLock(std::filesystem::path file, int fd) : file_(std::move(file)), fd_(fd) {}

std::unique_ptr<OwnerLock> OwnerLock::hold(const std::filesystem::path& folder, const std::string& id)
{
    if (!validId(id)) return nullptr;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
    // Locked under a name of its own first, then put into place: a prober
    // never sees the lock file free while its owner lives.
    const std::filesystem::path file = lockFile(folder, id);
    const std::filesystem::path fresh = folder / (id + ".new");
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    // Linked, not renamed: a name already there (an owner of the same id)
    // is never taken over.
    const bool placed = flockRetrying(fd, LOCK_EX | LOCK_NB) == 0 && ::link(fresh.c_str(), file.c_str()) == 0;
    ::unlink(fresh.c_str());
    if (!placed) {
        ::close(fd);
        return nullptr;
    }
    // The files of owners that ended without a claim that another process
    // would probe go now, so that the folder holds about one per living owner.
    try {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::filesystem::path& other = entry.path();
            if (other.extension() == SUFFIX && other != file) static_cast<void>(probe(folder, other.stem().string()));
        }
    } catch (const std::filesystem::filesystem_error&) {
        // Left for the next owner; the lock is held all the same.
    }
    return std::unique_ptr<OwnerLock>(new OwnerLock(file, fd));
}

OwnerLock::Holder OwnerLock::probe(const std::filesystem::path& folder, const std::string& id)
{
    if (!validId(id)) return Holder::Unknown;
    const std::filesystem::path file = lockFile(folder, id);
    // Non-blocking: the name could be a FIFO put there by someone else.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? Holder::Gone : Holder::Unknown;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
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
    ::unlink(file.c_str());
    ::close(fd);
    return Holder::Gone;
}

OwnerLock::~OwnerLock()
{
    if (fd_ < 0) return;
    ::unlink(file_.c_str());
    ::close(fd_);
}

void OwnerLock::abandon()
{
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace vardenix::platform
