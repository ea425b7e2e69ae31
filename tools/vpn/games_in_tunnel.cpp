/*
 * Checks each named game's cgroup, remembers the accepted games, and hands them to a GameRouting
 * while a tunnel is up. addGame keeps a game even with no tunnel, and tunnelUp replaces any
 * earlier routing and routes every remembered game again. Each call returns notice lines for the
 * caller instead of printing them.
 */
#include "games_in_tunnel.h"

#include <unistd.h>

#include <algorithm>

#include "tunnel_notices.h"

namespace qirvo::vpn {

GamesInTunnel::GamesInTunnel(bool enabled) : enabled_(enabled) {
    // With game mode off, mount_ stays empty and addGame refuses before reading it.
    if (enabled_) mount_ = cgroup2MountPoint();
}

GamesInTunnel::~GamesInTunnel() = default;

std::vector<std::string> GamesInTunnel::addGame(const std::string& path) {
    const std::string named = "cgroup \"" + path + "\": ";
    if (!enabled_) return {gameRefusedNotice(named + "the tunnel carries everything, not games alone")};
    if (!mount_) return {gameRefusedNotice(named + "no cgroup v2 hierarchy is mounted")};
    const CgroupCheck checked = checkGameCgroup(*mount_, path, getuid());
    if (const auto* refusal = std::get_if<CgroupRefusal>(&checked))
        return {gameRefusedNotice(refusal->line)};
    const GameCgroup& game = std::get<GameCgroup>(checked);
    // Games are told apart by cgroup id, so naming the same cgroup twice stores it once but routes
    // it again.
    const bool known = std::any_of(games_.begin(), games_.end(),
                                   [&](const GameCgroup& other) { return other.id == game.id; });
    if (!known) {
        // The limit applies only to games not yet stored.
        if (games_.size() >= GameRouting::kMaxGames)
            return {gameRefusedNotice(named + "too many games in one tunnel")};
        games_.push_back(game);
    }
    if (!routing_) return {};
    return route(game);
}

std::vector<std::string> GamesInTunnel::route(const GameCgroup& game) {
    const std::string failure = routing_->addGame(game);
    if (!failure.empty()) return {gameRefusedNotice("cgroup \"" + game.path + "\": " + failure)};
    return {gameRoutedNotice(game.path)};
}

std::vector<std::string> GamesInTunnel::tunnelUp(const std::string& device,
                                                 const std::string& address) {
    if (!enabled_) return {};
    // The old routing is torn down before the new one starts.
    routing_.reset();
    GameRoutingStart started = GameRouting::start(device, address);
    if (!started.routing) return {gameRoutingFailedNotice(started.failure)};
    routing_ = std::move(started.routing);
    std::vector<std::string> lines;
    for (const GameCgroup& game : games_) {
        for (std::string& line : route(game)) lines.push_back(std::move(line));
    }
    lines.push_back(gamesRoutedNotice(device));
    return lines;
}

void GamesInTunnel::tunnelDown() { routing_.reset(); }

std::vector<std::string> GamesInTunnel::traffic() {
    std::vector<std::string> lines;
    // No routing, no lines: nothing is counted while no tunnel is up.
    if (!routing_) return lines;
    for (const GameTraffic& game : routing_->traffic())
        lines.push_back(gameTrafficNotice(game.bytes, game.packets, game.path));
    return lines;
}

}  // namespace qirvo::vpn
