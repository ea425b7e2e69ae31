#pragma once

#include <cstdint>
#include <string_view>

#include "network_change.h"
#include "route_socket.h"

namespace qirvo::vpn {

// What the bridge watches to restart the tunnel at once when the machine's
// network has changed (see NetworkChangeWatch): the routing socket. The
// bridge polls fd(), hands over the tunnel's coming and going, and asks
// openvpn to restart when readable() says so.
class NetworkRestart {
public:
    // watch false: nothing is watched and fd() is -1. A kernel that gives no
    // routing socket is the same, after one line on standard output.
    explicit NetworkRestart(bool watch);

    int fd() const { return events_.fd(); }

    // The tunnel is up on device; the server is at serverAddress.
    void tunnelUp(std::string_view device, std::string_view serverAddress);
    void tunnelRestarting();

    // fd() is readable: true when the tunnel is to restart now.
    bool readable(int64_t nowMs);

private:
    RouteEventSocket events_;
    NetworkChangeWatch watch_;
};

}  // namespace qirvo::vpn
