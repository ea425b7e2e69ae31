#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "network_change.h"
#include "platform/unique_fd.h"
#include "resume_watch.h"
#include "route_socket.h"

namespace qirvo::vpn {

// What the bridge watches to restart the tunnel at once when the machine's
// network has changed or the machine has woken up (see NetworkChangeWatch):
// the routing socket and logind on the system bus, behind one descriptor.
// The bridge polls fd(), hands over the tunnel's coming and going, and
// asks openvpn to restart when readable() says so.
class NetworkRestart {
public:
    // watch false: nothing is watched and fd() is -1. A kernel that gives no
    // routing socket leaves the network unwatched, after one line on
    // standard output; a machine without a system bus, the sleep.
    explicit NetworkRestart(bool watch);

    int fd() const { return ready_.get(); }

    // The tunnel is up on device; the server is at serverAddress.
    void tunnelUp(std::string_view device, std::string_view serverAddress);
    void tunnelRestarting();

    // fd() is readable: true when the tunnel is to restart now.
    bool readable(int64_t nowMs);

private:
    platform::UniqueFd ready_;  // an epoll set of the sources below
    RouteEventSocket events_;
    std::unique_ptr<ResumeWatch> resume_;
    NetworkChangeWatch watch_;
};

}  // namespace qirvo::vpn
