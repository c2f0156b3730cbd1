/*
 * Stateless forwarding to the SQLite C API, so one shared instance can serve every connection.
 */
#include "platform/foundation/Sqlite.h"

#include <sqlite3.h>

namespace vardenix::platform {

int Sqlite::open(const char* path, sqlite3** database, int flags)
{
    return sqlite3_open_v2(path, database, flags, nullptr);
}

int Sqlite::prepare(sqlite3* database, const char* sql, sqlite3_stmt** statement)
{
    // The -1 makes SQLite read up to the terminating NUL, so `sql` must have one.
    return sqlite3_prepare_v2(database, sql, -1, statement, nullptr);
}

int Sqlite::step(sqlite3_stmt* statement)
{
    return sqlite3_step(statement);
}

std::shared_ptr<Sqlite> realSqlite()
{
    // Built on the first call; C++ guards this initialisation against concurrent callers.
    static const auto sqlite = std::make_shared<Sqlite>();
    return sqlite;
}

}  // namespace vardenix::platform
