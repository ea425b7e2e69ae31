#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qirvo::vpn {

// The command line "vpn.exe" accepts, the two forms the client builds:
//   --service EVENT 0 --config FILE
//   --service EVENT 0 --config FILE --remote HOST [PORT] --ca FILE
// i.e. the stop event's name, the digit 0, the configuration file, and then
// any further openvpn options, passed on to openvpn in their order. The
// options through which we drive openvpn ourselves (the management
// interface, the service event, a second configuration, daemon mode) are
// refused, since they would cut the bridge. One option after the
// configuration is our own, never openvpn's:
//   --games-only   only the games the client names go through the tunnel
//                  (games_in_tunnel.h); openvpn ignores the routes and name
//                  servers the server pushes.
struct VpnArguments {
    std::string stopEventName;
    std::string configFile;
    std::vector<std::string> openvpnOptions;
    bool gamesOnly = false;
};

inline constexpr const char* kGamesOnlyOption = "--games-only";

struct ParsedArguments {
    std::optional<VpnArguments> arguments;
    std::string error;  // why the line was refused, when arguments is empty
};

// arguments: the argument vector without the program's own name.
ParsedArguments parseVpnArguments(const std::vector<std::string>& arguments);

// What a caller may add to the client's command line when "vpn.exe" holds a
// capability: only the options the client itself passes, --remote HOST
// [PORT] (a host that is no option, a port of digits) and --ca FILE. Empty
// when options are all allowed; otherwise why the first other one is not.
std::string refusedCapableOption(const std::vector<std::string>& openvpnOptions);

// The usage line printed with a refusal.
extern const char* const kVpnUsage;

// Resolves name in folder: an absolute name stays as it is. The result is
// what openvpn is given, so that the files are read in the folder the
// client started us in whatever openvpn does with its own directory.
std::string resolveInFolder(const std::string& folder, const std::string& name);

}  // namespace qirvo::vpn
