#pragma once

#include <sqlite3.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/foundation/Sqlite.h"

namespace vardenix::testing {

// The tests' one SQLite seam: the real SQLite, counting what the key-value
// store does and failing what a test asks to fail.
//
// Every call (open, prepare, step) is one step, named by what it runs: "open"
// or the statement's text. Counts: the steps, the statements run (by their
// text), the durable writes (each is one committed write transaction) and the
// statements that change parts.
//
// Faults:
// - `failAt(n, code)`: the n-th step from now that `which` accepts answers
//   `code` without being made, as SQLite would on an I/O error, a full disk
//   or a busy database; every other step is real. `failed` names the step
//   that failed. `failAlways(code)`: every step `which` accepts, until
//   `heal()`.
// - `refusing`: every COMMIT answers SQLITE_IOERR and is not made, as a full
//   disk or a process killed just before would; the store rolls back.
// - `readOnlyOpens`: that many opens are made read-only, as SQLite makes
//   them when its read-write open fails (no file descriptor left, an I/O
//   error) while the file can be written.
class CountingSqlite final : public platform::Sqlite {
public:
    using Which = std::function<bool(std::string_view step)>;

    int open(const char* path, sqlite3** database, int flags) override
    {
        if (const int rc = fault("open"); rc != SQLITE_OK) return rc;
        ++opens;
        if (readOnlyOpens > 0) {
            --readOnlyOpens;
            flags = (flags & ~SQLITE_OPEN_READWRITE) | SQLITE_OPEN_READONLY;
        }
        return Sqlite::open(path, database, flags);
    }

    int prepare(sqlite3* database, const char* sql, sqlite3_stmt** statement) override
    {
        if (const int rc = fault(sql); rc != SQLITE_OK) return rc;
        return Sqlite::prepare(database, sql, statement);
    }

    int step(sqlite3_stmt* statement) override
    {
        const std::string_view sql = sqlite3_sql(statement);
        if (const int rc = fault(sql); rc != SQLITE_OK) return rc;
        const bool commit = sql == "COMMIT";
        if (commit && refusing) return SQLITE_IOERR;
        ++ran[std::string(sql)];
        const int rc = Sqlite::step(statement);
        if (commit && rc == SQLITE_DONE) ++commits;
        if (sql.rfind("INSERT INTO parts", 0) == 0 || sql.rfind("DELETE FROM parts", 0) == 0) ++partWrites;
        return rc;
    }

    // Fails the n-th step from now that `which` accepts (every step when
    // null), and the `times` - 1 accepted steps after it (-1: all).
    void failAt(int n, int code, Which which = nullptr, int times = 1)
    {
        failIn_ = n;
        failLeft_ = times;
        failCode_ = code;
        which_ = std::move(which);
        failed.clear();
    }
    void failAlways(int code, Which which = nullptr) { failAt(1, code, std::move(which), -1); }
    void heal() { failLeft_ = 0; }
    // Accepts the steps whose text starts with `prefix`.
    static Which startingWith(std::string prefix)
    {
        return [prefix = std::move(prefix)](std::string_view step) { return step.rfind(prefix, 0) == 0; };
    }
    bool fired() const { return !failed.empty(); }

    int steps = 0;
    std::map<std::string, int, std::less<>> ran;
    int commits = 0;
    int partWrites = 0;
    bool refusing = false;
    int readOnlyOpens = 0;
    int opens = 0;
    std::string failed;

private:
    int fault(std::string_view step)
    {
        ++steps;
        if (failLeft_ == 0 || (which_ && !which_(step)) || --failIn_ > 0) return SQLITE_OK;
        if (failLeft_ > 0) --failLeft_;
        failed = step;
        return failCode_;
    }

    int failIn_ = 0;
    int failLeft_ = 0;
    int failCode_ = SQLITE_OK;
    Which which_;
};

}  // namespace vardenix::testing
