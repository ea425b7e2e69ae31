/*
 * Builds and reads the rtnetlink messages for one tunnel's game route; the functions only fill or
 * read buffers and open no socket. gameRouteNumbersFor derives a single tagged value that serves
 * as both mark and table. gameRuleOf, writeGameRule, writeGameRoute and writeSourceValidMark turn
 * those numbers into requests in a caller's buffer through startMessage, and each returns 0 when
 * the buffer is too small. writeRuleDump asks the kernel for its IPv4 rules. readPolicyRules
 * parses each reply datagram into PolicyRule values, and gameRuleTunIndex and leftoverGameRules
 * pick out the rules that have the shape gameRuleOf writes.
 */
#include "game_route.h"

#include <libmnl/libmnl.h>
#include <linux/fib_rules.h>
#include <linux/if_link.h>
#include <linux/ip.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

namespace qirvo::vpn {

namespace {

// The low 24 bits (0x00ffffff): the part of a mark or table that holds the interface index, so the
// largest index that can be used is 16777215.
constexpr uint32_t kIndexMask = ~kGameRouteTagMask;

// A message of the given type with its family header, or nothing when the
// buffer cannot hold both.
template <typename FamilyHeader>
nlmsghdr* startMessage(unsigned char* buffer, std::size_t size, uint16_t type, uint16_t flags,
                       uint32_t sequence, FamilyHeader** header) {
    // Checks for room for the netlink header and the aligned family header before writing
    // anything. libmnl zeroes both parts as it adds them, so any field a caller leaves unset stays
    // 0.
    if (size < MNL_NLMSG_HDRLEN + MNL_ALIGN(sizeof(FamilyHeader))) return nullptr;
    nlmsghdr* message = mnl_nlmsg_put_header(buffer);
    message->nlmsg_type = type;
    message->nlmsg_flags = flags;
    message->nlmsg_seq = sequence;
    *header = static_cast<FamilyHeader*>(mnl_nlmsg_put_extra_header(message, sizeof(FamilyHeader)));
    return message;
}

// The mnl_attr_parse callback that fills the PolicyRule passed as data. A u32 attribute of the
// wrong size is skipped, which leaves the field as it was. The callback always returns MNL_CB_OK,
// so one odd attribute never ends the parse.
int readRuleAttribute(const nlattr* attribute, void* data) {
    auto& rule = *static_cast<PolicyRule*>(data);
    const auto u32 = [&](uint32_t& into) {
        if (mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0) into = mnl_attr_get_u32(attribute);
    };
    switch (mnl_attr_get_type(attribute)) {
        case FRA_PRIORITY:
            u32(rule.priority);
            break;
        case FRA_FWMARK:
            u32(rule.mark);
            break;
        case FRA_FWMASK:
            u32(rule.markMask);
            break;
        case FRA_TABLE:
            // This overrides the 8-bit table from the header, so a table above 255 reaches the
            // reader only through this attribute.
            u32(rule.table);
            break;
        // What a rule of ours never has.
        case FRA_DST:
        case FRA_SRC:
        case FRA_IIFNAME:
        case FRA_OIFNAME:
        case FRA_GOTO:
        case FRA_FLOW:
        case FRA_TUN_ID:
        case FRA_UID_RANGE:
        case FRA_IP_PROTO:
        case FRA_SPORT_RANGE:
        case FRA_DPORT_RANGE:
        case FRA_L3MDEV:
            // The presence of any of these is enough, whatever its value, to stop gameRuleTunIndex
            // from claiming the rule.
            rule.otherSelectors = true;
            break;
        default:
            break;
    }
    return MNL_CB_OK;
}

}  // namespace

std::optional<GameRouteNumbers> gameRouteNumbersFor(int tunIndex) {
    // Example: index 5 gives 0x51000005 as both mark and table, and index 0x01000000 is past the
    // mask and gives nothing.
    if (tunIndex <= 0 || static_cast<uint32_t>(tunIndex) > kIndexMask) return std::nullopt;
    const uint32_t tagged = kGameRouteTag | static_cast<uint32_t>(tunIndex);
    return GameRouteNumbers{tunIndex, tagged, tagged};
}

std::vector<PolicyRule> readPolicyRules(std::string_view datagram) {
    std::vector<PolicyRule> rules;
    // left counts the bytes still unread, and mnl_nlmsg_ok fails on a message whose length runs
    // past them, so a truncated last message ends the walk.
    const auto* message = reinterpret_cast<const nlmsghdr*>(datagram.data());
    int left = static_cast<int>(datagram.size());
    for (; mnl_nlmsg_ok(message, left); message = mnl_nlmsg_next(message, &left)) {
        if (message->nlmsg_type != RTM_NEWRULE) continue;
        if (mnl_nlmsg_get_payload_len(message) < sizeof(fib_rule_hdr)) continue;
        const auto* header = static_cast<const fib_rule_hdr*>(mnl_nlmsg_get_payload(message));
        if (header->family != AF_INET) continue;
        PolicyRule rule;
        rule.table = header->table;
        rule.action = header->action;
        // Selectors carried in the fixed header (prefix lengths, tos, the invert flag) count as
        // well as those carried in attributes.
        rule.otherSelectors = header->dst_len != 0 || header->src_len != 0 || header->tos != 0 ||
                              (header->flags & FIB_RULE_INVERT) != 0;
        // A rule whose attributes fail to parse is dropped whole, never kept half filled.
        if (mnl_attr_parse(message, sizeof(fib_rule_hdr), readRuleAttribute, &rule) < 0) continue;
        rules.push_back(rule);
    }
    return rules;
}

std::optional<int> gameRuleTunIndex(const PolicyRule& rule) {
    // Every test must pass. For example, priority 32000, action to-table, mask 0xffffffff, and
    // mark and table both 0x51000005 give index 5, while the same rule with table 0x52000005 gives
    // nothing.
    if (rule.priority != kGameRulePriority || rule.action != FR_ACT_TO_TBL ||
        rule.markMask != 0xffffffff || rule.mark != rule.table || rule.otherSelectors ||
        (rule.table & kGameRouteTagMask) != kGameRouteTag) {
        return std::nullopt;
    }
    const auto index = static_cast<int>(rule.table & kIndexMask);
    // A tag with index 0 is refused, matching gameRouteNumbersFor, which never produces index 0.
    if (index == 0) return std::nullopt;
    return index;
}

std::vector<PolicyRule> leftoverGameRules(const std::vector<PolicyRule>& rules, int ownIndex,
                                          const std::function<bool(int)>& linkExists) {
    std::vector<PolicyRule> leftovers;
    for (const auto& rule : rules) {
        const auto index = gameRuleTunIndex(rule);
        // Because of short-circuiting, linkExists is asked only about other indices; a rule of
        // ownIndex is listed even though its device exists.
        if (index && (*index == ownIndex || !linkExists(*index))) leftovers.push_back(rule);
    }
    return leftovers;
}

PolicyRule gameRuleOf(const GameRouteNumbers& numbers) {
    PolicyRule rule;
    rule.priority = kGameRulePriority;
    rule.mark = numbers.mark;
    rule.markMask = 0xffffffff;
    rule.table = numbers.table;
    rule.action = FR_ACT_TO_TBL;
    return rule;
}

// Adding uses NLM_F_EXCL, so the kernel refuses a rule that already exists instead of adding a
// second copy. A delete is matched on the same fields.
std::size_t writeGameRule(unsigned char* buffer, std::size_t size, bool add, const PolicyRule& rule,
                          uint32_t sequence) {
    fib_rule_hdr* header = nullptr;
    nlmsghdr* message = startMessage(
        buffer, size, add ? RTM_NEWRULE : RTM_DELRULE,
        NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_EXCL : 0), sequence, &header);
    if (message == nullptr) return 0;
    header->family = AF_INET;
    header->action = rule.action;
    // A table above 255 goes in its attribute only.
    header->table =
        rule.table < 256 ? static_cast<uint8_t>(rule.table) : static_cast<uint8_t>(RT_TABLE_UNSPEC);
    // The && chain stops at the first attribute that does not fit and returns 0. The partly
    // written bytes stay in the buffer but their length is not reported.
    const bool written = mnl_attr_put_u32_check(message, size, FRA_PRIORITY, rule.priority) &&
                         mnl_attr_put_u32_check(message, size, FRA_FWMARK, rule.mark) &&
                         mnl_attr_put_u32_check(message, size, FRA_FWMASK, rule.markMask) &&
                         mnl_attr_put_u32_check(message, size, FRA_TABLE, rule.table);
    return written ? message->nlmsg_len : 0;
}

