#pragma once

#include <string_view>
#include <vector>

#include "network_change.h"
#include "platform/unique_fd.h"

namespace qirvo::vpn {

// A routing socket (NETLINK_ROUTE, non-blocking, close-on-exec) that hears
// the kernel's notices of the multicast groups given (RTMGRP_...); invalid
// when the kernel would not give one.
platform::UniqueFd openRoutingSocket(unsigned groups);

// The kernel's routing socket (NETLINK_ROUTE), subscribed to the changes of
// links and of IPv4 routes. Closed with the object.
class RouteEventSocket {
public:
    // An invalid socket when the kernel would not give one.
    static RouteEventSocket open();

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    // The events of every message waiting now; never blocks. Messages lost
    // to a full receive buffer are missed, not reported.
    std::vector<NetworkEvent> take();

private:
    platform::UniqueFd fd_;
};

// The index of the link that the route to an IPv4 address (as text) leaves
// by, asked of the kernel; 0 when there is none or it cannot be told (the
// answer is awaited for at most a second).
int routeLinkIndex(std::string_view address);

}  // namespace qirvo::vpn
