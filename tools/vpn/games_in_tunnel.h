#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cgroup_path.h"
#include "game_routing.h"

namespace qirvo::vpn {

// The game mode of one run of "vpn.exe": the games the client names, each
// checked as it comes (cgroup_path.h, against the user who runs us), and
// their route through the tunnel while it is up (game_routing.h). Games
// named before the tunnel is up are routed as it comes up, before the line
// that says so. It says nothing itself: each call returns the lines for
// the client (tunnel_notices.h). Used from one thread, the bridge's.
class GamesInTunnel {
public:
    // enabled: the caller chose the game mode ("--games-only"); otherwise
    // every game is answered with a refusal, the tunnel carrying everything.
    explicit GamesInTunnel(bool enabled);
    ~GamesInTunnel();

    bool enabled() const { return enabled_; }

    // "game PATH".
    std::vector<std::string> addGame(const std::string& path);
    // The tunnel is up on device, with the IPv4 address.
    std::vector<std::string> tunnelUp(const std::string& device, const std::string& address);
    // The tunnel restarts or ends: the route of games goes with it.
    void tunnelDown();
    // The games' counts while they are routed.
    std::vector<std::string> traffic();

private:
    std::vector<std::string> route(const GameCgroup& game);

    bool enabled_;
    std::optional<std::string> mount_;  // the cgroup v2 hierarchy
    std::vector<GameCgroup> games_;
    std::unique_ptr<GameRouting> routing_;
};

}  // namespace qirvo::vpn
