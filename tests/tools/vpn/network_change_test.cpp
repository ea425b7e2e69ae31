// When a change of the machine's network restarts the tunnel: the reading of
// the kernel's routing messages and the decision, event by event.
#include "network_change.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qirvo::vpn;

constexpr int kTun = 7;                   // the tunnel's own device
constexpr int kWire = 2;                  // carries the route to the server
constexpr int kOther = 3;                 // some other link
constexpr uint32_t kServer = 0x0ad50702;  // 10.213.7.2

// Builds a LinkEvent in its field order (index, name, usable); the name is left empty unless
// given.
LinkEvent link(int index, bool usable, std::string name = "") {
    return LinkEvent{index, std::move(name), usable};
}
// A default route is destination 0 with prefix length 0, leaving the device that carries it as the
// only thing that varies.
RouteEvent defaultRoute(int via) { return RouteEvent{0, 0, via}; }
RouteEvent route(uint32_t destination, int prefixLength, int via) {
    return RouteEvent{destination, prefixLength, via};
}
// The /24 does not contain kServer, so routes made here stand for changes that should not matter.
RouteEvent hostRoute(int via) { return route(0x0ad60700, 24, via); }  // 10.214.7.0/24

// One event, the clock reading in milliseconds at which it is fed, and what restartFor must answer
// for it.
struct Step {
    NetworkEvent event;
    int64_t atMs;
    bool restarts;
};

// The name becomes the test's suffix through the name generator below, so it must be a valid gtest
// name.
struct WatchCase {
    const char* name;
    std::vector<Step> steps;
    bool up = true;  // the tunnel is up on tun0 (kTun) before the steps
};

class NetworkChangeWatchTest : public testing::TestWithParam<WatchCase> {};

// Every step goes to the same watch in order, so burst timing and link state carry from one step
// to the next.
TEST_P(NetworkChangeWatchTest, RestartsOnceForEachChangeThatMatters) {
    NetworkChangeWatch watch;
    if (GetParam().up) watch.tunnelUp("tun0", kTun, kServer, kWire);
    int step = 0;
    for (const auto& s : GetParam().steps) {
        EXPECT_EQ(watch.restartFor(s.event, s.atMs), s.restarts) << "step " << step;
        ++step;
    }
}

