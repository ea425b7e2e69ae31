#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qirvo::vpn {

// The IPv4 policy route that takes a game's marked packets into the
// tunnel, in the kernel's routing messages:
//   ip rule add priority kGameRulePriority fwmark M/0xffffffff lookup T
//   ip route replace default dev TUN src ADDRESS scope link table T
//   net.ipv4.conf.TUN.src_valid_mark = 1
// The rule comes before "main" (32766), so a marked packet takes T's
// default route; the local table (priority 0) still comes first, so a
// game's packets to this machine's own addresses stay on it.
// src_valid_mark lets reverse-path filtering look the source of a reply up
// with its mark restored (through T), so strict filtering keeps the
// replies that come in on the tun device. It stays set on the tun device,
// which goes with the tunnel.

// Numbers of one tunnel, made from its tun device's interface index (unique
// among the devices alive in the network namespace at any time), so two
// users' tunnels at once never share a mark or a table:
//   M = T = kGameRouteTag | index.
// A rule of this shape whose device is gone was left by a run killed
// together with its guard; a start removes such rules (leftoverGameRules).
inline constexpr uint32_t kGameRouteTag = 0x51000000;
inline constexpr uint32_t kGameRouteTagMask = 0xff000000;
inline constexpr uint32_t kGameRulePriority = 32000;

struct GameRouteNumbers {
    int tunIndex = 0;
    uint32_t mark = 0;   // the packet and connection mark of the tunnel's games
    uint32_t table = 0;  // the routing table holding the tunnel's default route
    bool operator==(const GameRouteNumbers&) const = default;
};

// Nothing for an index of 0, a negative one, or one too large for the tag.
std::optional<GameRouteNumbers> gameRouteNumbersFor(int tunIndex);

// One IPv4 policy rule as a dump of the kernel's rules reads it.
struct PolicyRule {
    uint32_t priority = 0;
    uint32_t mark = 0;
    uint32_t markMask = 0;
    uint32_t table = 0;
    uint8_t action = 0;           // FR_ACT_*
    bool otherSelectors = false;  // source, destination, interface, ports, ...
    bool operator==(const PolicyRule&) const = default;
};

// The rules in one datagram of an RTM_GETRULE dump (AF_INET); messages of
// other kinds or families, and messages cut short, are left out.
std::vector<PolicyRule> readPolicyRules(std::string_view datagram);

// The tunnel index of a rule of ours: priority kGameRulePriority, action
// "to table", mask 0xffffffff, mark == table, the tag in both, nothing else
// selected. Nothing for any other rule.
std::optional<int> gameRuleTunIndex(const PolicyRule& rule);

// The rules of ours to remove before a start on ownIndex: those of a device
// that no longer exists (linkExists false) and those of ownIndex itself
// (a run on this device before, which the start replaces). Rules of other
// live devices are other tunnels' and stay.
std::vector<PolicyRule> leftoverGameRules(const std::vector<PolicyRule>& rules, int ownIndex,
                                          const std::function<bool(int)>& linkExists);

// Routing messages, written into a caller's buffer with NLM_F_ACK asked;
// each returns the length written, 0 when the buffer is too small. They
// allocate nothing, so a forked child may use what was written before.
inline constexpr std::size_t kRouteMessageBytes = 256;

// RTM_NEWRULE (create, fail when it exists) or RTM_DELRULE for the rule.
std::size_t writeGameRule(unsigned char* buffer, std::size_t size, bool add, const PolicyRule& rule,
                          uint32_t sequence);
// The rule of a tunnel, as written above.
PolicyRule gameRuleOf(const GameRouteNumbers& numbers);

// RTM_NEWROUTE (create or replace) or RTM_DELROUTE of the default route in
// the tunnel's table over its device, from its address (ignored when
// deleting).
std::size_t writeGameRoute(unsigned char* buffer, std::size_t size, bool add,
                           const GameRouteNumbers& numbers, in_addr source, uint32_t sequence);

// RTM_SETLINK turning src_valid_mark on for the device.
std::size_t writeSourceValidMark(unsigned char* buffer, std::size_t size, int index,
                                 uint32_t sequence);

// RTM_GETRULE dump of the IPv4 rules.
std::size_t writeRuleDump(unsigned char* buffer, std::size_t size, uint32_t sequence);

}  // namespace qirvo::vpn
