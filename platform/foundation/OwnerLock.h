#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace vardenix::platform {

// A lock that says "its owner lives": the owner holds it for as long as it
// runs, and the kernel drops it when the owner's process ends, however it
// ends (a kill included). Another process, or another object of this one,
// asks whether the owner of an id still holds it.
//
// Kept as one file per owner, `<folder>/<id>.lock`, with an advisory
// whole-file lock (flock(2), which binds open files, not processes, so two
// owners in one process are told apart too). A lock file appears under its
// name only once it is locked, so a free file always means an ended owner;
// a prober that finds one removes it, and so does every new owner for the
// files it finds in the folder. An id is a UUID (8-4-4-4-12 lowercase
// hexadecimal digits) or "sender-" followed by letters, digits, '-' and '_'
// (at most 64 in all), so that a stored id never names another path and a
// lock file is told by its name from files of other programs.
//
// Only what this class made is removed: lock files named by that scheme,
// regular and of this user's, in a folder of this user's that no other user
// may write into, reached without following a symlink at the folder's name.
// In any other folder no lock is taken and every probe answers Unknown.
//
// Any thread; an OwnerLock object belongs to one thread at a time.
class OwnerLock {
public:
    // What a probe found.
    enum class Holder {
        // The lock is held: its owner lives.
        Alive,
        // No lock or a free one: its owner has ended.
        Gone,
        // It could not be told (an id that is no lock name, an error other
        // than "no such file").
        Unknown,
    };

    // Takes the lock of `id` in `folder` (made, mode 0700, when its parent
    // exists). Null when it cannot be taken (the folder is not one of this
    // user's, see above); then nothing is left behind.
    static std::unique_ptr<OwnerLock> hold(const std::filesystem::path& folder, const std::string& id);
    // Whether the owner of `id` holds its lock in `folder`. Never blocks.
    static Holder probe(const std::filesystem::path& folder, const std::string& id);
    // Whether `id` may name a lock.
    static bool validId(const std::string& id);

    // Releases the lock and removes its file.
    ~OwnerLock();
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

    // Drops the lock as the end of the process would (the file stays):
    // what a killed owner leaves. For tests.
    void abandon();

private:
    OwnerLock(int folder, std::string name, int fd);

    // The lock folder, open, so that the file removed at the end is the one
    // made, whatever the folder's name points at by then.
    int folder_;
    std::string name_;
    int fd_;
};

}  // namespace vardenix::platform
