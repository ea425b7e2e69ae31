// The first termination signal is handed to the event loop; a second ends
// the process at once.
#include "platform/termination_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs body in a child process and returns its wait status.
template <typename Body>
int inChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(TerminationSignals, FirstSignalIsReportedSecondEndsTheProcess) {
    const int status = inChild([] {
        const int fd = qirvo::platform::installTerminationSignals();
        if (fd < 0) return 2;
        raise(SIGTERM);
        char byte = 0;
        if (read(fd, &byte, 1) != 1 || byte != SIGTERM) return 3;
        raise(SIGHUP);  // any of them
        return 4;       // still alive: wrong
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

TEST(TerminationSignals, OneSignalDoesNotEndTheProcess) {
    const int status = inChild([] {
        const int fd = qirvo::platform::installTerminationSignals();
        raise(SIGINT);
        char byte = 0;
        return read(fd, &byte, 1) == 1 && byte == SIGINT ? 0 : 5;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
