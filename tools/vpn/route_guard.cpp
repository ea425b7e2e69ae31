#include "route_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "ambient_capability.h"
#include "netlink_exchange.h"

namespace qirvo::vpn {

namespace {

constexpr int kAnswerBoundMs = 1000;

// Sends each removal; true when each is done or had nothing to remove.
// Allocates nothing: the guard runs it.
bool removeAll(const unsigned char* rule, std::size_t ruleBytes, const unsigned char* route,
               std::size_t routeBytes) {
    const EffectiveNetAdmin netAdmin;
    const int fd = openRouteNetlink();
    if (fd < 0) return false;
    bool removed = true;
    const struct {
        const unsigned char* message;
        std::size_t bytes;
    } removals[] = {{rule, ruleBytes}, {route, routeBytes}};
    for (const auto& removal : removals) {
        const int error =
            exchangeAcknowledged(fd, removal.message, removal.bytes, kAnswerBoundMs).error;
        // Gone already: with its device (the route), or removed before.
        if (error != 0 && error != ENOENT && error != ESRCH && error != ENODEV) removed = false;
    }
    close(fd);
    return removed;
}

[[noreturn]] void guard(int readEnd, const unsigned char* rule, std::size_t ruleBytes,
                        const unsigned char* route, std::size_t routeBytes) {
    prctl(PR_SET_NAME, "vpn-route-guard", 0, 0, 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGUSR1, SIGUSR2}) {
        sigaction(signal, &ignore, nullptr);
    }
    // Nothing of the parent's stays open here: its tunnel, its sockets and
    // the client's pipes end when the parent does.
    if (readEnd > 0) syscall(SYS_close_range, 0u, static_cast<unsigned>(readEnd - 1), 0u);
    syscall(SYS_close_range, static_cast<unsigned>(readEnd + 1), UINT_MAX, 0u);

    // The parent never writes: the end of the pipe is the one thing read.
    for (;;) {
        char byte;
        const ssize_t got = read(readEnd, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    _exit(removeAll(rule, ruleBytes, route, routeBytes) ? 0 : 1);
}

}  // namespace

std::unique_ptr<RouteGuard> RouteGuard::start(const GameRouteNumbers& numbers,
                                              std::string& failure) {
    std::unique_ptr<RouteGuard> made(new RouteGuard);
    made->removeRuleBytes_ =
        writeGameRule(made->removeRule_, sizeof made->removeRule_, false, gameRuleOf(numbers), 1);
    made->removeRouteBytes_ =
        writeGameRoute(made->removeRoute_, sizeof made->removeRoute_, false, numbers, in_addr{}, 2);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        failure = std::string("cannot make the route guard's pipe: ") + strerror(errno);
        return nullptr;
    }
    platform::UniqueFd readEnd(ends[0]);
    made->writeEnd_.reset(ends[1]);
    const pid_t pid = fork();
    if (pid < 0) {
        failure = std::string("cannot start the route guard: ") + strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        guard(readEnd.get(), made->removeRule_, made->removeRuleBytes_, made->removeRoute_,
              made->removeRouteBytes_);
    }
    made->pid_ = pid;
    return made;
}

RouteGuard::~RouteGuard() {
    writeEnd_.reset();
    if (pid_ <= 0) return;  // never forked: nothing was installed
    int status = 0;
    pid_t ended = -1;
    do {
        ended = waitpid(pid_, &status, 0);
    } while (ended < 0 && errno == EINTR);
    if (ended == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    removeAll(removeRule_, removeRuleBytes_, removeRoute_, removeRouteBytes_);
}

}  // namespace qirvo::vpn
