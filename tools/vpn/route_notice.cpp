/*
 * Turns routing-socket datagrams into route notices, and route keys back into deletion requests,
 * using libmnl to walk and write netlink messages. readRouteNotices hands each message to
 * takeMessage, which reads the rtmsg header and then lets takeAttribute fill the RouteKey from the
 * attributes. RouteLedger keeps the keys that one port added, so they can later go out through
 * routeDeletion.
 */
#include "route_notice.h"

#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

namespace qirvo::vpn {

namespace {

int takeAttribute(const nlattr* attribute, void* data) {
    RouteKey& route = *static_cast<RouteKey*>(data);
    const auto bytes = [&] {
        return std::string(static_cast<const char*>(mnl_attr_get_payload(attribute)),
                           mnl_attr_get_payload_len(attribute));
    };
    // A u32 attribute of the wrong size is skipped, leaving the field as it was: the header's
    // table, or 0.
    const auto u32 = [&](uint32_t& into) {
        if (mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0) into = mnl_attr_get_u32(attribute);
    };
    switch (mnl_attr_get_type(attribute)) {
        case RTA_DST: route.destination = bytes(); break;
        case RTA_GATEWAY: route.gateway = bytes(); break;
        case RTA_OIF: u32(route.outputIndex); break;
        case RTA_PRIORITY: u32(route.priority); break;
        case RTA_TABLE: u32(route.table); break;
        default: break;
    }
    return MNL_CB_OK;
}

int takeMessage(const nlmsghdr* message, void* data) {
    auto& notices = *static_cast<std::vector<RouteNotice>*>(data);
    if (message->nlmsg_type != RTM_NEWROUTE && message->nlmsg_type != RTM_DELROUTE) return MNL_CB_OK;
    // Too short to hold the route header: passed over rather than failed, so the rest of the
    // datagram is still read.
    if (mnl_nlmsg_get_payload_len(message) < sizeof(rtmsg)) return MNL_CB_OK;
    const auto* header = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
    RouteNotice notice;
    notice.added = message->nlmsg_type == RTM_NEWROUTE;
    notice.port = message->nlmsg_pid;
    notice.route.family = header->rtm_family;
    notice.route.prefixLength = header->rtm_dst_len;
    // The header's table is one byte; an RTA_TABLE attribute, parsed after this, replaces it, so
    // tables above 255 come out whole.
    notice.route.table = header->rtm_table;
    // A notice whose attributes do not parse is dropped whole rather than kept half filled.
    if (mnl_attr_parse(message, sizeof(rtmsg), takeAttribute, &notice.route) < 0) return MNL_CB_OK;
    notices.push_back(std::move(notice));
    return MNL_CB_OK;
}

}  // namespace

std::vector<RouteNotice> readRouteNotices(std::string_view datagram) {
    std::vector<RouteNotice> notices;
    // Cut short or not, what came whole is kept.
    mnl_cb_run(datagram.data(), datagram.size(), 0, 0, takeMessage, &notices);
    return notices;
}

std::string routeDeletion(const RouteKey& route, uint32_t sequence) {
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
    message->nlmsg_type = RTM_DELROUTE;
    message->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    message->nlmsg_seq = sequence;
    auto* header = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
    header->rtm_family = route.family;
    header->rtm_dst_len = route.prefixLength;
    // Table 1000, which a byte cannot hold, goes as RT_TABLE_UNSPEC in the header; the RTA_TABLE
    // attribute below always carries the full number.
    header->rtm_table =
        static_cast<unsigned char>(route.table < 256 ? route.table : unsigned{RT_TABLE_UNSPEC});
    header->rtm_scope = RT_SCOPE_NOWHERE;
    mnl_attr_put_u32(message, RTA_TABLE, route.table);
    if (!route.destination.empty())
        mnl_attr_put(message, RTA_DST, route.destination.size(), route.destination.data());
    if (!route.gateway.empty())
        mnl_attr_put(message, RTA_GATEWAY, route.gateway.size(), route.gateway.data());
    if (route.outputIndex != 0) mnl_attr_put_u32(message, RTA_OIF, route.outputIndex);
    if (route.priority != 0) mnl_attr_put_u32(message, RTA_PRIORITY, route.priority);
    return std::string(buffer.data(), message->nlmsg_len);
}

void RouteLedger::note(const RouteNotice& notice, uint32_t port) {
    const auto known = std::find(routes_.begin(), routes_.end(), notice.route);
    // Port 0 would match every route the kernel makes itself, so it never adds. A known route
    // added again is not stored twice; a removal by any port forgets it.
    if (notice.added && notice.port == port && port != 0) {
        if (known == routes_.end()) routes_.push_back(notice.route);
    } else if (!notice.added && known != routes_.end()) {
        routes_.erase(known);
    }
}

}  // namespace qirvo::vpn
