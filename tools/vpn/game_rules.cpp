/*
 * Builds and changes one tunnel's nftables table over a netfilter netlink socket, with libnftnl
 * encoding each object and libmnl packing the messages. Small expression builders each load into
 * or read from register 1, and rule() joins them in the order given, so a load must come before
 * the cmp or set that uses it. Batch frames messages between a batch begin and end, numbering them
 * from the table's shared sequence counter, and commit() maps a refused sequence number back to a
 * readable line. create() makes the table, its chains and shared rules in one batch, addGame()
 * adds a counter and two rules in another, and counts() dumps the counters for readCounts() to
 * parse back by name.
 */
#include "game_rules.h"

#include <libmnl/libmnl.h>
#include <libnftnl/chain.h>
#include <libnftnl/expr.h>
#include <libnftnl/object.h>
#include <libnftnl/rule.h>
#include <libnftnl/table.h>
#include <linux/if_arp.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <utility>

#include "netlink_exchange.h"

namespace qirvo::vpn {

namespace {

// Upper bound in milliseconds on waiting for the kernel's answer, used both by commit and by the
// counter dump.
constexpr int kAnswerBoundMs = 1000;
constexpr int kManglePriority = -150;    // NF_IP_PRI_MANGLE
constexpr int kSourceNatPriority = 100;  // NF_IP_PRI_NAT_SRC
// A counter's name is this prefix followed by the decimal cgroup id; readCounts uses the same
// prefix to recognise and parse it back.
constexpr const char* kCounterPrefix = "game_";

// Deleter that lets unique_ptr free a libnftnl object through that object type's own free
// function.
template <typename T, void (*Free)(const T*)>
struct Freed {
    void operator()(T* object) const { Free(object); }
};
using Table = std::unique_ptr<nftnl_table, Freed<nftnl_table, nftnl_table_free>>;
using Chain = std::unique_ptr<nftnl_chain, Freed<nftnl_chain, nftnl_chain_free>>;
using Rule = std::unique_ptr<nftnl_rule, Freed<nftnl_rule, nftnl_rule_free>>;
using Object = std::unique_ptr<nftnl_obj, Freed<nftnl_obj, nftnl_obj_free>>;

// Expressions, each working on register 1, as nft writes them.
nftnl_expr* expression(const char* name) {
    // A failed allocation becomes bad_alloc, so every builder below returns a non-null expression.
    nftnl_expr* made = nftnl_expr_alloc(name);
    if (made == nullptr) throw std::bad_alloc();
    return made;
}
// Loads the cgroup v2 id of the packet's socket, taken at the given depth of the hierarchy, into
// register 1.
nftnl_expr* socketCgroup(int level) {
    nftnl_expr* e = expression("socket");
    nftnl_expr_set_u32(e, NFTNL_EXPR_SOCKET_KEY, NFT_SOCKET_CGROUPV2);
    nftnl_expr_set_u32(e, NFTNL_EXPR_SOCKET_DREG, NFT_REG_1);
    nftnl_expr_set_u32(e, NFTNL_EXPR_SOCKET_LEVEL, static_cast<uint32_t>(level));
    return e;
}
// Compares register 1 with length bytes of data; when the comparison fails, the rule stops here
// and its later expressions do not run.
nftnl_expr* compare(nft_cmp_ops op, const void* data, uint32_t length) {
    nftnl_expr* e = expression("cmp");
    nftnl_expr_set_u32(e, NFTNL_EXPR_CMP_SREG, NFT_REG_1);
    nftnl_expr_set_u32(e, NFTNL_EXPR_CMP_OP, op);
    nftnl_expr_set(e, NFTNL_EXPR_CMP_DATA, data, length);
    return e;
}
// Compares against the raw bytes of value, so the type of value sets how many bytes are compared
// and must match the width of what was loaded.
template <typename Value>
nftnl_expr* compare(nft_cmp_ops op, Value value) {
    return compare(op, &value, sizeof value);
}
// Reads a packet meta key into register 1; metaSet below writes register 1 into that key instead.
nftnl_expr* metaLoad(nft_meta_keys key) {
    nftnl_expr* e = expression("meta");
    nftnl_expr_set_u32(e, NFTNL_EXPR_META_KEY, key);
    nftnl_expr_set_u32(e, NFTNL_EXPR_META_DREG, NFT_REG_1);
    return e;
}
nftnl_expr* metaSet(nft_meta_keys key) {
    nftnl_expr* e = expression("meta");
    nftnl_expr_set_u32(e, NFTNL_EXPR_META_KEY, key);
    nftnl_expr_set_u32(e, NFTNL_EXPR_META_SREG, NFT_REG_1);
    return e;
}
// Reads a conntrack key into register 1; ctSet below stores register 1 into the connection
// instead.
nftnl_expr* ctLoad(nft_ct_keys key) {
    nftnl_expr* e = expression("ct");
    nftnl_expr_set_u32(e, NFTNL_EXPR_CT_KEY, key);
    nftnl_expr_set_u32(e, NFTNL_EXPR_CT_DREG, NFT_REG_1);
    return e;
}
nftnl_expr* ctSet(nft_ct_keys key) {
    nftnl_expr* e = expression("ct");
    nftnl_expr_set_u32(e, NFTNL_EXPR_CT_KEY, key);
    nftnl_expr_set_u32(e, NFTNL_EXPR_CT_SREG, NFT_REG_1);
    return e;
}
// Puts a 32-bit value into register 1, ahead of the metaSet or ctSet that stores it.
nftnl_expr* immediate(uint32_t value) {
    nftnl_expr* e = expression("immediate");
    nftnl_expr_set_u32(e, NFTNL_EXPR_IMM_DREG, NFT_REG_1);
    nftnl_expr_set(e, NFTNL_EXPR_IMM_DATA, &value, sizeof value);
    return e;
}
// Refers to the named counter object of the rule's table, so each packet that reaches this
// expression is counted there.
nftnl_expr* counterReference(const std::string& name) {
    nftnl_expr* e = expression("objref");
    nftnl_expr_set_u32(e, NFTNL_EXPR_OBJREF_IMM_TYPE, NFT_OBJECT_COUNTER);
    nftnl_expr_set_str(e, NFTNL_EXPR_OBJREF_IMM_NAME, name.c_str());
    return e;
}
// An icmpx reject, so the kernel answers in the packet's own family.
nftnl_expr* rejectProhibited() {
    nftnl_expr* e = expression("reject");
    nftnl_expr_set_u32(e, NFTNL_EXPR_REJECT_TYPE, NFT_REJECT_ICMPX_UNREACH);
    nftnl_expr_set_u8(e, NFTNL_EXPR_REJECT_CODE, NFT_REJECT_ICMPX_ADMIN_PROHIBITED);
    return e;
}

// Each expression is handed to the rule in the order listed; the rule frees them, and the returned
// pointer owns the rule.
Rule rule(const std::string& table, const char* chain, std::initializer_list<nftnl_expr*> parts) {
    Rule made(nftnl_rule_alloc());
    if (!made) throw std::bad_alloc();
    nftnl_rule_set_str(made.get(), NFTNL_RULE_TABLE, table.c_str());
    nftnl_rule_set_str(made.get(), NFTNL_RULE_CHAIN, chain);
    for (nftnl_expr* part : parts) nftnl_rule_add_expr(made.get(), part);
    return made;
}

// "ct mark M meta mark set M": a packet of a game's connection takes its
// mark back.
Rule restoreMark(const std::string& table, const char* chain, uint32_t mark) {
    // The cmp limits the rule to connections that already carry the mark, so every other packet
    // keeps its own meta mark.
    return rule(
        table, chain,
        {ctLoad(NFT_CT_MARK), compare(NFT_CMP_EQ, mark), immediate(mark), metaSet(NFT_META_MARK)});
}

// One transaction of nftables messages, each asking for an answer and
// remembered with what it does, for the line that names a failure.
class Batch {
public:
    // whole names the change as a whole, for a refusal of all of it.
    Batch(uint32_t& sequence, std::string whole) : sequence_(sequence), whole_(std::move(whole)) {
        // The batch writes into buffer_ but is capped at kLimit; the begin message takes the next
        // sequence number.
        batch_ = mnl_nlmsg_batch_start(buffer_.data(), kLimit);
        nftnl_batch_begin(static_cast<char*>(mnl_nlmsg_batch_current(batch_)), sequence_++);
        mnl_nlmsg_batch_next(batch_);
    }
    ~Batch() { mnl_nlmsg_batch_stop(batch_); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    template <typename Payload>
    void add(uint16_t type, uint16_t flags, std::string what, Payload payload) {
        // Each message gets its own sequence number, so an error answer can be matched to its
        // description.
        const uint32_t sequence = sequence_++;
        nlmsghdr* message =
            nftnl_nlmsg_build_hdr(static_cast<char*>(mnl_nlmsg_batch_current(batch_)), type,
                                  NFPROTO_INET, flags | NLM_F_ACK, sequence);
        payload(message);
        // mnl_nlmsg_batch_next returns false once the batch has passed kLimit; the flag makes
        // commit return a line without sending anything.
        if (!mnl_nlmsg_batch_next(batch_)) overflowed_ = true;
        what_.emplace_back(sequence, std::move(what));
    }

    // Empty when the kernel did all of it, else a line.
    std::string commit(mnl_socket* socket) {
        if (overflowed_) return "nftables: the change is too large for one message";
        // The end message closes the transaction, which the kernel applies only as a whole.
        nftnl_batch_end(static_cast<char*>(mnl_nlmsg_batch_current(batch_)), sequence_++);
        mnl_nlmsg_batch_next(batch_);
        const NetlinkOutcome outcome =
            exchangeAcknowledged(mnl_socket_get_fd(socket),
                                 static_cast<const unsigned char*>(mnl_nlmsg_batch_head(batch_)),
                                 mnl_nlmsg_batch_size(batch_), kAnswerBoundMs);
        // Zero means every message was acknowledged without error.
        if (outcome.error == 0) return {};
        // The kernel refuses a transaction as a whole (no permission, no
        // nftables) by refusing its begin.
        std::string what = whole_;
        // A sequence that matches no added message, such as the begin's, leaves the wording that
        // names the whole change.
        for (const auto& [sequence, text] : what_) {
            if (sequence == outcome.sequence) what = text;
        }
        std::string line = "nftables: " + what + " failed: " + strerror(outcome.error);
        if (outcome.error == EPERM) line += " (CAP_NET_ADMIN is needed)";
        return line;
    }

private:
    static constexpr std::size_t kLimit = 8192;
    // Room for the last message to run over the limit, as libmnl asks.
    std::array<char, 2 * kLimit> buffer_{};
    mnl_nlmsg_batch* batch_ = nullptr;
    // A reference to the owning table's counter, so numbers keep increasing across batches and
    // dump requests.
    uint32_t& sequence_;
    std::string whole_;
    // One entry of sequence number and description per added message, searched by commit.
    std::vector<std::pair<uint32_t, std::string>> what_;
    bool overflowed_ = false;
};

// The lambda runs inside batch.add while made is still alive; made is freed when addRule returns,
// after its payload is in the batch buffer.
void addRule(Batch& batch, Rule made, std::string what) {
    batch.add(NFT_MSG_NEWRULE, NLM_F_CREATE | NLM_F_APPEND, std::move(what),
              [&](nlmsghdr* message) { nftnl_rule_nlmsg_build_payload(message, made.get()); });
}

struct ChainKind {
    const char* name;
    const char* type;
    uint32_t hook;
    int priority;
};
// The output chain is of type route, so a mark set there makes the kernel look up the route again;
// postrouting is a nat chain so it can hold the masquerade.
constexpr ChainKind kChains[] = {
    {"output", "route", NF_INET_LOCAL_OUT, kManglePriority},
    {"prerouting", "filter", NF_INET_PRE_ROUTING, kManglePriority},
    {"postrouting", "nat", NF_INET_POST_ROUTING, kSourceNatPriority},
};

// Example: cgroup id 4242 gives the counter name game_4242.
std::string counterName(uint64_t cgroupId) { return kCounterPrefix + std::to_string(cgroupId); }

// The counters in one datagram of a dump of the table's objects.
void readCounts(const std::string& datagram, std::vector<GameCount>& counts) {
    // A datagram may hold several netlink messages; mnl_nlmsg_ok and mnl_nlmsg_next walk them
    // while left counts the bytes not yet read.
    auto* message = reinterpret_cast<const nlmsghdr*>(datagram.data());
    int left = static_cast<int>(datagram.size());
    for (; mnl_nlmsg_ok(message, left); message = mnl_nlmsg_next(message, &left)) {
        // The low byte of nlmsg_type is the nftables message type and the high byte the nfnetlink
        // subsystem; other messages, such as the dump's end, are skipped.
        if ((message->nlmsg_type & 0xff) != NFT_MSG_NEWOBJ) continue;
        const Object object(nftnl_obj_alloc());
        if (!object || nftnl_obj_nlmsg_parse(message, object.get()) < 0) continue;
        if (nftnl_obj_get_u32(object.get(), NFTNL_OBJ_TYPE) != NFT_OBJECT_COUNTER) continue;
        const std::string_view name = nftnl_obj_get_str(object.get(), NFTNL_OBJ_NAME);
        const std::string_view prefix = kCounterPrefix;
        if (!name.starts_with(prefix)) continue;
        GameCount count;
        const auto digits = name.substr(prefix.size());
        const auto read =
            std::from_chars(digits.data(), digits.data() + digits.size(), count.cgroupId);
        // Only a name whose whole tail is a decimal number that fits in cgroupId is kept;
        // game_12x, or a number too large, is skipped.
        if (read.ec != std::errc() || read.ptr != digits.data() + digits.size()) continue;
        count.packets = nftnl_obj_get_u64(object.get(), NFTNL_OBJ_CTR_PKTS);
        count.bytes = nftnl_obj_get_u64(object.get(), NFTNL_OBJ_CTR_BYTES);
        counts.push_back(count);
    }
}

}  // namespace

// Any early return frees made, and its destructor closes the socket if it was opened.
std::unique_ptr<GameRuleTable> GameRuleTable::create(std::string_view device,
                                                     const GameRouteNumbers& numbers,
                                                     std::string& failure) {
    std::unique_ptr<GameRuleTable> made(new GameRuleTable);
    made->name_ = "qirvo_" + std::string(device);
    made->numbers_ = numbers;
    made->socket_ = mnl_socket_open2(NETLINK_NETFILTER, SOCK_CLOEXEC);
    if (made->socket_ == nullptr) {
        failure = std::string("nftables: cannot open a netfilter netlink socket: ") +
                  strerror(errno) +
                  (errno == EPROTONOSUPPORT ? " (no nftables in this kernel)" : "");
        return nullptr;
    }
    // MNL_SOCKET_AUTOPID lets the kernel choose the port id.
    if (mnl_socket_bind(made->socket_, 0, MNL_SOCKET_AUTOPID) < 0) {
        failure = std::string("nftables: cannot bind the netlink socket: ") + strerror(errno);
        return nullptr;
    }

    const std::string& name = made->name_;
    Batch batch(made->sequence_, "changing table inet " + name);
    const Table table(nftnl_table_alloc());
    if (!table) throw std::bad_alloc();
    nftnl_table_set_str(table.get(), NFTNL_TABLE_NAME, name.c_str());
    nftnl_table_set_u32(table.get(), NFTNL_TABLE_FLAGS, NFT_TABLE_F_OWNER);
    // NLM_F_EXCL makes the whole transaction fail if a table of this name already exists, instead
    // of reusing that table.
    batch.add(NFT_MSG_NEWTABLE, NLM_F_CREATE | NLM_F_EXCL,
              "creating table inet " + name + ", owned by its socket",
              [&](nlmsghdr* message) { nftnl_table_nlmsg_build_payload(message, table.get()); });
    for (const ChainKind& kind : kChains) {
        const Chain chain(nftnl_chain_alloc());
        if (!chain) throw std::bad_alloc();
        nftnl_chain_set_str(chain.get(), NFTNL_CHAIN_TABLE, name.c_str());
        nftnl_chain_set_str(chain.get(), NFTNL_CHAIN_NAME, kind.name);
        nftnl_chain_set_str(chain.get(), NFTNL_CHAIN_TYPE, kind.type);
        nftnl_chain_set_u32(chain.get(), NFTNL_CHAIN_HOOKNUM, kind.hook);
        nftnl_chain_set_s32(chain.get(), NFTNL_CHAIN_PRIO, kind.priority);
        // An accept policy lets every packet the rules do not act on pass unchanged.
        nftnl_chain_set_u32(chain.get(), NFTNL_CHAIN_POLICY, NF_ACCEPT);
        batch.add(
            NFT_MSG_NEWCHAIN, NLM_F_CREATE | NLM_F_EXCL,
            std::string("creating the ") + kind.type + " chain " + kind.name,
            [&](nlmsghdr* message) { nftnl_chain_nlmsg_build_payload(message, chain.get()); });
    }
    addRule(batch, restoreMark(name, "output", numbers.mark),
            "adding the rule restoring the mark of games' connections (ct mark) to output");
    addRule(batch, restoreMark(name, "prerouting", numbers.mark),
            "adding the rule restoring the mark of games' replies (ct mark) to prerouting");
    // Compared as 32 bits, the width the meta oif key loads.
    const auto tunIndex = static_cast<uint32_t>(numbers.tunIndex);
    // Masquerades only packets that carry the mark and leave through the tun device, in that order
    // of checks.
    addRule(batch,
            rule(name, "postrouting",
                 {metaLoad(NFT_META_MARK), compare(NFT_CMP_EQ, numbers.mark),
                  metaLoad(NFT_META_OIF), compare(NFT_CMP_EQ, tunIndex), expression("masq")}),
            "adding the masquerade rule");
    // On failure made is dropped and its socket closed; the transaction was refused, so no part of
    // it stays.
    failure = batch.commit(made->socket_);
    if (!failure.empty()) return nullptr;
    return made;
}

// Closing the socket is what makes the kernel remove the owned table, with every game's rules and
// counters.
GameRuleTable::~GameRuleTable() {
    if (socket_ != nullptr) mnl_socket_close(socket_);
}

// The counter and both rules go in one batch, so a failure leaves none of them; the counter comes
// first because the IPv4 rule refers to it by name.
std::string GameRuleTable::addGame(const GameCgroup& game) {
    const std::string counter = counterName(game.id);
    Batch batch(sequence_, "changing table inet " + name_);
    const Object object(nftnl_obj_alloc());
    if (!object) throw std::bad_alloc();
    nftnl_obj_set_str(object.get(), NFTNL_OBJ_TABLE, name_.c_str());
    nftnl_obj_set_str(object.get(), NFTNL_OBJ_NAME, counter.c_str());
    nftnl_obj_set_u32(object.get(), NFTNL_OBJ_TYPE, NFT_OBJECT_COUNTER);
    const std::string of = " of game \"" + game.path + "\"";
    batch.add(NFT_MSG_NEWOBJ, NLM_F_CREATE | NLM_F_EXCL, "adding the counter" + of,
              [&](nlmsghdr* message) { nftnl_obj_nlmsg_build_payload(message, object.get()); });
    const std::string matched = " (socket cgroupv2 level " + std::to_string(game.level) + ")";
    // Sized to match the meta keys they are compared with: nfproto is one byte, oiftype two.
    const uint8_t ipv4 = NFPROTO_IPV4;
    const uint8_t ipv6 = NFPROTO_IPV6;
    const uint16_t loopback = ARPHRD_LOOPBACK;
    // Sets both the packet mark and the conntrack mark before counting; the conntrack mark is what
    // restoreMark reads for the connection's later packets and replies.
    addRule(batch,
            rule(name_, "output",
                 {socketCgroup(game.level), compare(NFT_CMP_EQ, game.id),
                  metaLoad(NFT_META_NFPROTO), compare(NFT_CMP_EQ, ipv4), metaLoad(NFT_META_OIFTYPE),
                  compare(NFT_CMP_NEQ, loopback), immediate(numbers_.mark), metaSet(NFT_META_MARK),
                  immediate(numbers_.mark), ctSet(NFT_CT_MARK), counterReference(counter)}),
            "adding the rule marking the IPv4" + of + matched);
    // Same match as the IPv4 rule but for IPv6, ending in a reject instead of marking.
    addRule(batch,
            rule(name_, "output",
                 {socketCgroup(game.level), compare(NFT_CMP_EQ, game.id),
                  metaLoad(NFT_META_NFPROTO), compare(NFT_CMP_EQ, ipv6), metaLoad(NFT_META_OIFTYPE),
                  compare(NFT_CMP_NEQ, loopback), rejectProhibited()}),
            "adding the rule refusing the IPv6" + of + matched);
    return batch.commit(socket_);
}

// The filter object puts this table's name and the counter type into the dump request, so only
// those objects come back.
std::optional<std::vector<GameCount>> GameRuleTable::counts() {
    // Room for one header and the small filter payload.
    alignas(nlmsghdr) unsigned char request[1024];
    nlmsghdr* message = nftnl_nlmsg_build_hdr(reinterpret_cast<char*>(request), NFT_MSG_GETOBJ,
                                              NFPROTO_INET, NLM_F_DUMP, sequence_++);
    const Object filter(nftnl_obj_alloc());
    if (!filter) throw std::bad_alloc();
    nftnl_obj_set_str(filter.get(), NFTNL_OBJ_TABLE, name_.c_str());
    nftnl_obj_set_u32(filter.get(), NFTNL_OBJ_TYPE, NFT_OBJECT_COUNTER);
    nftnl_obj_nlmsg_build_payload(message, filter.get());
    const auto datagrams =
        dumpAnswer(mnl_socket_get_fd(socket_), request, message->nlmsg_len, kAnswerBoundMs);
    // nullopt only when dumpAnswer gives nothing; an answer without counters yields an empty
    // vector.
    if (!datagrams) return std::nullopt;
    std::vector<GameCount> counts;
    for (const auto& datagram : *datagrams) readCounts(datagram, counts);
    return counts;
}

}  // namespace qirvo::vpn
