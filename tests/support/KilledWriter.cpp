/*
 * Forks a child that repeats a write and sends one byte through a pipe after write number
 * minimumWrites; the parent then sleeps a random time, kills the child and checks how it ended.
 * The answer is empty only if SIGKILL ended the child, so a writer that failed or ran out its 30 s
 * is reported instead.
 */
#include "tests/support/KilledWriter.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vardenix::testing {

std::string killMidWrites(std::mt19937& random, long minimumWrites, int jitterMicros,
                          const std::function<Write()>& makeWrite)
{
    int ready[2];
    if (::pipe(ready) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(ready[0]);
        int status = 0;
        {
            const Write write = makeWrite();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (long n = 1; std::chrono::steady_clock::now() < deadline; ++n) {
                if (!write(n)) {
                    status = 2;
                    break;
                }
                const char byte = 'x';
                if (n == minimumWrites && ::write(ready[1], &byte, 1) != 1) {
                    status = 3;
                    break;
                }
            }
        }
        ::_exit(status);
    }
    ::close(ready[1]);
    pollfd waitReady{ready[0], POLLIN, 0};
    char byte = 0;
    // The parent has closed its own write end, so a child that exits early leaves none open: poll
    // wakes on the hang-up, read returns 0 and gotReady is false well before the 60 s are over.
    const bool gotReady = ::poll(&waitReady, 1, 60000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (gotReady) {
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, jitterMicros)(random)));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return "the writer was not waited for";
    if (!gotReady) return "the writes did not get going (status " + std::to_string(status) + ")";
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
        return "the writer ended by itself, status " + std::to_string(status);
    }
    return "";
}

}  // namespace vardenix::testing
