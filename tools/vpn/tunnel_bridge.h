#pragma once

#include <string>
#include <vector>

namespace qirvo::vpn {

struct BridgeSetup {
    std::string openvpnProgram;               // full path of openvpn
    std::vector<std::string> openvpnOptions;  // configuration, remote, ca, ...
    std::string workDir;                      // openvpn's current folder
    int openvpnInput = -1;                    // openvpn's standard input; -1: /dev/null
    bool scriptsOff = false;                  // --script-security 1, after every other option
    std::string managementSocket;             // a path in a folder only we can use
    std::string userName;
    std::string password;
    int stopFd = -1;         // readable once the stop event is set
    int terminationFd = -1;  // readable once we are asked to end (SIGTERM, ...)
    // Restart the tunnel at once when the machine's network changes or it
    // wakes up (network_restart.h).
    bool watchNetwork = true;
};

// Runs openvpn with the options and its management interface on a Unix
// socket it connects to, hands it the credentials there when it asks,
// copies its output to our standard output with the lines the client looks
// for added, and ends it when the stop event is set or we are asked to end
// (gracefully: SIGTERM, then SIGKILL after a bound). openvpn also gets
// SIGTERM when we end in any other way. A change of the machine's network,
// or its waking from sleep, while the tunnel is up restarts it (openvpn's
// SIGUSR1, asked over the management interface). openvpn, and nothing else
// we start, gets CAP_NET_ADMIN as ambient when we hold it
// (ambient_capability.h). Returns our exit code: openvpn's, or 0 after a
// stop.
int runTunnelBridge(BridgeSetup& setup);

// Writes one line, with its LF, to standard output in one write.
void say(const std::string& line);

}  // namespace qirvo::vpn
