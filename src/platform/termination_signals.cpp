/*
 * Routes termination signals into a self-pipe: the handler only writes one byte, and the event
 * loop reads it from the returned end.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace qirvo::platform {

namespace {

int g_writeEnd = -1;
volatile sig_atomic_t g_arrived = 0;

// A repeat signal restores the default action and raises the signal again, which ends the process
// once the handler returns.
void onTerminationSignal(int signalNumber) {
    if (g_arrived) {
        signal(signalNumber, SIG_DFL);
        raise(signalNumber);
        return;
    }
    g_arrived = 1;
    // errno is saved because write may change it under the code the signal interrupted.
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] ssize_t ignored = write(g_writeEnd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

int installTerminationSignals() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    g_writeEnd = fds[1];
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaction(signalNumber, &action, nullptr);
    return fds[0];
}

}  // namespace qirvo::platform
