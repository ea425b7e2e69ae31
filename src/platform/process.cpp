#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

extern char** environ;

namespace qirvo::platform {

namespace {

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// fork and exec by hand, for what posix_spawn cannot do: the parent-death
// signal. Between fork and exec only system calls run, so a parent with
// threads is safe.
pid_t forkWithParentDeathSignal(const ProcessStart& request, char* const* argv) {
    const pid_t parent = getpid();
    // The child reports a failed exec through this pipe; a successful exec
    // closes it empty.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        const int saved = errno;
        close(report[0]);
        close(report[1]);
        errno = saved;
        return -1;
    }
    if (pid == 0) {
        close(report[0]);
        int failure = 0;
        if (prctl(PR_SET_PDEATHSIG, request.parentDeathSignal) != 0) failure = errno;
        // The parent may have ended before the signal was asked for.
        if (failure == 0 && getppid() != parent) _exit(127);
        const int targets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
        const int sources[3] = {request.standardInput, request.standardOutput,
                                request.standardError};
        for (int i = 0; i < 3 && failure == 0; ++i) {
            if (sources[i] < 0) continue;
            // A descriptor already in place only loses its close-on-exec.
            const int rc = sources[i] == targets[i] ? fcntl(targets[i], F_SETFD, 0)
                                                    : dup2(sources[i], targets[i]);
            if (rc < 0) failure = errno;
        }
        // Nothing else of ours reaches the program, as with posix_spawn; the
        // report pipe goes at the exec too.
        if (failure == 0 && close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = STDERR_FILENO + 1; fd < 4096; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        if (failure == 0 && request.newSession && setsid() < 0) failure = errno;
        if (failure == 0 && !request.workDir.empty() && chdir(request.workDir.c_str()) != 0)
            failure = errno;
        if (failure == 0) {
            execve(request.program.c_str(), argv, environ);
            failure = errno;
        }
        [[maybe_unused]] ssize_t ignored = write(report[1], &failure, sizeof failure);
        _exit(127);
    }
    close(report[1]);
    int failure = 0;
    ssize_t got;
    do {
        got = read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = failure;
        return -1;
    }
    return pid;
}

}  // namespace

std::unique_ptr<Process> Process::start(const ProcessStart& request) {
    if (request.program.empty() || request.arguments.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    std::vector<char*> argv;
    for (const auto& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (request.parentDeathSignal != 0) {
        const pid_t pid = forkWithParentDeathSignal(request, argv.data());
        if (pid < 0) return nullptr;
        return std::unique_ptr<Process>(new Process(pid));
    }
    SpawnActions actions;
    // dup2 onto 0, 1 and 2 clears close-on-exec on the copies; everything
    // above them is closed, so the child keeps exactly these three and
    // nothing else of ours, even a descriptor some library opened without
    // close-on-exec.
    const int targets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int sources[3] = {request.standardInput, request.standardOutput, request.standardError};
    for (int i = 0; i < 3; ++i) {
        if (sources[i] >= 0)
            posix_spawn_file_actions_adddup2(actions.get(), sources[i], targets[i]);
    }
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    if (!request.workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(actions.get(), request.workDir.c_str());
    }
    SpawnAttributes attributes;
    if (request.newSession) posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, request.program.c_str(), actions.get(), attributes.get(),
                               argv.data(), environ);
    if (rc != 0) {
        errno = rc;
        return nullptr;
    }
    return std::unique_ptr<Process>(new Process(pid));
}

Process::~Process() {
    // Collect an exit that has already happened; a running child is left
    // alone.
    if (!ended_) collect(false);
}

bool Process::collect(bool block) {
    if (ended_) return true;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) return false;
    ended_ = true;
    if (terminated_)
        code_ = terminateCode_;
    else if (WIFEXITED(status))
        code_ = static_cast<uint32_t>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        code_ = 128u + static_cast<uint32_t>(WTERMSIG(status));
    return true;
}

bool Process::exitCode(uint32_t& code) {
    if (!ended_) {
        collect(false);
        if (!ended_) {
            // Still ours and not yet collected: running.
            if (kill(pid_, 0) != 0 && errno != EPERM) return false;
            code = kStillActive;
            return true;
        }
    }
    code = code_;
    return true;
}

bool Process::terminate(uint32_t code) {
    if (ended_ || collect(false)) return false;
    if (kill(pid_, SIGKILL) != 0) return false;
    terminated_ = true;
    terminateCode_ = code;
    // A killed child goes in moments; wait for it a bounded time so a
    // process stuck in the kernel cannot freeze the caller.
    waitForExit(std::chrono::seconds(2));
    return true;
}

bool Process::waitForExit(std::chrono::milliseconds bound) {
    if (collect(false)) return true;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The descriptor turns readable when the child ends. Where the kernel
    // has none to give, short sleeps stand in for it.
    UniqueFd exitWatch(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return collect(false);
        if (exitWatch.valid()) {
            pollfd entry{exitWatch.get(), POLLIN, 0};
            poll(&entry, 1, static_cast<int>(left.count()));
        } else {
            const timespec pause{0, 5 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        if (collect(false)) return true;
    }
}

}  // namespace qirvo::platform
