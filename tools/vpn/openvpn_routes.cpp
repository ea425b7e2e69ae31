/*
 * Notes from the kernel's route notices the routes that one openvpn process adds, and deletes
 * those it left when it ends. take drains the notice socket into the ledger. removeLeft drains it
 * once more, then sends one acknowledged deletion for each noted route over a fresh netlink
 * socket.
 */
#include "openvpn_routes.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "ambient_capability.h"
#include "netlink_exchange.h"
#include "route_socket.h"

namespace qirvo::vpn {

namespace {

using platform::UniqueFd;

constexpr int kReceiveBufferBytes = 1 << 20;
constexpr int kAnswerBoundMs = 1000;

}  // namespace

OpenvpnRoutes::OpenvpnRoutes() : notices_(openRoutingSocket(RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE)) {
    if (notices_.valid()) {
        // A failure to enlarge the buffer is ignored, and notices are then read with the default
        // size.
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
        // ENOBUFS means the kernel dropped notices; reading goes on with those still queued.
        if (got < 0 && (errno == EINTR || errno == ENOBUFS)) continue;
        // Any other failure, or an empty read, ends the draining.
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
    // Held to the end of the function, so it covers the socket's opening and every deletion.
    const EffectiveNetAdmin netAdmin;
    const UniqueFd requests(openRouteNetlink());
    // Without a socket, the routes stay in the ledger and 0 is returned.
    if (!requests.valid()) return 0;
    int removed = 0;
    // Each deletion gets its own sequence number, counting from 1, which its answer is matched by.
    uint32_t sequence = 1;
    for (const RouteKey& route : ledger_.routes()) {
        const std::string request = routeDeletion(route, sequence++);
        const NetlinkOutcome outcome = exchangeAcknowledged(
            requests.get(), reinterpret_cast<const unsigned char*>(request.data()), request.size(),
            kAnswerBoundMs);
        // A deletion that was refused or went unanswered is not counted, and it is not tried
        // again.
        removed += outcome.error == 0 ? 1 : 0;
    }
    // The ledger is emptied whether or not every deletion went through.
    ledger_.clear();
    return removed;
}

}  // namespace qirvo::vpn
