/*
 * Puts a tunnel's game routing in place and then serves it. start checks the device and address,
 * derives the numbers, starts the guard, raises CAP_NET_ADMIN, clears leftover rules and creates
 * the nftables table. It then sends three acknowledged requests in order: src_valid_mark, the
 * default route, and the rule. On any failure it returns with only the failure set, and the partly
 * built GameRouting is destroyed with it. addGame and traffic go through the table with the
 * capability raised for the call.
 */
#include "game_routing.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cerrno>
#include <cstring>

#include "ambient_capability.h"
#include "game_rules.h"
#include "netlink_exchange.h"
#include "platform/unique_fd.h"
#include "route_guard.h"

namespace qirvo::vpn {

namespace {

// The time limit in milliseconds for each netlink answer.
constexpr int kAnswerBoundMs = 1000;

bool linkExists(int index) {
    char name[IF_NAMESIZE];
    // Used as the linkExists callback: an index with no name means its device is gone.
    return if_indextoname(static_cast<unsigned>(index), name) != nullptr;
}

// Removes the rules left by runs killed together with their guards. What
// cannot be read or removed here is left: the start goes on, and a rule
// in the way shows when ours is added.
void removeLeftovers(int fd, int ownIndex, uint32_t& sequence) {
    unsigned char request[kRouteMessageBytes];
    // The sequence counter is passed by reference and advanced for each request, so start
    // continues numbering after the dump and the deletes.
    const std::size_t length = writeRuleDump(request, sizeof request, sequence++);
    const auto datagrams = dumpAnswer(fd, request, length, kAnswerBoundMs);
    if (!datagrams) return;
    std::vector<PolicyRule> rules;
    for (const auto& datagram : *datagrams) {
        for (const auto& rule : readPolicyRules(datagram)) rules.push_back(rule);
    }
    for (const auto& rule : leftoverGameRules(rules, ownIndex, linkExists)) {
        const std::size_t bytes = writeGameRule(request, sizeof request, false, rule, sequence++);
        // The result is ignored; a rule that fails to go stays, and shows later when the new rule
        // is added with NLM_F_EXCL.
        exchangeAcknowledged(fd, request, bytes, kAnswerBoundMs);
    }
}

std::string requestFailure(const std::string& what, int error) {
    std::string line = "routing: " + what + " failed: " + strerror(error);
    if (error == EPERM) line += " (CAP_NET_ADMIN is needed)";
    return line;
}

}  // namespace

GameRoutingStart GameRouting::start(std::string_view device, std::string_view address) {
    GameRoutingStart result;
    const std::string deviceName(device);
    // A name of IF_NAMESIZE bytes or more cannot be a device name, so it is treated as index 0
    // without calling if_nametoindex.
    const unsigned index = deviceName.size() < IF_NAMESIZE ? if_nametoindex(deviceName.c_str()) : 0;
    if (index == 0) {
        result.failure = "routing: no network device \"" + deviceName + "\"";
        return result;
    }
    const auto numbers = gameRouteNumbersFor(static_cast<int>(index));
    if (!numbers) {
        result.failure = "routing: the index of \"" + deviceName + "\" is too large for a mark";
        return result;
    }
    in_addr source{};
    // inet_pton returns 1 only for a complete dotted IPv4 address; the result becomes the route's
    // source.
    if (inet_pton(AF_INET, std::string(address).c_str(), &source) != 1) {
        result.failure = "routing: \"" + std::string(address) + "\" is not an IPv4 address";
        return result;
    }

    // The constructor is private, so new is used here rather than make_unique.
    std::unique_ptr<GameRouting> routing(new GameRouting);
    routing->numbers_ = *numbers;
    // The guard comes first: whatever is installed from here on has it. It
    // is forked before the capability is raised, so it waits without it.
    routing->guard_ = RouteGuard::start(*numbers, result.failure);
    if (!routing->guard_) return result;

    const EffectiveNetAdmin netAdmin;

    const platform::UniqueFd fd(openRouteNetlink());
    if (!fd.valid()) {
        result.failure = std::string("routing: cannot open a routing socket: ") + strerror(errno);
        return result;
    }
    uint32_t sequence = 1;
    // Leftovers go before anything is added, so an old rule for this same index cannot make the
    // NLM_F_EXCL add fail.
    removeLeftovers(fd.get(), numbers->tunIndex, sequence);

    routing->table_ = GameRuleTable::create(deviceName, *numbers, result.failure);
    if (!routing->table_) return result;

    unsigned char message[kRouteMessageBytes];
    // Each request is written into the one buffer just before it is sent.
    const auto request = [&](const std::string& what, std::size_t bytes) {
        const int error =
            bytes == 0 ? EMSGSIZE
                       : exchangeAcknowledged(fd.get(), message, bytes, kAnswerBoundMs).error;
        if (error != 0) result.failure = requestFailure(what, error);
        return error == 0;
    };
    const std::string table = std::to_string(numbers->table);
    if (!request("setting src_valid_mark on \"" + deviceName + "\"",
                 writeSourceValidMark(message, sizeof message, numbers->tunIndex, sequence++)) ||
        !request("adding the default route over \"" + deviceName + "\" to table " + table,
                 writeGameRoute(message, sizeof message, true, *numbers, source, sequence++)) ||
        !request(
            "adding the rule from mark " + std::to_string(numbers->mark) + " to table " + table,
            writeGameRule(message, sizeof message, true, gameRuleOf(*numbers), sequence++))) {
        // On failure, routing goes out of scope here, and its members remove what was already
        // installed.
        return result;
    }
    result.routing = std::move(routing);
    return result;
}

GameRouting::~GameRouting() = default;

std::string GameRouting::addGame(const GameCgroup& game) {
    for (const auto& routed : games_) {
        // A game whose cgroup id is already routed counts as in place, and the table is not
        // touched.
        if (routed.id == game.id) return {};
    }
    if (games_.size() >= kMaxGames) {
        return "routing: no more than " + std::to_string(kMaxGames) + " games at once; \"" +
               game.path + "\" is not routed";
    }
    const EffectiveNetAdmin netAdmin;
    std::string failure = table_->addGame(game);
    // A game is recorded only when the table accepted it, so traffic lists only routed games.
    if (failure.empty()) games_.push_back(game);
    return failure;
}

std::vector<GameTraffic> GameRouting::traffic() {
    std::vector<GameTraffic> traffic;
    // nftables answers even a reading only to CAP_NET_ADMIN.
    const EffectiveNetAdmin netAdmin;
    const auto counts = table_->counts();
    // With no answer from the kernel, the result is empty even if games were added.
    if (!counts) return traffic;
    for (const auto& game : games_) {
        GameTraffic entry{game.path, game.id, 0, 0};
        for (const auto& count : *counts) {
            // Counts whose ids match no added game are ignored; if several counts share an id, the
            // last one wins.
            if (count.cgroupId == game.id) {
                entry.packets = count.packets;
                entry.bytes = count.bytes;
            }
        }
        traffic.push_back(entry);
    }
    return traffic;
}

// start hands out an object only after guard_ and table_ are both set, so neither accessor needs a
// null check.
const std::string& GameRouting::tableName() const { return table_->name(); }

int GameRouting::guardPid() const { return guard_->pid(); }

}  // namespace qirvo::vpn
