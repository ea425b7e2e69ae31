#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qirvo::games {

// The games socket: how qirvo-run asks the running client to route a game.
//
// The client listens on a Unix stream socket, "qirvo-games" in the user's
// private runtime folder (platform::userRuntimeDir(): $XDG_RUNTIME_DIR, or
// its stand-ins), made with mode 0600; it takes only peers of its own uid
// (SO_PEERCRED). One request per connection, one line each way, UTF-8:
//
//   qirvo-run:  route CGROUP-PATH\n
//   client:     routed\n
//          or   not-routed REASON\n
//
// CGROUP-PATH is the game's cgroup v2 path below the hierarchy's root, as
// the third field of the "0::" line of /proc/PID/cgroup has it (e.g.
// "/user.slice/user-1000.slice/user@1000.service/qirvo.slice/
// qirvo-games.slice/qirvo-game-4242.scope"): everything after "route " up
// to the line end, blanks included. The client answers "routed" only once
// the game's sockets go through the tunnel ("vpn.exe" has said "game routed
// PATH"), and otherwise "not-routed" with why in plain words, one of the
// reasons below where one fits. Either side closes the connection after its
// answer; a line longer than its limit, or anything else, ends the
// connection without an answer.
//
// qirvo-run starts the game once it has the answer, whatever it is. A game
// answered "not-routed" while the client is not connected still runs in its
// cgroup: the client may keep the path and name it to "vpn.exe" ("game
// PATH") when the next connection comes up, as long as the cgroup is there
// (cgroup.events "populated 1").

inline constexpr std::string_view kGamesSocketName = "qirvo-games";

// The longest request line and answer line, line end included.
inline constexpr std::size_t kMaxRequestLineBytes = 4096 + 8;
inline constexpr std::size_t kMaxAnswerLineBytes = 1024;

// The reasons the client gives; qirvo-run words its message after them.
inline constexpr std::string_view kReasonNotConnected = "the client is not connected";
inline constexpr std::string_view kReasonAllMode =
    "the mode is 全局加速: everything the server routes goes through the tunnel";
// "vpn.exe refused it: WHY", WHY as "vpn.exe" said it after "game refused: ".
std::string refusedReason(std::string_view why);
inline constexpr std::string_view kRefusedPrefix = "vpn.exe refused it: ";

struct RouteAnswer {
    bool routed = false;
    std::string reason;  // why not; empty when routed
    bool operator==(const RouteAnswer&) const = default;
};

// "route PATH\n". The path must hold no line end and no NUL byte.
std::string routeRequestLine(std::string_view cgroupPath);

// The cgroup path of one request line (its line end removed); nothing when
// the line is no request: another word, an empty path, or a line end, CR
// or NUL byte inside.
std::optional<std::string> readRouteRequest(std::string_view line);

// "routed\n" or "not-routed REASON\n"; a line end or NUL in the reason
// becomes a blank, and a reason too long for the answer line is shortened
// at a character's edge (it is only shown).
std::string routeAnswerLine(const RouteAnswer& answer);

// The answer of one answer line (its line end removed); nothing when the
// line is neither.
std::optional<RouteAnswer> readRouteAnswer(std::string_view line);

}  // namespace qirvo::games