// Burst cases by the numbers: 5000, 5400, 6300 and 7200 are at most 900 ms apart, so one restart
// covers all of them. A gap of 1000 ms starts a new change, and 999 ms does not. Server cases:
// kServer+4 under /30 lies in the next block of four addresses, so the server is outside it. A /30
// or /8 that holds the server does restart.
INSTANTIATE_TEST_SUITE_P(
    Events, NetworkChangeWatchTest,
    testing::Values(
        WatchCase{"DefaultRouteAdded", {{defaultRoute(kOther), 5000, true}}},
        WatchCase{"DefaultRouteWithoutDevice", {{defaultRoute(0), 5000, true}}},
        WatchCase{"OtherRoutesDoNotMatter",
                  {{hostRoute(kWire), 5000, false}, {hostRoute(kOther), 9000, false}}},
        WatchCase{"OwnDefaultRouteIgnored", {{defaultRoute(kTun), 5000, false}}},
        // The route the tunnel's own packets take.
        WatchCase{"HostRouteToTheServer", {{route(kServer, 32, kOther), 5000, true}}},
        WatchCase{"NetworkRouteToTheServer", {{route(0x0ad50700, 30, kWire), 5000, true}}},
        WatchCase{"WideRouteToTheServer", {{route(0x0a000000, 8, kWire), 5000, true}}},
        WatchCase{"NeighbourOfTheServer", {{route(kServer + 4, 30, kWire), 5000, false}}},
        WatchCase{"OwnRouteToTheServerIgnored", {{route(kServer, 32, kTun), 5000, false}}},
        WatchCase{
            "OwnDeviceIgnored",
            {{link(kTun, false, "tun0"), 5000, false}, {link(kTun, true, "tun0"), 7000, false}}},
        // A burst of changes is one change, however long it lasts, as long
        // as no second passes between two of its events.
        WatchCase{"BurstCountsOnce",
                  {{defaultRoute(kOther), 5000, true},
                   {defaultRoute(kOther), 5400, false},
                   {defaultRoute(kWire), 6300, false},
                   {defaultRoute(kWire), 7200, false}}},
        WatchCase{"ASecondApartIsANewChange",
                  {{defaultRoute(kOther), 5000, true}, {defaultRoute(kOther), 6000, true}}},
        WatchCase{"JustUnderASecondIsTheSame",
                  {{defaultRoute(kOther), 5000, true}, {defaultRoute(kOther), 5999, false}}},
        WatchCase{"FirstEventAtClockZero", {{defaultRoute(kOther), 0, true}}},
        // The server's link: down and up again restarts, on the up.
        WatchCase{"ServerLinkDownAndUp",
                  {{link(kWire, false), 5000, false}, {link(kWire, true), 8000, true}}},
        WatchCase{
            "ServerLinkGoneAndBack",
            {{link(kWire, false, "eth0"), 5000, false}, {link(kWire, true, "eth0"), 8000, true}}},
        WatchCase{"ServerLinkBouncesQuickly",
                  {{link(kWire, false), 5000, false}, {link(kWire, true), 5300, true}}},
        WatchCase{"ServerLinkUpOnlyIsNothing",
                  {{link(kWire, true), 5000, false}, {link(kWire, true), 8000, false}}},
        WatchCase{"OtherLinkDownAndUp",
                  {{link(kOther, false), 5000, false}, {link(kOther, true), 8000, false}}},
        WatchCase{"ServerLinkBackWithinTheBurst",
                  {{defaultRoute(kWire), 5000, true},
                   {link(kWire, false), 5500, false},
                   {link(kWire, true), 6200, false}}},
        // Waking up from sleep.
        WatchCase{"WakingUp", {{ResumeEvent{}, 5000, true}}},
        WatchCase{"WakingUpAmidAChange",
                  {{link(kWire, false), 5000, false},
                   {ResumeEvent{}, 5300, true},
                   {link(kWire, true), 5600, false}}},
        // Before the tunnel is first up, nothing restarts.
        WatchCase{"NotUpYet",
                  {{defaultRoute(kOther), 5000, false},
                   {link(kWire, true), 9000, false},
                   {ResumeEvent{}, 12000, false}},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Events seen while restarting are ignored, but they still extend the burst. The event at 8900 is
// within a second of those at 8000 to 8200, so it does not restart. The one at 20000 does.
TEST(NetworkChangeWatchTest, NothingRestartsFromARestartUntilTheTunnelIsUpAgain) {
    NetworkChangeWatch watch;
    watch.tunnelUp("tun0", kTun, kServer, kWire);
    EXPECT_TRUE(watch.restartFor(defaultRoute(kOther), 5000));
    watch.tunnelRestarting();
    // openvpn takes its routes down and the device goes and comes back
    // under a new index.
    EXPECT_FALSE(watch.restartFor(defaultRoute(kWire), 8000));
    EXPECT_FALSE(watch.restartFor(link(kTun, false, "tun0"), 8100));
    EXPECT_FALSE(watch.restartFor(link(9, true, "tun0"), 8200));
    watch.tunnelUp("tun0", 9, kServer, kWire);
    // A change that began while it restarted goes on being the same change.
    EXPECT_FALSE(watch.restartFor(defaultRoute(kOther), 8900));
    EXPECT_TRUE(watch.restartFor(defaultRoute(kOther), 20000));
    // The device's new index is its own.
    EXPECT_FALSE(watch.restartFor(defaultRoute(9), 30000));
}

// A link event that carries the tunnel's name under a new index moves the own index there. After
// that, the default route via 12 counts as the tunnel's own and is ignored.
TEST(NetworkChangeWatchTest, TheOwnDeviceIsFollowedToItsNewIndex) {
    NetworkChangeWatch watch;
    watch.tunnelUp("tun0", kTun, kServer, kWire);
    EXPECT_FALSE(watch.restartFor(link(12, true, "tun0"), 5000));
    EXPECT_FALSE(watch.restartFor(defaultRoute(12), 9000));
}

// Routing messages as the kernel sends them.
class Datagram {
public:
    // ifinfomsg is padded to netlink alignment before any attribute. IFLA_IFNAME carries its
    // terminating NUL. A null name leaves the attribute out, which the reader turns into an empty
    // name.
    Datagram& link(uint16_t type, int index, unsigned flags, const char* name) {
        ifinfomsg info{};
        info.ifi_family = AF_UNSPEC;
        info.ifi_index = index;
        info.ifi_flags = flags;
        std::string body = pad(bytes(info));
        if (name != nullptr) body += attribute(IFLA_IFNAME, std::string(name) + '\0');
        return message(type, body);
    }

    // rtm_table has only eight bits, so tables past 255 are written there as RT_TABLE_UNSPEC and
    // carried in full in RTA_TABLE. For example, table 1000 gives rtm_table UNSPEC and RTA_TABLE
    // 1000. RTA_DST goes in network order and only for a nonzero prefix. RTA_OIF is left out for
    // index 0.
    Datagram& route(uint16_t type, uint8_t family, uint8_t dstLength, uint32_t table, int oif,
                    uint32_t destination = 0) {
        rtmsg info{};
        info.rtm_family = family;
        info.rtm_dst_len = dstLength;
        info.rtm_table = table < 256 ? static_cast<uint8_t>(table) : uint8_t{RT_TABLE_UNSPEC};
        std::string body = pad(bytes(info));
        body += attribute(RTA_TABLE, bytes(table));
        if (dstLength != 0) body += attribute(RTA_DST, bytes(htonl(destination)));
        if (oif != 0) body += attribute(RTA_OIF, bytes(static_cast<uint32_t>(oif)));
        return message(type, body);
    }

    // Appends bytes unchanged, with no header or padding, so hand-made or corrupted messages can
    // be placed between built ones.
    Datagram& raw(const std::string& text) {
        text_ += text;
        return *this;
    }

    const std::string& text() const { return text_; }

private:
    // Copies the object's bytes in host byte order, as netlink headers and attribute numbers are
    // sent.
    template <typename T>
    static std::string bytes(const T& value) {
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // NLMSG_ALIGN rounds up to a multiple of four. For example, 9 bytes become 12.
    static std::string pad(std::string text) {
        text.resize(NLMSG_ALIGN(text.size()), '\0');
        return text;
    }
    // rta_len counts the header and the payload but not the padding after them. For example,
    // "eth0\0" gives rta_len 9 and 12 bytes appended.
    static std::string attribute(uint16_t type, const std::string& payload) {
        rtattr header{static_cast<unsigned short>(RTA_LENGTH(payload.size())), type};
        return pad(bytes(header) + payload);
    }
    // nlmsg_len covers the header and body. The trailing pad keeps the next message aligned, as
    // the reader expects when it steps from one message to the next.
    Datagram& message(uint16_t type, const std::string& body) {
        nlmsghdr header{};
        header.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + body.size());
        header.nlmsg_type = type;
        text_ += pad(pad(bytes(header)) + body);
        return *this;
    }

    std::string text_;
};

// Ten messages give seven events. The local table, table 1000 and the IPv6 route are dropped. The
// RTM_DELLINK and RTM_DELROUTE messages still yield events. wlan0 is up but has no IFF_RUNNING, so
// it is not usable.
TEST(ReadNetworkEventsTest, ReadsLinksAndMainTableIpv4Routes) {
    Datagram datagram;
    datagram.link(RTM_NEWLINK, 2, IFF_UP | IFF_RUNNING, "eth0")
        .link(RTM_NEWLINK, 3, IFF_UP, "wlan0")  // no carrier
        .link(RTM_DELLINK, 7, IFF_UP | IFF_RUNNING, "tun0")
        .link(RTM_NEWLINK, 4, IFF_UP | IFF_RUNNING, nullptr)
        .route(RTM_NEWROUTE, AF_INET, 0, RT_TABLE_MAIN, 2)
        .route(RTM_DELROUTE, AF_INET, 24, RT_TABLE_MAIN, 3, 0x0ad60700)
        .route(RTM_NEWROUTE, AF_INET, 0, RT_TABLE_LOCAL, 2)  // another table
        .route(RTM_NEWROUTE, AF_INET, 0, 1000, 2)            // a table past 255
        .route(RTM_NEWROUTE, AF_INET6, 0, RT_TABLE_MAIN, 2)
        .route(RTM_NEWROUTE, AF_INET, 0, RT_TABLE_MAIN, 0);
    const auto events = readNetworkEvents(datagram.text());
    ASSERT_EQ(events.size(), 7u);
    // std::get throws if the variant at i holds the other kind, so these lambdas also check the
    // order of link and route events.
    const auto linkAt = [&](size_t i) { return std::get<LinkEvent>(events[i]); };
    const auto routeAt = [&](size_t i) { return std::get<RouteEvent>(events[i]); };
    EXPECT_EQ(linkAt(0).index, 2);
    EXPECT_EQ(linkAt(0).name, "eth0");
    EXPECT_TRUE(linkAt(0).usable);
    EXPECT_FALSE(linkAt(1).usable);
    EXPECT_EQ(linkAt(2).name, "tun0");
    EXPECT_FALSE(linkAt(2).usable);  // a removed link is not usable, whatever its flags
    EXPECT_EQ(linkAt(3).name, "");
    EXPECT_EQ(routeAt(4).prefixLength, 0);
    EXPECT_EQ(routeAt(4).outputIndex, 2);
    // The destination was written with htonl and must come back in host order.
    EXPECT_EQ(routeAt(5).destination, 0x0ad60700u);
    EXPECT_EQ(routeAt(5).prefixLength, 24);
    EXPECT_EQ(routeAt(5).outputIndex, 3);
    EXPECT_EQ(routeAt(6).prefixLength, 0);
    EXPECT_EQ(routeAt(6).outputIndex, 0);
}

// The whole message is 44 bytes: a 16-byte header, a 16-byte ifinfomsg and a 12-byte name
// attribute.
TEST(ReadNetworkEventsTest, MessagesCutShortOrOfOtherKindsAreLeftOut) {
    Datagram whole;
    whole.link(RTM_NEWLINK, 2, IFF_UP | IFF_RUNNING, "eth0");
    const std::string one = whole.text();
    // Cut anywhere inside: at most the messages before the cut are read.
    for (size_t cut = 0; cut < one.size(); ++cut) {
        // Every prefix shorter than the message, including the empty one at cut 0, must yield
        // nothing.
        const auto events = readNetworkEvents(std::string_view(one).substr(0, cut));
        EXPECT_TRUE(events.empty()) << cut;
    }
    // A header claiming more than there is, and a message kind we ignore.
    nlmsghdr done{};
    // With nlmsg_len exactly NLMSG_HDRLEN, the reader steps past the DONE message straight onto
    // the link message behind it.
    done.nlmsg_len = NLMSG_HDRLEN;
    done.nlmsg_type = NLMSG_DONE;
    Datagram other;
    other.raw(std::string(reinterpret_cast<const char*>(&done), sizeof done)).raw(one);
    EXPECT_EQ(readNetworkEvents(other.text()).size(), 1u);
    std::string liar = one;
    // Byte 0 is one byte of nlmsg_len. Set to 0x7f in either byte order, the claimed length
    // exceeds the 44 bytes that are there.
    liar[0] = static_cast<char>(0x7f);
    EXPECT_TRUE(readNetworkEvents(liar).empty());
    // An attribute whose length runs past its message is not read.
    std::string badAttribute = one;
    // Offset of the name attribute's rta_len. 0x7f in either of its bytes makes it run past the
    // message, so the link is still read but without a name.
    const size_t at = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifinfomsg));
    badAttribute[at] = static_cast<char>(0x7f);
    const auto events = readNetworkEvents(badAttribute);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<LinkEvent>(events[0]).name, "");
}

}  // namespace
