#include "network_restart.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tunnel_bridge.h"

namespace qirvo::vpn {

NetworkRestart::NetworkRestart(bool watch) {
    if (!watch) return;
    events_ = RouteEventSocket::open();
    if (!events_.valid()) {
        say(std::string("vpn.exe: network changes are not watched: ") + strerror(errno));
    }
}

void NetworkRestart::tunnelUp(std::string_view device, std::string_view serverAddress) {
    if (!events_.valid()) return;
    const int index = static_cast<int>(if_nametoindex(std::string(device).c_str()));
    in_addr server{};
    if (inet_pton(AF_INET, std::string(serverAddress).c_str(), &server) != 1) server.s_addr = 0;
    watch_.tunnelUp(device, index, ntohl(server.s_addr), routeLinkIndex(serverAddress));
}

void NetworkRestart::tunnelRestarting() { watch_.tunnelRestarting(); }

bool NetworkRestart::readable(int64_t nowMs) {
    bool restart = false;
    // Every event is looked at: each moves the watch on.
    for (const auto& event : events_.take()) restart = watch_.restartFor(event, nowMs) || restart;
    return restart;
}

}  // namespace qirvo::vpn
