// The routes openvpn adds, as the kernel's notices tell them: read, kept
// by the asker's port, forgotten when they go, and the request that
// deletes one.
#include "route_notice.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>

#include <string>
#include <vector>

namespace {

using namespace qirvo::vpn;

std::string address(int family, const char* text) {
    unsigned char bytes[16];
    inet_pton(family, text, bytes);
    return std::string(reinterpret_cast<char*>(bytes), family == AF_INET ? 4 : 16);
}

RouteKey route(const char* destination, int length, const char* gateway, uint32_t link,
               int family = AF_INET) {
    RouteKey key;
    key.family = static_cast<uint8_t>(family);
    key.prefixLength = static_cast<uint8_t>(length);
    key.table = RT_TABLE_MAIN;
    if (destination) key.destination = address(family, destination);
    if (gateway) key.gateway = address(family, gateway);
    key.outputIndex = link;
    key.priority = family == AF_INET6 ? 1024 : 0;
    return key;
}

// A notice as the kernel sends it: the deletion request's own message with
// the kind and the asker's port the notice names.
std::string notice(const RouteKey& key, bool added, uint32_t port) {
    std::string message = routeDeletion(key, 0);
    auto* header = reinterpret_cast<nlmsghdr*>(message.data());
    header->nlmsg_type = added ? RTM_NEWROUTE : RTM_DELROUTE;
    header->nlmsg_pid = port;
    header->nlmsg_flags = 0;
    return message;
}

TEST(RouteNoticeTest, ReadsEachNoticeOfADatagramWithItsAsker) {
    const RouteKey server = route("10.213.9.2", 32, "10.216.9.1", 4);
    const RouteKey pushed = route("fd00:97::", 64, "fd00::1", 4, AF_INET6);
    const std::string datagram = notice(server, true, 4242) + notice(pushed, false, 0);
    const std::vector<RouteNotice> notices = readRouteNotices(datagram);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[0].added);
    EXPECT_EQ(notices[0].port, 4242u);
    EXPECT_EQ(notices[0].route, server);
    EXPECT_FALSE(notices[1].added);
    EXPECT_EQ(notices[1].route, pushed);
    // Cut short, the whole first notice still reads.
    EXPECT_EQ(readRouteNotices(datagram.substr(0, datagram.size() - 3)).size(), 1u);
}

TEST(RouteNoticeTest, TheLedgerKeepsWhatTheAskerAddedUntilItGoes) {
    const RouteKey server = route("10.213.9.2", 32, "10.216.9.1", 4);
    const RouteKey pushed = route("10.97.0.0", 16, "10.216.9.1", 4);
    const RouteKey dhcp = route(nullptr, 0, "10.216.9.1", 4);
    RouteLedger ledger;
    const uint32_t openvpn = 4242;
    const struct {
        RouteKey route;
        bool added;
        uint32_t port;
    } steps[] = {
        {server, true, openvpn},
        {pushed, true, openvpn},
        {dhcp, true, 17},           // somebody else's
        {dhcp, true, 0},            // the kernel's own
        {server, false, openvpn},   // openvpn took it away itself
        {pushed, true, openvpn},    // told twice, kept once
    };
    for (const auto& step : steps) ledger.note({step.added, step.port, step.route}, openvpn);
    EXPECT_EQ(ledger.routes(), std::vector<RouteKey>{pushed});
    ledger.note({false, 0, pushed}, openvpn);  // gone with its link
    EXPECT_TRUE(ledger.routes().empty());
}

}  // namespace
