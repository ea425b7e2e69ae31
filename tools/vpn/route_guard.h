#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include "game_route.h"
#include "platform/unique_fd.h"

namespace qirvo::vpn {

// Removes a tunnel's game rule and default route (game_route.h) when this
// process ends, however it ends: SIGKILL included.
//
// The guard is a child forked (no new program) before anything is
// installed. It keeps nothing of its parent open but the read end of a
// pipe whose write end only the parent holds (close-on-exec, so no program
// the parent starts holds it), named "vpn-route-guard" so that nothing
// that ends "vpn.exe" by its name ends the guard with it, and deaf to the
// signals that end a process group (SIGINT, SIGTERM, SIGHUP, ...). When it
// reads the pipe's end, the parent has let it go or died: it raises
// CAP_NET_ADMIN in its own effective set (inherited permitted set), sends
// the rule's and the route's removal, written before the fork (nothing is
// allocated in the child of a threaded program), and ends.
//
// It lives in the network namespace of the thread that made it. A guard
// killed with its parent leaves the rule behind; the next start on any
// device removes it (leftoverGameRules).
class RouteGuard {
public:
    // Forks the guard for the tunnel. Nothing, and a line in failure, when
    // it could not.
    static std::unique_ptr<RouteGuard> start(const GameRouteNumbers& numbers, std::string& failure);

    // Lets the guard go, which removes the rule and route now, and waits for
    // it (at most about two seconds). When it ended otherwise than by its
    // removal (it was killed), the removal is made here, from the calling
    // thread (the one that made the guard, so in its namespace).
    ~RouteGuard();
    RouteGuard(const RouteGuard&) = delete;
    RouteGuard& operator=(const RouteGuard&) = delete;

    pid_t pid() const { return pid_; }

private:
    RouteGuard() = default;

    unsigned char removeRule_[kRouteMessageBytes] = {};
    std::size_t removeRuleBytes_ = 0;
    unsigned char removeRoute_[kRouteMessageBytes] = {};
    std::size_t removeRouteBytes_ = 0;
    platform::UniqueFd writeEnd_;
    pid_t pid_ = -1;
};

}  // namespace qirvo::vpn
