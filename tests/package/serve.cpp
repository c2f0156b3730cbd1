// Serves the sample backend on a loopback port until SIGTERM or SIGINT:
// prints its base URL as the first line of standard output, then waits.
// The packaged host runs against it (see run-host).

#include <csignal>
#include <iostream>

#include "tests/support/SampleBackend.h"

int main()
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Blocked before the server's threads start, so that they inherit it and
    // only sigwait below receives the signal.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    vardenix::testing::SampleBackend backend;
    std::cout << backend.baseUrl() << std::endl;
    int received = 0;
    sigwait(&stop, &received);
    return 0;
}
