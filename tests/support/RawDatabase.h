#pragma once

#include <sqlite3.h>

#include <filesystem>

namespace vardenix::testing {

// Runs `sql` on the SQLite database `file` (made when missing) through
// SQLite alone, as another program or an earlier version would have written
// it. True when every statement ran.
inline bool writeRawDatabase(const std::filesystem::path& file, const char* sql)
{
    sqlite3* db = nullptr;
    bool ran = sqlite3_open(file.c_str(), &db) == SQLITE_OK;
    ran = ran && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ran;
}

}  // namespace vardenix::testing
