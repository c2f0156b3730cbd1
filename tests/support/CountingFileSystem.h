#pragma once

#include <cerrno>

#include "platform/foundation/FileSystem.h"

namespace vardenix::testing {

// The real file system, except that it counts the key-value store's durable
// writes (each ends in one rename over the store's file) and can refuse
// them, as a full disk or a process killed just before would.
class CountingFileSystem final : public platform::FileSystem {
public:
    int rename(const char* from, const char* to) override
    {
        ++renames;
        if (refusing) {
            errno = EIO;
            return -1;
        }
        return FileSystem::rename(from, to);
    }

    int renames = 0;
    bool refusing = false;
};

}  // namespace vardenix::testing
