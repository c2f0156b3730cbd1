#pragma once

// The store writer (see StoreWriter.h) as a child process of a test, and
// what its log says.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/faults/StoreWriter.h"

extern char** environ;

namespace vardenix::faults {

// What the child's log says about one round.
struct Progress {
    bool ready = false;
    bool finished = false;
    std::optional<std::int64_t> lastStarted;
    std::optional<std::int64_t> lastDone;
    // The controller id it decided under, once it finished.
    std::optional<std::string> controllerId;
};

inline Progress readLog(const std::filesystem::path& file)
{
    Progress progress;
    std::ifstream in(file);
    std::string word;
    std::int64_t k = 0;
    while (in >> word) {
        if (word == "ready") {
            progress.ready = true;
        } else if (word == "finished") {
            progress.finished = true;
        } else if (word == "start" && in >> k) {
            progress.lastStarted = k;
        } else if (word == "done" && in >> k) {
            progress.lastDone = k;
        } else if (word == "controller" && in >> word) {
            progress.controllerId = word;
        }
    }
    return progress;
}

// The child: this test program run as the store writer.
class Writer {
public:
    // `more`: the backend, the number of decisions and the go file (see
    // StoreWriter.h).
    Writer(const std::filesystem::path& store, const char* settingsId, std::int64_t first,
           const std::filesystem::path& log, const std::vector<std::string>& more = {})
    {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<std::string> args = {self,       STORE_WRITER_FLAG,     store.string(),
                                         settingsId, std::to_string(first), log.string()};
        args.insert(args.end(), more.begin(), more.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // exec, not a bare fork: the test process already runs threads.
        const int failed = ::posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv.data(), environ);
        if (failed != 0) pid_ = -1;
    }

    ~Writer() { kill(); }

    bool running() const { return pid_ > 0; }

    // Kills it and answers how it ended (the wait status).
    int kill()
    {
        if (pid_ <= 0) return status_;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
        return status_;
    }

    // Whether it ended on its own (a failure: it only stops when killed).
    bool ended()
    {
        if (pid_ <= 0) return true;
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

}  // namespace vardenix::faults
