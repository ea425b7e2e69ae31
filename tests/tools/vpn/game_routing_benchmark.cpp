// What the route of games costs, side by side with its anchor, an empty
// netlink round trip (a NOOP the kernel acknowledges): the start of the
// route with its end, a game added, and a game's cgroup checked. "Connected
// to games routed" is a start and one addition per game; "qirvo-run to its
// first packet" holds one check and one addition. Run by root (it makes a
// network namespace, a tun device and cgroups of its own):
//   build/bin/game_routing_benchmark
#include <benchmark/benchmark.h>
#include <linux/netlink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cgroup_path.h"
#include "game_routing.h"
#include "netlink_exchange.h"
#include "stand_in_tunnel.h"
#include "support/network_namespace.h"

namespace {

using namespace qirvo::vpn;

// The namespace with its tun device, and a cgroup folder, for the whole run.
struct Setting {
    std::unique_ptr<qirvo::test::NetworkNamespace> ns;
    std::unique_ptr<qirvo::test::TunDevice> tun;
    std::string mount;
    std::string base;
    std::vector<std::string> made;
    std::string error;

    Setting() {
        if (geteuid() != 0) {
            error = "needs root";
            return;
        }
        const auto mounted = cgroup2MountPoint();
        if (!mounted) {
            error = "no cgroup v2 hierarchy";
            return;
        }
        mount = *mounted;
        base = "/qirvo-bench-" + std::to_string(getpid());
        ns = std::make_unique<qirvo::test::NetworkNamespace>("grb");
        tun = std::make_unique<qirvo::test::TunDevice>(*ns, "qtun0");
        if (!ns->available() || !tun->valid() ||
            !ns->ip({"addr", "add", "10.8.0.2/24", "dev", "qtun0"}) ||
            !ns->ip({"link", "set", "qtun0", "up"}) || !ns->enterOnThisThread() ||
            mkdir((mount + base).c_str(), 0755) != 0) {
            error = "cannot make the namespace, the tun device or the cgroup";
        }
    }
    ~Setting() {
        for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
        rmdir((mount + base).c_str());
    }

    // A fresh game cgroup, checked.
    GameCgroup newGame() {
        const std::string path = base + "/game-" + std::to_string(made.size());
        mkdir((mount + path).c_str(), 0755);
        made.push_back(mount + path);
        return std::get<GameCgroup>(checkGameCgroup(mount, path, 0));
    }
};

Setting& setting() {
    static Setting made;
    return made;
}

void EmptyNetlinkRoundTrip(benchmark::State& state) {
    if (!setting().error.empty()) return state.SkipWithError(setting().error.c_str());
    const int fd = openRouteNetlink();
    uint32_t sequence = 1;
    for (auto _ : state) {
        nlmsghdr noop{};
        noop.nlmsg_len = sizeof noop;
        noop.nlmsg_type = NLMSG_NOOP;
        noop.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
        noop.nlmsg_seq = sequence++;
        const NetlinkOutcome outcome = exchangeAcknowledged(
            fd, reinterpret_cast<const unsigned char*>(&noop), sizeof noop, 1000);
        if (outcome.error != 0) state.SkipWithError("the kernel did not acknowledge");
    }
    close(fd);
}
BENCHMARK(EmptyNetlinkRoundTrip);

void StartAndEnd(benchmark::State& state) {
    if (!setting().error.empty()) return state.SkipWithError(setting().error.c_str());
    for (auto _ : state) {
        GameRoutingStart started = GameRouting::start("qtun0", "10.8.0.2");
        if (!started.routing) state.SkipWithError(started.failure.c_str());
    }
}
BENCHMARK(StartAndEnd)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The start alone: what "connected" waits for before the games are added.
void Start(benchmark::State& state) {
    if (!setting().error.empty()) return state.SkipWithError(setting().error.c_str());
    for (auto _ : state) {
        GameRoutingStart started = GameRouting::start("qtun0", "10.8.0.2");
        if (!started.routing) state.SkipWithError(started.failure.c_str());
        state.PauseTiming();
        started.routing.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(Start)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Games added to one route, one after another (up to 500 in all).
void AddGame(benchmark::State& state) {
    if (!setting().error.empty()) return state.SkipWithError(setting().error.c_str());
    GameRoutingStart started = GameRouting::start("qtun0", "10.8.0.2");
    if (!started.routing) return state.SkipWithError(started.failure.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        const GameCgroup game = setting().newGame();
        state.ResumeTiming();
        const std::string failure = started.routing->addGame(game);
        if (!failure.empty()) state.SkipWithError(failure.c_str());
    }
}
BENCHMARK(AddGame)->Unit(benchmark::kMicrosecond)->Iterations(500)->UseRealTime();

void CheckGameCgroup(benchmark::State& state) {
    if (!setting().error.empty()) return state.SkipWithError(setting().error.c_str());
    const GameCgroup game = setting().newGame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(checkGameCgroup(setting().mount, game.path, 0));
    }
}
BENCHMARK(CheckGameCgroup);

}  // namespace

BENCHMARK_MAIN();
