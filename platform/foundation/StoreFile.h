#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StoreResult.h"

namespace vardenix::platform {

// The files of the key-value store, apart from what is in them: what is at
// the database's place, making the database file, the file of an earlier
// version, and moving what does not read aside. Nothing here reads or writes
// rows; KeyValueStore does, over a connection to the file this prepares.
// Every move aside keeps the file (never deletes it) and prints one line.
class StoreFile {
public:
    using Values = std::map<std::string, std::string>;

    // What is at the database's place.
    struct Place {
        enum class Kind { Missing, Regular, Other };
        Kind kind = Kind::Missing;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        // Whether the system lets it be written.
        bool writable = true;
    };

    // The file an earlier version kept the store in, as read now: its
    // values, or why it can never be taken up (Unusable: no such object, not
    // a regular file, larger than any such file, not this user's to read),
    // or why it cannot be read
    // now (Unreadable: a cause that may pass).
    struct Earlier {
        enum class State { Missing, Read, Unusable, Unreadable };
        State state = State::Missing;
        Values values;
        std::string problem;
    };

    StoreFile(std::filesystem::path database, std::shared_ptr<FileSystem> fileSystem);

    const std::filesystem::path& database() const { return database_; }
    std::filesystem::path earlierFile() const;

    // What is there now (symbolic links are not followed). Unreadable when
    // it cannot be told, or when it is no regular file.
    StoreAnswer<Place> inspect() const;
    // The database file, opened once to give it mode 0600 and to learn which
    // file it is; made (empty, mode 0600, with its folder) when missing and
    // `create`. A file the system keeps from being written is answered as
    // such (not `writable`), its mode left as it is. A log or
    // index found without its database belongs to one that is gone and is
    // removed first, under the lock, so that SQLite never takes it into the
    // new database. Missing when there is none and not `create`.
    StoreAnswer<Place> prepare(bool create) const;
    // Whether the database is empty while its log holds pages: the pages are
    // the data, and a new database made in that empty file would overwrite
    // the log.
    bool emptyBesideItsLog(const Place& place) const;

    Earlier readEarlier() const;
    // Moves the earlier file aside as taken up ("imported") or as one that
    // can never be ("unreadable", with `problem`), with one line.
    void moveEarlierAside(bool imported, const std::string& problem) const;

    // Moves the database with its -wal and -shm files aside, when it is
    // still the file `opened` names (another process may have moved it and
    // started anew already), under the lock. One line.
    void moveDatabaseAside(const std::string& problem, const Place* opened) const;

private:
    const std::filesystem::path database_;
    const std::shared_ptr<FileSystem> fs_;
};

}  // namespace vardenix::platform
