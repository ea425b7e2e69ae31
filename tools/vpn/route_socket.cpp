/*
 * Opens netlink routing sockets and reads the kernel's datagrams from them. receive pulls one
 * datagram at a time, skipping those not from the kernel or cut short. RouteEventSocket::take
 * drains the socket with it and turns each datagram into network events. routeLinkIndex sends one
 * RTM_GETROUTE and reads the answer the same way.
 */
#include "route_socket.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qirvo::vpn {

namespace {

constexpr int kAnswerBoundMs = 1000;

// One datagram, from the kernel only; empty when none is waiting.
std::string receive(int fd) {
    char buffer[16384];
    for (;;) {
        sockaddr_nl from{};
        iovec part{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t got = recvmsg(fd, &message, 0);
        if (got < 0 && errno == EINTR) continue;
        // A full buffer loses messages (ENOBUFS); what comes next is read on.
        if (got < 0 && errno == ENOBUFS) continue;
        // The socket is non-blocking: with nothing waiting the read fails and this returns empty,
        // as it does for a read of zero bytes.
        if (got <= 0) return {};
        // Only the kernel speaks on this socket; anyone else is not heard.
        if (from.nl_pid != 0 || (message.msg_flags & MSG_TRUNC) != 0) continue;
        // Only a whole datagram from the kernel gets here; one larger than the 16384-byte buffer
        // comes with MSG_TRUNC and is skipped above.
        return std::string(buffer, static_cast<size_t>(got));
    }
}

}  // namespace

platform::UniqueFd openRoutingSocket(unsigned groups) {
    platform::UniqueFd fd(
        socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd.valid()) return {};
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
    return fd;
}

RouteEventSocket RouteEventSocket::open() {
    RouteEventSocket opened;
    opened.fd_ = openRoutingSocket(RTMGRP_LINK | RTMGRP_IPV4_ROUTE);
    return opened;
}

std::vector<NetworkEvent> RouteEventSocket::take() {
    std::vector<NetworkEvent> events;
    if (!fd_.valid()) return events;
    // Reads until receive comes back empty, so every datagram waiting now is taken in one call.
    for (std::string datagram; !(datagram = receive(fd_.get())).empty();) {
        for (auto& event : readNetworkEvents(datagram)) events.push_back(std::move(event));
    }
    return events;
}

int routeLinkIndex(std::string_view address) {
    in_addr destination{};
    if (inet_pton(AF_INET, std::string(address).c_str(), &destination) != 1) return 0;
    // Bound to no group: the only datagrams it gets are answers to its own request.
    platform::UniqueFd fd = openRoutingSocket(0);
    if (!fd.valid()) return 0;

    struct {
        nlmsghdr header;
        rtmsg route;
        rtattr dstHeader;
        in_addr dst;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    // A 32-bit prefix asks for the route the kernel would pick for this single address, default
    // route included.
    request.route.rtm_dst_len = 32;
    request.dstHeader.rta_len = RTA_LENGTH(sizeof(in_addr));
    request.dstHeader.rta_type = RTA_DST;
    request.dst = destination;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request)) {
        return 0;
    }
    pollfd entry{fd.get(), POLLIN, 0};
    // Nothing within a second, or a poll error: 0.
    if (poll(&entry, 1, kAnswerBoundMs) <= 0) return 0;
    // The answer is the route itself, as a route change reads.
    for (const auto& event : readNetworkEvents(receive(fd.get()))) {
        if (const auto* route = std::get_if<RouteEvent>(&event)) return route->outputIndex;
    }
    return 0;
}

}  // namespace qirvo::vpn
