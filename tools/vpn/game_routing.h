#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cgroup_path.h"
#include "game_route.h"

namespace qirvo::vpn {

class GameRuleTable;
class RouteGuard;

// The route of games into the tunnel while it is up: only sockets made in
// the games' cgroups go through the tun device; everything else keeps the
// machine's own routes. It is made of
//   - the nftables table of the games (game_rules.h): marks, masquerade,
//     IPv6 refused, a counter per game;
//   - the IPv4 rule from the mark to the tunnel's table and the default
//     route there over the tun device, src_valid_mark on it
//     (game_route.h), removed by a guard process (route_guard.h).
//
// How it is used, from one thread, the one that made it (capabilities and
// network namespaces belong to threads):
//   1. When the tunnel is up with its tun device and IPv4 address, start().
//      This forks the guard first (safe in a threaded caller: the guard
//      runs nothing that allocates, and keeps none of the caller's
//      descriptors), removes rules left by killed runs (of a device that
//      is gone, or of this one), then installs. About a millisecond; see
//      game_routing_benchmark.
//   2. addGame() for every game the client hands over, each checked first
//      with checkGameCgroup(), against cgroup2MountPoint() and the
//      caller's real uid. When it returns empty, the game's sockets are
//      routed and counted: the game may start. About a quarter of a
//      millisecond.
//   3. traffic() whenever the counts are wanted (nftables answers a
//      reading, too, only to CAP_NET_ADMIN: it is raised as for a change).
//   4. The end of the object removes all of it: the table with its socket,
//      the rule and the route by the guard (waited for; some 15 ms in all,
//      mostly the kernel unhooking the chains). A SIGKILL of the
//      process does the same: the kernel removes the owned table, the
//      route goes with the tun device (openvpn ends with "vpn.exe"), and
//      the guard, reading the end of its pipe, removes the rule.
//      When openvpn makes the tun device anew (a restart without
//      persist-tun), end the object and start another on the new device,
//      with the games again.
//
// Rights: each netlink request raises CAP_NET_ADMIN in the calling
// thread's effective set for its own duration (EffectiveNetAdmin) when it
// is in the permitted set, and puts the set back as it was; run by root
// nothing needs raising. The guard raises its own when it removes.
//
// Nothing of it blocks the machine's network: no chain drops by default,
// and every rule matches only packets of the games' sockets or connections.
//
// Failures come back as one line naming what failed (no such device,
// nftables missing, a kernel without "socket cgroupv2", no permission, ...)
// and leave nothing installed: what was in place before the failure is
// removed again.
struct GameTraffic {
    std::string path;  // the game's cgroup as the caller named it
    uint64_t cgroupId = 0;
    uint64_t packets = 0;  // IPv4 packets it sent into the tunnel
    uint64_t bytes = 0;
};

class GameRouting;

struct GameRoutingStart {
    std::unique_ptr<GameRouting> routing;  // set when it is in place
    std::string failure;                   // else why not
};

class GameRouting {
public:
    // Games routed at once by one tunnel; more are refused.
    static constexpr std::size_t kMaxGames = 1024;

    // Installs the route of games over the tun device named device, whose
    // IPv4 address (as text) is address.
    static GameRoutingStart start(std::string_view device, std::string_view address);

    ~GameRouting();
    GameRouting(const GameRouting&) = delete;
    GameRouting& operator=(const GameRouting&) = delete;

    // Routes a checked game. Empty when it is in place (also when it was
    // already), else a line naming what failed or why it is refused.
    std::string addGame(const GameCgroup& game);

    // The counts of every game added, in the order they were added; empty
    // when the kernel did not answer.
    std::vector<GameTraffic> traffic();

    const GameRouteNumbers& numbers() const { return numbers_; }
    const std::string& tableName() const;
    // The guard process, for tests.
    int guardPid() const;

private:
    GameRouting() = default;

    GameRouteNumbers numbers_;
    std::vector<GameCgroup> games_;
    // Ended in this order: the table goes first, so no packet is marked
    // once the rule and route are gone.
    std::unique_ptr<RouteGuard> guard_;
    std::unique_ptr<GameRuleTable> table_;
};

}  // namespace qirvo::vpn
