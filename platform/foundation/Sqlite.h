#pragma once

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace vardenix::platform {

// The SQLite calls of the key-value store that answer a result code, one
// virtual per call. This class itself makes the real calls; a test derives
// from it and overrides one to answer the code it wants to see handled
// (SQLITE_BUSY, SQLITE_IOERR, SQLITE_FULL, SQLITE_CORRUPT, ...) with or
// without making the real call, or to count what the store does. The
// statement's text (sqlite3_sql) tells which step is under way: the store
// runs its write transactions as "BEGIN IMMEDIATE" ... "COMMIT".
//
// Each answers exactly what the SQLite function of the same name answers.
// Safe to call from any thread for distinct connections; the store never
// uses one connection from two threads at once.
class Sqlite {
public:
    virtual ~Sqlite() = default;

    // sqlite3_open_v2 with the default VFS. On a failure `*database` may
    // still hold a handle, which the caller closes.
    virtual int open(const char* path, sqlite3** database, int flags);
    // sqlite3_prepare_v2 of the whole of `sql`.
    virtual int prepare(sqlite3* database, const char* sql, sqlite3_stmt** statement);
    // sqlite3_step.
    virtual int step(sqlite3_stmt* statement);
};

// The real calls. One shared instance.
std::shared_ptr<Sqlite> realSqlite();

}  // namespace vardenix::platform
