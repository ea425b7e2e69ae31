#pragma once

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qirvo::test {

// Runs a program (looked up on PATH) and returns its exit status, -1 when it
// could not be started or did not exit normally.
inline int runProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A network namespace of the test's own ("qirvo-<tag>-<pid>") with its
// loopback up, removed when the test lets go of it. Traffic a test sends in
// it never leaves the machine. Where namespaces cannot be made (no root, no
// "ip"), available() is false and reason() says why.
class NetworkNamespace {
public:
    explicit NetworkNamespace(const std::string& tag)
        : name_("qirvo-" + tag + "-" + std::to_string(getpid())) {
        if (geteuid() != 0) {
            reason_ = "network namespaces need root";
            return;
        }
        if (runProgram({"ip", "netns", "add", name_}) != 0) {
            reason_ = "'ip netns add' failed (no iproute2 or no namespace support)";
            return;
        }
        created_ = true;
        if (!ip({"link", "set", "lo", "up"})) reason_ = "cannot bring up loopback in " + name_;
    }
    ~NetworkNamespace() {
        if (created_) runProgram({"ip", "netns", "del", name_});
    }
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool available() const { return created_ && reason_.empty(); }
    const std::string& reason() const { return reason_; }
    const std::string& name() const { return name_; }

    // "ip -n <name> <args...>"; true when it succeeded.
    bool ip(std::vector<std::string> args) const {
        args.insert(args.begin(), {"ip", "-n", name_});
        return runProgram(args) == 0;
    }

    // Sets a sysctl of the namespace ("net.ipv4.x", "value").
    bool sysctl(const std::string& key, const std::string& value) const {
        return runProgram({"ip", "netns", "exec", name_, "sysctl", "-qw", key + "=" + value}) == 0;
    }

    // Moves the calling thread into the namespace: sockets it opens from
    // then on live there. Only for threads the test made for the purpose.
    bool enterOnThisThread() const {
        const int fd = open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        return entered;
    }

private:
    std::string name_;
    std::string reason_;
    bool created_ = false;
};

}  // namespace qirvo::test