std::size_t writeGameRoute(unsigned char* buffer, std::size_t size, bool add,
                           const GameRouteNumbers& numbers, in_addr source, uint32_t sequence) {
    rtmsg* header = nullptr;
    // NLM_F_REPLACE on an add overwrites a default route already in the table instead of failing
    // on it.
    nlmsghdr* message = startMessage(
        buffer, size, add ? RTM_NEWROUTE : RTM_DELROUTE,
        NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_REPLACE : 0), sequence, &header);
    if (message == nullptr) return 0;
    header->rtm_family = AF_INET;
    header->rtm_dst_len = 0;
    // The table is left unspecified in the header and set through RTA_TABLE, because tagged tables
    // exceed 255.
    header->rtm_table = RT_TABLE_UNSPEC;
    header->rtm_protocol = RTPROT_STATIC;
    header->rtm_scope = add ? RT_SCOPE_LINK : RT_SCOPE_NOWHERE;
    header->rtm_type = add ? RTN_UNICAST : RTN_UNSPEC;
    bool written =
        mnl_attr_put_u32_check(message, size, RTA_TABLE, numbers.table) &&
        mnl_attr_put_u32_check(message, size, RTA_OIF, static_cast<uint32_t>(numbers.tunIndex));
    // A delete sends no source and names the route by table, device and the zero-length
    // destination.
    if (add)
        written = written && mnl_attr_put_check(message, size, RTA_PREFSRC, sizeof source, &source);
    return written ? message->nlmsg_len : 0;
}

