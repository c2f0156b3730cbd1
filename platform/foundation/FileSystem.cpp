/*
 * Hands file operations straight to the C library and returns its result with errno untouched; the
 * object holds no state, so one instance can serve all stores constructed without a file system of
 * their own.
 */
#include "platform/foundation/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vardenix::platform {

int FileSystem::open(const char* path, int flags, mode_t mode)
{
    // The leading `::` picks the C function; a bare `open` would find this member and recurse
    // without end.
    return ::open(path, flags, mode);
}

ssize_t FileSystem::read(int fd, void* buffer, std::size_t count)
{
    return ::read(fd, buffer, count);
}

ssize_t FileSystem::write(int fd, const void* buffer, std::size_t count)
{
    return ::write(fd, buffer, count);
}

int FileSystem::close(int fd)
{
    return ::close(fd);
}

int FileSystem::lstat(const char* path, struct stat* info)
{
    return ::lstat(path, info);
}

int FileSystem::fstat(int fd, struct stat* info)
{
    return ::fstat(fd, info);
}

int FileSystem::fsync(int fd)
{
    return ::fsync(fd);
}

int FileSystem::fchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int FileSystem::mkostemp(char* pathTemplate, int flags)
{
    return ::mkostemp(pathTemplate, flags);
}

int FileSystem::rename(const char* from, const char* to)
{
    // POSIX replaces an existing `to` atomically, but fails with EXDEV across file systems.
    return std::rename(from, to);
}

int FileSystem::unlink(const char* path)
{
    return ::unlink(path);
}

int FileSystem::mkdir(const char* path, mode_t mode)
{
    return ::mkdir(path, mode);
}

int FileSystem::flock(int fd, int operation)
{
    return ::flock(fd, operation);
}

std::shared_ptr<FileSystem> realFileSystem()
{
    // Built on the first call, once even when threads race.
    static const auto fileSystem = std::make_shared<FileSystem>();
    return fileSystem;
}

}  // namespace vardenix::platform
