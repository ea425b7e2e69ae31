#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qirvo::vpn {

// When a change of the machine's network should restart the tunnel at
// once, rather than when openvpn's ping timer (often minutes) notices that
// its peer is unreachable.

// A link (network device) appeared, changed or went away.
struct LinkEvent {
    int index = 0;
    std::string name;     // empty when the message named none
    bool usable = false;  // up and running (carrier); false when it went away
};

// An IPv4 route of the main table was added, changed or removed.
struct RouteEvent {
    uint32_t destination = 0;  // in host order; 0 for the default route
    int prefixLength = 0;      // 0 for the default route
    int outputIndex = 0;       // the link it leaves by, 0 when none is named
};

// The machine woke up from sleep.
struct ResumeEvent {};

using NetworkEvent = std::variant<LinkEvent, RouteEvent, ResumeEvent>;

// Reads the events in one datagram of the kernel's routing socket
// (RTM_NEWLINK, RTM_DELLINK, RTM_NEWROUTE, RTM_DELROUTE). Messages of
// other kinds, routes of other tables or families, and messages cut short
// are left out.
std::vector<NetworkEvent> readNetworkEvents(std::string_view datagram);

// Decides, event by event, when the tunnel is to be restarted. Events that
// follow each other by less than kQuietMs are one change of the network;
// the events that take part in one are:
//  - a default route, or a route to the server's address, that is added,
//    changed or removed, unless it leaves by the tunnel's own device: asks
//    for a restart;
//  - the link that carries the route to the server becoming unusable (down,
//    no carrier, gone): no restart yet;
//  - that link becoming usable again after it was not: asks for a restart;
//  - the machine waking up from sleep: asks for a restart.
// Events of the tunnel's own device never take part. A change restarts the
// tunnel at most once, at its first event that asks for it. While the
// tunnel is not up (before it first comes up, and from a restart until it
// is up again) openvpn is connecting anyway: a change that asks then is
// left to it, which also keeps openvpn's own routes, coming and going in a
// restart, from restarting it again.
class NetworkChangeWatch {
public:
    static constexpr int64_t kQuietMs = 1000;

    // The tunnel is up on ownDevice (index ownIndex, 0 when unknown), to
    // the server at serverAddress (IPv4 in host order, 0 when unknown),
    // whose route leaves by link serverLink (0 when unknown).
    void tunnelUp(std::string_view ownDevice, int ownIndex, uint32_t serverAddress, int serverLink);
    // openvpn restarts the tunnel (asked by us or on its own).
    void tunnelRestarting();

    // True when the event, at time nowMs (a monotonic clock), asks for a
    // restart now.
    bool restartFor(const NetworkEvent& event, int64_t nowMs);

private:
    enum class Part { None, Quiet, Restart };
    Part partOf(const NetworkEvent& event);
    bool isOwn(const LinkEvent& link) const;

    bool up_ = false;
    std::string ownDevice_;
    int ownIndex_ = 0;
    uint32_t serverAddress_ = 0;
    int serverLink_ = 0;
    bool serverLinkLost_ = false;
    bool changing_ = false;  // a change has begun ...
    int64_t lastMs_ = 0;     // ... and its last event came then
    bool handled_ = false;   // the change has restarted the tunnel, or found it restarting
};

}  // namespace qirvo::vpn