std::size_t writeSourceValidMark(unsigned char* buffer, std::size_t size, int index,
                                 uint32_t sequence) {
    ifinfomsg* header = nullptr;
    nlmsghdr* message =
        startMessage(buffer, size, RTM_SETLINK, NLM_F_REQUEST | NLM_F_ACK, sequence, &header);
    if (message == nullptr) return 0;
    header->ifi_family = AF_UNSPEC;
    header->ifi_index = index;
    // The nests are IFLA_AF_SPEC, then AF_INET, then IFLA_INET_CONF. Each starts only if the one
    // before fitted, and they are closed in the reverse order once the value is in. An early
    // return reports 0.
    nlattr* spec = mnl_attr_nest_start_check(message, size, IFLA_AF_SPEC);
    nlattr* inet = spec ? mnl_attr_nest_start_check(message, size, AF_INET) : nullptr;
    nlattr* conf = inet ? mnl_attr_nest_start_check(message, size, IFLA_INET_CONF) : nullptr;
    if (conf == nullptr || !mnl_attr_put_u32_check(message, size, IPV4_DEVCONF_SRC_VMARK, 1)) {
        return 0;
    }
    mnl_attr_nest_end(message, conf);
    mnl_attr_nest_end(message, inet);
    mnl_attr_nest_end(message, spec);
    return message->nlmsg_len;
}

// NLM_F_DUMP asks for every rule, and the AF_INET family limits the answer to IPv4 rules.
std::size_t writeRuleDump(unsigned char* buffer, std::size_t size, uint32_t sequence) {
    fib_rule_hdr* header = nullptr;
    nlmsghdr* message =
        startMessage(buffer, size, RTM_GETRULE, NLM_F_REQUEST | NLM_F_DUMP, sequence, &header);
    if (message == nullptr) return 0;
    header->family = AF_INET;
    return message->nlmsg_len;
}

}  // namespace qirvo::vpn
