#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qirvo::games {

// What came of asking the running client to route a game.
struct RouteOutcome {
    enum class Kind {
        Routed,     // the client said "routed": the game's sockets go through the tunnel
        NotRouted,  // the client said "not-routed"; detail is its reason
        NoClient,   // nobody listens on the games socket; detail says what was found
        NoAnswer,   // a listener that gave no answer within the bound, closed without
                    // one, answered garbage, or was not of this user; detail says which
    };
    Kind kind = Kind::NoClient;
    std::string detail;  // plain words; empty when Routed
};

// qirvo-run's end of the games socket (route_protocol.h): connects to the
// listener at socketPath, checks that it runs as this user (SO_PEERCRED),
// sends "route CGROUP-PATH" and waits for the answer, all within bound,
// from the first step on. Blocks meanwhile; the socket is close-on-exec and
// closed before it returns.
RouteOutcome askToRoute(const std::string& socketPath, std::string_view cgroupPath,
                        std::chrono::milliseconds bound);

}  // namespace qirvo::games
