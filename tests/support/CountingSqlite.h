#pragma once

#include <sqlite3.h>

#include <string_view>

#include "platform/foundation/Sqlite.h"

namespace vardenix::testing {

// The real SQLite, except that it counts the key-value store's durable
// writes (each is one committed write transaction) and can refuse them, as a
// full disk or a process killed just before would: a refused COMMIT is not
// made, and the store rolls the transaction back.
class CountingSqlite final : public platform::Sqlite {
public:
    int step(sqlite3_stmt* statement) override
    {
        const bool commit = std::string_view(sqlite3_sql(statement)) == "COMMIT";
        if (commit && refusing) return SQLITE_IOERR;
        const int rc = Sqlite::step(statement);
        if (commit && rc == SQLITE_DONE) ++commits;
        return rc;
    }

    int commits = 0;
    bool refusing = false;
};

}  // namespace vardenix::testing
