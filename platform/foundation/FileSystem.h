#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace vardenix::platform {

// The file operations of the key-value store, one virtual per system call.
// This class itself makes the real POSIX calls; a test derives from it and
// overrides one operation to make it fail with the errno it wants to see
// handled, leaving the others real.
//
// Each answers exactly like the POSIX function of the same name: on failure
// -1 with errno set, nothing retried (EINTR reaches the caller). Safe to call
// from any thread.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual int open(const char* path, int flags, mode_t mode = 0);
    virtual ssize_t read(int fd, void* buffer, std::size_t count);
    virtual ssize_t write(int fd, const void* buffer, std::size_t count);
    virtual int close(int fd);
    virtual int lstat(const char* path, struct stat* info);
    virtual int fstat(int fd, struct stat* info);
    virtual int fsync(int fd);
    virtual int fchmod(int fd, mode_t mode);
    // `pathTemplate` ends in "XXXXXX", replaced in place; the file is made
    // with mode 0600.
    virtual int mkostemp(char* pathTemplate, int flags);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int mkdir(const char* path, mode_t mode);
    // The advisory whole-file lock of flock(2).
    virtual int flock(int fd, int operation);
};

// The real file system. One shared instance.
std::shared_ptr<FileSystem> realFileSystem();

}  // namespace vardenix::platform
