#pragma once

// What the fuzz targets share: a silent console, a scratch folder on a fast
// file system, a store that skips fsync, fixed "random" ids, and a small
// reader that takes values off the front of an input.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/foundation/Console.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/Sqlite.h"
#include "services/iabtcf/core/GVL.h"

namespace vardenix::fuzz {

// Fuzzing feeds the readers millions of bad values; their one-line reports
// would cost more than the reading.
inline void quietConsole()
{
    static const bool done = [] {
        platform::Console::setSink([](std::string_view) {});
        return true;
    }();
    (void)done;
}

// A folder of this process, removed at exit; in /dev/shm when there is one,
// so that store writes cost memory, not disk.
inline const std::filesystem::path& scratchFolder()
{
    static const std::filesystem::path folder = [] {
        std::error_code ignored;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "vardenix-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(scratchFolder(), error);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Durability is not what these targets look at, and fsync would bound them
// to a few hundred inputs a second: the store's database syncs nothing.
class NoSyncSqlite : public platform::Sqlite {
public:
    int prepare(sqlite3* database, const char* sql, sqlite3_stmt** statement) override
    {
        if (std::string_view(sql) == "PRAGMA synchronous=FULL") sql = "PRAGMA synchronous=OFF";
        return Sqlite::prepare(database, sql, statement);
    }
};

inline std::shared_ptr<platform::Sqlite> noSyncSqlite()
{
    static const auto sqlite = std::make_shared<NoSyncSqlite>();
    return sqlite;
}

// The same bytes every time, so that a replayed input behaves as it did.
class FixedRandom : public platform::Random {
public:
    std::string bytes(std::size_t count) override { return std::string(count, '\x5a'); }
};

// Values taken off the front of an input; once it is used up every value
// is zero or empty.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : text_(reinterpret_cast<const char*>(data), size) {}

    bool empty() const { return text_.empty(); }

    std::uint8_t byte()
    {
        if (text_.empty()) return 0;
        const auto value = static_cast<std::uint8_t>(text_.front());
        text_.remove_prefix(1);
        return value;
    }

    // Up to (and without) the next `separator`, or the rest.
    std::string_view until(char separator)
    {
        const std::size_t end = text_.find(separator);
        const std::string_view piece = text_.substr(0, end);
        text_.remove_prefix(end == std::string_view::npos ? text_.size() : end + 1);
        return piece;
    }

    std::string_view rest()
    {
        const std::string_view piece = text_;
        text_ = {};
        return piece;
    }

private:
    std::string_view text_;
};

// One context for the whole run, whose vendor list has no base address:
// nothing a target does can start a download.
inline const std::shared_ptr<platform::Context>& offlineContext()
{
    static const auto context = [] {
        auto made = std::make_shared<platform::Context>();
        services::iabtcf::core::GVL::setBaseUrl(*made, "");
        return made;
    }();
    return context;
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// A broken invariant: libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    __builtin_trap();
}

}  // namespace vardenix::fuzz
