#include "openvpn_routes.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "ambient_capability.h"

namespace qirvo::vpn {

namespace {

using platform::UniqueFd;

constexpr int kReceiveBufferBytes = 1 << 20;
constexpr int kAnswerBoundMs = 1000;

UniqueFd routingSocket(unsigned groups) {
    UniqueFd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd.valid()) return {};
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
    return fd;
}

// Sends one request and waits, within a bound, for the kernel's answer to
// it. True when the kernel did what was asked.
bool ask(int fd, const std::string& request, uint32_t sequence) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
        return false;
    }
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, kAnswerBoundMs) <= 0) return false;
        char buffer[8192];
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, got);
             message = NLMSG_NEXT(message, got)) {
            if (message->nlmsg_seq != sequence || message->nlmsg_type != NLMSG_ERROR) continue;
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
            return error->error == 0;
        }
    }
}

}  // namespace

OpenvpnRoutes::OpenvpnRoutes() : notices_(routingSocket(RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE)) {
    if (notices_.valid()) {
        setsockopt(notices_.get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes,
                   sizeof kReceiveBufferBytes);
    }
}

void OpenvpnRoutes::take(pid_t openvpn) {
    if (!notices_.valid()) return;
    for (;;) {
        char buffer[16384];
        sockaddr_nl from{};
        socklen_t size = sizeof from;
        const ssize_t got = recvfrom(notices_.get(), buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 0 && (errno == EINTR || errno == ENOBUFS)) continue;
        if (got <= 0) return;
        if (from.nl_pid != 0) continue;  // only the kernel speaks here
        for (const RouteNotice& notice :
             readRouteNotices(std::string_view(buffer, static_cast<size_t>(got)))) {
            ledger_.note(notice, static_cast<uint32_t>(openvpn));
        }
    }
}

int OpenvpnRoutes::removeLeft(pid_t openvpn) {
    take(openvpn);
    if (ledger_.routes().empty()) return 0;
    const UniqueFd requests = routingSocket(0);
    if (!requests.valid()) return 0;
    const EffectiveNetAdmin netAdmin;
    int removed = 0;
    uint32_t sequence = 1;
    for (const RouteKey& route : ledger_.routes()) {
        removed += ask(requests.get(), routeDeletion(route, sequence), sequence) ? 1 : 0;
        ++sequence;
    }
    ledger_.clear();
    return removed;
}

}  // namespace qirvo::vpn
