#pragma once

#include <sys/types.h>

#include "platform/unique_fd.h"
#include "route_notice.h"

namespace qirvo::vpn {

// The routes openvpn adds outside its own device (the way to the server
// through the old gateway, routes a server pushes over net_gateway), taken
// away when openvpn ends, however it ends: openvpn removes them itself when
// it is stopped, but not when it is killed or dies. Routes over its own
// device go with the device.
//
// Made before openvpn starts, so that no notice of its is missed; the
// bridge polls fd() and hands what is readable to take(). When the kernel
// drops notices for a full buffer, what they said is lost: the buffer is
// made large for that reason.
class OpenvpnRoutes {
public:
    // Listens to the IPv4 and IPv6 route notices; fd() is -1 when the kernel
    // would not give a socket (nothing is then taken away).
    OpenvpnRoutes();

    int fd() const { return notices_.get(); }

    // Reads the notices waiting now, keeping the routes openvpn (process
    // openvpn) added and has not removed. Never blocks.
    void take(pid_t openvpn);

    // openvpn has ended: reads the notices still waiting, then deletes each
    // route it left, with CAP_NET_ADMIN effective meanwhile when this
    // program holds it. Returns how many routes were deleted.
    int removeLeft(pid_t openvpn);

private:
    platform::UniqueFd notices_;
    RouteLedger ledger_;
};

}  // namespace qirvo::vpn
