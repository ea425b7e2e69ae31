/*
 * Turns datagrams from the routing socket into link and route events, and decides from those
 * events when the tunnel should restart. readNetworkEvents walks the netlink headers and copies
 * each fixed struct out with memcpy, so unaligned bytes can be read; readLink and readRoute walk
 * the attributes through forEachAttribute. NetworkChangeWatch keeps the tunnel's state, set by
 * tunnelUp and tunnelRestarting. partOf sorts each event as None, Quiet or Restart, and restartFor
 * groups events less than kQuietMs apart into one change.
 */
#include "network_change.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <utility>

namespace qirvo::vpn {

namespace {

template <typename T>
bool fits(std::string_view bytes, size_t at) {
    // at is tested first, so the subtraction cannot wrap.
    return at <= bytes.size() && bytes.size() - at >= sizeof(T);
}

// The attributes that follow a message's fixed header, as (type, payload).
template <typename OnAttribute>
void forEachAttribute(std::string_view payload, OnAttribute&& onAttribute) {
    while (payload.size() >= sizeof(rtattr)) {
        rtattr attribute;
        memcpy(&attribute, payload.data(), sizeof attribute);
        // A length shorter than a header, or past what is left, ends the walk, and any later
        // attributes are lost.
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > payload.size()) return;
        onAttribute(attribute.rta_type,
                    payload.substr(RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0)));
        const size_t next = RTA_ALIGN(attribute.rta_len);
        // The last attribute's padding may run past the end, which would make remove_prefix
        // overrun.
        if (next >= payload.size()) return;
        payload.remove_prefix(next);
    }
}

void readLink(uint16_t type, std::string_view body, std::vector<NetworkEvent>& events) {
    if (!fits<ifinfomsg>(body, 0)) return;
    ifinfomsg info;
    memcpy(&info, body.data(), sizeof info);
    LinkEvent link;
    link.index = info.ifi_index;
    // RTM_DELLINK is never usable, and a new link needs both IFF_UP and IFF_RUNNING.
    link.usable = type == RTM_NEWLINK && (info.ifi_flags & IFF_UP) != 0 &&
                  (info.ifi_flags & IFF_RUNNING) != 0;
    forEachAttribute(body.substr(NLMSG_ALIGN(sizeof info)), [&](int kind, std::string_view value) {
        // The name is cut at its first NUL; without one the whole value is kept.
        if (kind == IFLA_IFNAME) link.name = std::string(value.substr(0, value.find('\0')));
    });
    events.push_back(std::move(link));
}

void readRoute(std::string_view body, std::vector<NetworkEvent>& events) {
    if (!fits<rtmsg>(body, 0)) return;
    rtmsg info;
    memcpy(&info, body.data(), sizeof info);
    if (info.rtm_family != AF_INET) return;
    // rtm_table holds only 8 bits; RTA_TABLE, when present, gives the full number and replaces it.
    uint32_t table = info.rtm_table;
    RouteEvent route;
    route.prefixLength = info.rtm_dst_len;
    forEachAttribute(body.substr(NLMSG_ALIGN(sizeof info)), [&](int kind, std::string_view value) {
        uint32_t word;
        // Attributes shorter than 4 bytes are skipped; an IPv4 RTA_DST is 4 bytes in network
        // order.
        if (value.size() < sizeof word) return;
        memcpy(&word, value.data(), sizeof word);
        if (kind == RTA_TABLE) table = word;
        if (kind == RTA_OIF) route.outputIndex = static_cast<int>(word);
        if (kind == RTA_DST) route.destination = ntohl(word);
    });
    // Dropping prefixes above 32 keeps the shift in partOf in range.
    if (route.prefixLength > 32) return;
    if (table != RT_TABLE_MAIN) return;
    events.push_back(route);
}

}  // namespace

std::vector<NetworkEvent> readNetworkEvents(std::string_view datagram) {
    std::vector<NetworkEvent> events;
    while (fits<nlmsghdr>(datagram, 0)) {
        nlmsghdr header;
        memcpy(&header, datagram.data(), sizeof header);
        // A length that does not cover its own header, or that runs past the datagram, ends the
        // reading; events found so far are still returned.
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > datagram.size()) break;
        const std::string_view body =
            datagram.substr(NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
        switch (header.nlmsg_type) {
            case RTM_NEWLINK:
            case RTM_DELLINK:
                readLink(header.nlmsg_type, body, events);
                break;
            case RTM_NEWROUTE:
            case RTM_DELROUTE:
                readRoute(body, events);
                break;
            default:
                break;
        }
        const size_t next = NLMSG_ALIGN(header.nlmsg_len);
        if (next >= datagram.size()) break;
        datagram.remove_prefix(next);
    }
    return events;
}

void NetworkChangeWatch::tunnelUp(std::string_view ownDevice, int ownIndex, uint32_t serverAddress,
                                  int serverLink) {
    up_ = true;
    ownDevice_ = ownDevice;
    ownIndex_ = ownIndex;
    serverAddress_ = serverAddress;
    serverLink_ = serverLink;
    // A loss of the server's link seen before this tunnel came up no longer counts.
    serverLinkLost_ = false;
}

// Only up_ changes, so events during a restart are still sorted against the last tunnel.
void NetworkChangeWatch::tunnelRestarting() { up_ = false; }

bool NetworkChangeWatch::isOwn(const LinkEvent& link) const {
    return (ownIndex_ != 0 && link.index == ownIndex_) ||
           (!ownDevice_.empty() && link.name == ownDevice_);
}

NetworkChangeWatch::Part NetworkChangeWatch::partOf(const NetworkEvent& event) {
    if (std::holds_alternative<ResumeEvent>(event)) return Part::Restart;
    if (const auto* route = std::get_if<RouteEvent>(&event)) {
        // Routes that leave by the tunnel's device never count, not even a default route.
        if (ownIndex_ != 0 && route->outputIndex == ownIndex_) return Part::None;
        if (route->prefixLength == 0) return Part::Restart;
        const uint32_t mask = ~uint32_t{0} << (32 - route->prefixLength);
        const bool toServer =
            serverAddress_ != 0 && (serverAddress_ & mask) == (route->destination & mask);
        return toServer ? Part::Restart : Part::None;
    }
    const auto& link = std::get<LinkEvent>(event);
    if (isOwn(link)) {
        // The device comes back under a new index after a restart.
        if (!link.name.empty() && link.name == ownDevice_) ownIndex_ = link.index;
        return Part::None;
    }
    if (serverLink_ == 0 || link.index != serverLink_) return Part::None;
    if (!link.usable) {
        serverLinkLost_ = true;
        return Part::Quiet;
    }
    // exchange clears the loss, so the first return to usable after a loss restarts, and repeated
    // new-link messages while usable do not.
    return std::exchange(serverLinkLost_, false) ? Part::Restart : Part::None;
}

bool NetworkChangeWatch::restartFor(const NetworkEvent& event, int64_t nowMs) {
    const Part part = partOf(event);
    if (part == Part::None) return false;
    // A new change begins when none has begun or kQuietMs has passed since the last event; events
    // at 0, 600 and 1500 make one change, each gap being under 1000.
    if (!changing_ || nowMs - lastMs_ >= kQuietMs) handled_ = false;
    changing_ = true;
    // Quiet events stretch the change too.
    lastMs_ = nowMs;
    if (part != Part::Restart || handled_) return false;
    // handled_ is set even while the tunnel is down, so that change is left to openvpn.
    handled_ = true;
    return up_;
}

}  // namespace qirvo::vpn
