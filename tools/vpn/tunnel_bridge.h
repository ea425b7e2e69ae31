#pragma once

#include <string>
#include <vector>

#include "stop_request.h"

namespace qirvo::vpn {

// The name openvpn is told to give its tun device: the kernel puts the
// first free number in place of "%d", so openvpn always makes a device of
// its own and never takes one that is already there.
inline constexpr const char* kDeviceName = "qirvo%d";

struct BridgeSetup {
    std::string openvpnProgram;               // full path of openvpn
    std::vector<std::string> openvpnOptions;  // configuration, remote, ca, ...
    std::string workDir;                      // openvpn's current folder
    int openvpnInput = -1;                    // openvpn's standard input; -1: /dev/null
    bool scriptsOff = false;                  // --script-security 1, after every other option
    std::string managementSocket;             // a path in a folder only we can use
    std::string userName;
    std::string password;
    StopRequest* stop = nullptr;  // the client's stop event and termination signals
    // The client's end of our standard input: its commands once the
    // credentials are in (client_commands.h), and its end (the client gone,
    // in whatever way) stops the tunnel as the stop event does.
    int clientFd = -1;
    // Only the games the client names go through the tunnel
    // (games_in_tunnel.h): openvpn ignores the pushed routes and name
    // servers.
    bool gamesOnly = false;
    // Restart the tunnel at once when the machine's network changes or it
    // wakes up (network_restart.h).
    bool watchNetwork = true;
};

// Runs openvpn with the options, its device named by us (kDeviceName, tun)
// and its management interface on a Unix socket it connects to; hands it
// the credentials there when it asks, copies its output to our standard
// output with the lines the client looks for added, and ends it when a stop
// is asked for or the client goes (gracefully: SIGTERM, then SIGKILL after
// a bound). openvpn also gets SIGTERM when we end in any other way. A
// change of the machine's network, or its waking from sleep, while the
// tunnel is up restarts it (openvpn's SIGUSR1, asked over the management
// interface). Whatever routes openvpn added outside its device and left
// behind when it ended are deleted (openvpn_routes.h). Once the tunnel is
// up it tells the client the tunnel's far end, routes the games in game
// mode, and answers the client's commands (tunnel_notices.h). openvpn, and nothing
// else we start, gets CAP_NET_ADMIN as ambient when we hold it
// (ambient_capability.h). Returns our exit code: openvpn's, or 0 after a
// stop.
int runTunnelBridge(BridgeSetup& setup);

// Writes one line, with its LF, to standard output in one write.
void say(const std::string& line);

}  // namespace qirvo::vpn
