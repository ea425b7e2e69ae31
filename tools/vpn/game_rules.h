#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cgroup_path.h"
#include "game_route.h"

struct mnl_socket;

namespace qirvo::vpn {

// The nftables table of one tunnel's games, made and changed through
// netlink (libnftnl, libmnl). With mark M of the tunnel (game_route.h) and
// its tun device TUN it reads as
//
//   table inet qirvo_TUN {                         # flags owner
//     counter game_ID { }                          # one per game
//     chain output {
//       type route hook output priority mangle; policy accept;
//       ct mark M meta mark set M
//       # per game, cgroup id ID at depth L:
//       socket cgroupv2 level L ID meta nfproto ipv4 meta oiftype != loopback
//           meta mark set M ct mark set M counter name "game_ID"
//       socket cgroupv2 level L ID meta nfproto ipv6 meta oiftype != loopback
//           reject with icmpx admin-prohibited
//     }
//     chain prerouting {
//       type filter hook prerouting priority mangle; policy accept;
//       ct mark M meta mark set M
//     }
//     chain postrouting {
//       type nat hook postrouting priority srcnat; policy accept;
//       meta mark M oif TUN masquerade
//     }
//   }
//
// - A socket made in a game's cgroup (or below it) marks its IPv4 packets;
//   the route chain then routes them again, by the mark, into the tunnel,
//   and the connection keeps the mark for its other packets and replies.
// - Masquerade gives them the tun device's address as they leave through
//   it (their source was chosen by the route they had before the mark).
// - A game's IPv6 is refused at once, so the game falls back to IPv4
//   through the tunnel instead of going around it. Traffic over loopback is
//   the game's own business and keeps its way.
// - The counter of a game counts the IPv4 packets it sends into the tunnel.
// - Every chain accepts by default and every rule matches only packets of
//   a game or of a game's connection: nothing else on the machine changes.
//
// The table is owned by the netlink socket this object keeps open
// (NFT_TABLE_F_OWNER): the kernel removes it when the socket closes, so
// with this object and with the process, SIGKILL included. Only this
// socket can change it. Each change is one transaction: all of it is in
// place when the call returns, or none of it.
//
// It lives in the network namespace of the thread that made it. The kernel
// wants CAP_NET_ADMIN in the effective set of the thread that makes the
// object and of the one that adds a game (EffectiveNetAdmin); reading the
// counters needs none. Not for use from two threads at once.
struct GameCount {
    uint64_t cgroupId = 0;
    uint64_t packets = 0;
    uint64_t bytes = 0;
    bool operator==(const GameCount&) const = default;
};

class GameRuleTable {
public:
    // Makes the table "qirvo_" + device with its chains and the rules that
    // hold for every game. Nothing, and a line naming what failed in
    // failure, when it could not; nothing is left behind then.
    static std::unique_ptr<GameRuleTable> create(std::string_view device,
                                                 const GameRouteNumbers& numbers,
                                                 std::string& failure);
    ~GameRuleTable();
    GameRuleTable(const GameRuleTable&) = delete;
    GameRuleTable& operator=(const GameRuleTable&) = delete;

    const std::string& name() const { return name_; }

    // Adds a game's counter and rules. Empty when they are in place and
    // counting, else a line naming what failed (nothing of the game is in
    // place then).
    std::string addGame(const GameCgroup& game);

    // The counters of the games added; nothing when the kernel did not
    // answer within a second.
    std::optional<std::vector<GameCount>> counts();

private:
    GameRuleTable() = default;

    mnl_socket* socket_ = nullptr;
    std::string name_;
    GameRouteNumbers numbers_;
    uint32_t sequence_ = 1;
};

}  // namespace qirvo::vpn
