#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qirvo::vpn {

// The routes openvpn adds, as the kernel tells every listener of its
// routing socket: each notice of a route added or removed (RTM_NEWROUTE,
// RTM_DELROUTE) names the netlink port of the program that asked for it,
// which is the asking process's id for the first socket it binds (openvpn
// opens one for each request).

// What tells one route from another, as "ip route del" would name it.
struct RouteKey {
    uint8_t family = 0;     // AF_INET or AF_INET6
    uint8_t prefixLength = 0;
    uint32_t table = 0;     // RTA_TABLE, or the header's table
    std::string destination;  // the address's bytes; empty for a default route
    std::string gateway;      // the address's bytes; empty when none
    uint32_t outputIndex = 0; // 0 when none is named
    uint32_t priority = 0;    // the metric; 0 when none is named
    bool operator==(const RouteKey&) const = default;
};

struct RouteNotice {
    bool added = false;  // RTM_NEWROUTE; false for RTM_DELROUTE
    uint32_t port = 0;   // the asker's netlink port; 0 for the kernel's own
    RouteKey route;
};

// The notices in one datagram of the routing socket. Other messages, and
// messages cut short, are left out.
std::vector<RouteNotice> readRouteNotices(std::string_view datagram);

// A request (NLM_F_REQUEST | NLM_F_ACK) that deletes the route, numbered
// sequence.
std::string routeDeletion(const RouteKey& route, uint32_t sequence);

// The routes a program of port added, as its notices go by: added on its
// RTM_NEWROUTE, forgotten on an RTM_DELROUTE of the same route by anyone.
class RouteLedger {
public:
    void note(const RouteNotice& notice, uint32_t port);
    const std::vector<RouteKey>& routes() const { return routes_; }
    void clear() { routes_.clear(); }

private:
    std::vector<RouteKey> routes_;
};

}  // namespace qirvo::vpn
