#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qirvo::vpn {

// What the client may send "vpn.exe" on its standard input once the
// account name and the password are in, one command a line (a message may
// hold several; the last line's end may be left out):
//   game PATH   route the game whose cgroup v2 is PATH (below the
//               hierarchy's root, e.g. "/user.slice/.../qirvo-game-3.scope")
//               through the tunnel, in game mode;
//   traffic     report the tunnel's byte counts and each game's.
// Anything else is an unknown command, answered with a line and otherwise
// left alone.
struct ClientCommand {
    enum class Kind { Game, Traffic, Unknown } kind = Kind::Unknown;
    std::string path;  // Game: the cgroup's path; Unknown: the line itself
    bool operator==(const ClientCommand&) const = default;
};

std::vector<ClientCommand> readClientCommands(std::string_view message);

}  // namespace qirvo::vpn
