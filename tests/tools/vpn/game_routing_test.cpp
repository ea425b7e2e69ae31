// The route of games into the tunnel, installed for real in network
// namespaces and a cgroup of the test's own:
//
//   client namespace                          tunnel side
//     qtun0 10.8.0.2/24  <== pump thread ==>  qtun1 10.8.0.1/24, 10.99.0.1 "tunnel"
//     wire0 10.20.0.2/24, fd00:20::2/64  ---  direct side
//       default routes via wire1              wire1 10.20.0.1/24, fd00:20::1/64,
//                                             10.99.0.1, fd00:99::1 "direct"
//
// The tun devices are real ones joined by a thread that carries their
// packets across, as openvpn and its server do: a veth pair would stand in
// only with ARP answered for every address, and the route chain, the
// masquerade and reverse-path filtering would not see a tun device.
// Reverse-path filtering is strict in the client namespace. The library
// runs on this test's main thread, moved into the client namespace.
#include "game_routing.h"

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <net/if.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "stand_in_tunnel.h"
#include "support/network_namespace.h"
#include "support/wait_until.h"

namespace {

using namespace qirvo::vpn;
using qirvo::test::NetworkNamespace;
using qirvo::test::SideResponder;
using qirvo::test::TunDevice;
using qirvo::test::TunPump;

constexpr const char* kGameServer = "10.99.0.1";
constexpr const char* kGameServer6 = "fd00:99::1";
constexpr uid_t kNobody = 65534;

// What a command prints (the tests look at the result with ip and nft).
std::string outputOf(const std::string& command) {
    std::string text;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "(cannot run " + command + ")";
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, got);
    pclose(pipe);
    return text;
}

std::string readAll(int fd) {
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    return text;
}

struct Probe {
    bool game = false;  // made in the game's cgroup
    int type = SOCK_DGRAM;
    std::string address = kGameServer;
    int boundMs = 20000;  // for the answer
};

enum class Rights { Root, PermittedOnly, None };

// Gives up everything but what rights says, as "vpn.exe" run by a user
// holds it: nobody with CAP_NET_ADMIN permitted only, or with nothing.
bool takeRights(Rights rights) {
    if (rights == Rights::Root) return true;
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || setgroups(0, nullptr) != 0 ||
        setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0) {
        return false;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (rights == Rights::PermittedOnly) data[0].permitted = 1u << CAP_NET_ADMIN;
    return syscall(SYS_capset, &header, data) == 0;
}

// The effective set of a task ("thread-self" or a pid), in hex.
std::string effectiveCapabilities(const std::string& task = "thread-self") {
    std::ifstream in("/proc/" + task + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("CapEff:")) return line.substr(line.find_first_not_of(" \t", 7));
    }
    return "?";
}

// The route of games installed by a process of its own, which the test
// can kill. Its first line says "ready GUARD-PID CAP-EFF" (the guard's pid
// and its effective capabilities after the start) or "failed: LINE".
class RoutingProcess {
public:
    RoutingProcess(const std::string& device, const std::string& address, Rights rights,
                   const std::optional<GameCgroup>& game) {
        int ends[2];
        if (pipe(ends) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Only the pipe is kept: a tun device the test closes later
            // must not live on here.
            const int out = dup2(ends[1], 3);
            syscall(SYS_close_range, 4u, UINT_MAX, 0u);
            ends[1] = out;
            std::string line;
            if (!takeRights(rights)) {
                line = "failed: cannot take the rights";
            } else {
                GameRoutingStart started = GameRouting::start(device, address);
                if (!started.routing) {
                    line = "failed: " + started.failure;
                } else if (const std::string added = game ? started.routing->addGame(*game) : "";
                           !added.empty()) {
                    line = "failed: " + added;
                } else {
                    line = "ready " + std::to_string(started.routing->guardPid()) + " " +
                           effectiveCapabilities();
                }
                // Held until the test kills the process.
                line += "\n";
                [[maybe_unused]] auto n = write(ends[1], line.data(), line.size());
                close(ends[1]);
                for (;;) pause();
            }
            line += "\n";
            [[maybe_unused]] auto n = write(ends[1], line.data(), line.size());
            _exit(0);
        }
        close(ends[1]);
        // The first line comes at once; the child writes nothing after it.
        std::string text;
        char c;
        while (read(ends[0], &c, 1) == 1 && c != '\n') text += c;
        close(ends[0]);
        line_ = text;
        if (text.starts_with("ready ")) guard_ = std::stoi(text.substr(6));
    }
    ~RoutingProcess() { kill(); }
    RoutingProcess(const RoutingProcess&) = delete;
    RoutingProcess& operator=(const RoutingProcess&) = delete;

    const std::string& line() const { return line_; }
    pid_t guard() const { return guard_; }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    pid_t guard_ = -1;
    std::string line_;
};

class GameRoutingTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: network namespaces and cgroups need root";
        const auto mount = cgroup2MountPoint();
        if (!mount) GTEST_SKIP() << "SKIPPED: no cgroup v2 hierarchy is mounted";
        mount_ = *mount;
        client_ = std::make_unique<NetworkNamespace>("grc");
        tunnelSide_ = std::make_unique<NetworkNamespace>("grt");
        directSide_ = std::make_unique<NetworkNamespace>("grd");
        for (const auto* ns : {client_.get(), tunnelSide_.get(), directSide_.get()}) {
            if (!ns->available()) GTEST_SKIP() << "SKIPPED: " << ns->reason();
        }
        if (outputOf("nft --version").find("nftables") == std::string::npos) {
            GTEST_SKIP() << "SKIPPED: the nft command is missing (the tests look with it)";
        }

        qtun0_ = std::make_unique<TunDevice>(*client_, "qtun0");
        qtun1_ = std::make_unique<TunDevice>(*tunnelSide_, "qtun1");
        if (!qtun0_->valid() || !qtun1_->valid()) {
            GTEST_SKIP() << "SKIPPED: cannot make tun devices (/dev/net/tun)";
        }
        pump_ = std::make_unique<TunPump>(*qtun0_, *qtun1_);
        const NetworkNamespace& c = *client_;
        const NetworkNamespace& t = *tunnelSide_;
        const NetworkNamespace& d = *directSide_;
        using Words = std::vector<std::string>;
        const struct {
            const NetworkNamespace& ns;
            Words words;
        } steps[] = {
            {c,
             {"link", "add", "wire0", "type", "veth", "peer", "name", "wire1", "netns", d.name()}},
            {c, {"addr", "add", "10.20.0.2/24", "dev", "wire0"}},
            {c, {"addr", "add", "fd00:20::2/64", "dev", "wire0", "nodad"}},
            {c, {"link", "set", "wire0", "up"}},
            {d, {"addr", "add", "10.20.0.1/24", "dev", "wire1"}},
            {d, {"addr", "add", "fd00:20::1/64", "dev", "wire1", "nodad"}},
            {d, {"link", "set", "wire1", "up"}},
            {d, {"addr", "add", std::string(kGameServer) + "/32", "dev", "lo"}},
            {d, {"addr", "add", std::string(kGameServer6) + "/128", "dev", "lo"}},
            {c, {"route", "add", "default", "via", "10.20.0.1"}},
            {c, {"-6", "route", "add", "default", "via", "fd00:20::1"}},
            {c, {"addr", "add", "10.8.0.2/24", "dev", "qtun0"}},
            {c, {"link", "set", "qtun0", "up"}},
            {t, {"addr", "add", "10.8.0.1/24", "dev", "qtun1"}},
            {t, {"link", "set", "qtun1", "up"}},
            {t, {"addr", "add", std::string(kGameServer) + "/32", "dev", "lo"}},
        };
        for (const auto& step : steps) ASSERT_TRUE(step.ns.ip(step.words)) << step.words[0];
        for (const char* key : {"net.ipv4.conf.all.rp_filter", "net.ipv4.conf.default.rp_filter",
                                "net.ipv4.conf.qtun0.rp_filter", "net.ipv4.conf.wire0.rp_filter"}) {
            ASSERT_TRUE(c.sysctl(key, "1")) << key;
        }
        tunnelResponder_ = std::make_unique<SideResponder>(t, "tunnel", Words{kGameServer});
        directResponder_ =
            std::make_unique<SideResponder>(d, "direct", Words{kGameServer, kGameServer6});
        ASSERT_FALSE(tunnelResponder_->failed() || directResponder_->failed());

        cgroup_ = "/qirvo-gr-" + std::to_string(getpid());
        if (mkdir((mount_ + cgroup_).c_str(), 0755) != 0) {
            GTEST_SKIP() << "SKIPPED: cannot make a cgroup under " << mount_;
        }
        madeCgroup_ = true;
        ASSERT_EQ(mkdir((mount_ + cgroup_ + "/game").c_str(), 0755), 0);
        const CgroupCheck checked = checkGameCgroup(mount_, cgroup_ + "/game", 0);
        ASSERT_TRUE(std::holds_alternative<GameCgroup>(checked));
        game_ = std::get<GameCgroup>(checked);

        ownNamespace_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(ownNamespace_ >= 0 && c.enterOnThisThread());
    }

    void TearDown() override {
        if (ownNamespace_ >= 0) {
            setns(ownNamespace_, CLONE_NEWNET);
            close(ownNamespace_);
        }
        if (madeCgroup_) {
            rmdir((mount_ + cgroup_ + "/game").c_str());
            rmdir((mount_ + cgroup_).c_str());
        }
    }

    // Sends "hello" to the game server's port from a process of its own,
    // in the game's cgroup or not, and returns the answer: "SIDE from
    // SOURCE", "silence" when none came within the bound, or "error: ...".
    std::string probe(const Probe& p) {
        int ends[2];
        if (pipe(ends) != 0) return "(no pipe)";
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            std::string answer = probeHere(p);
            [[maybe_unused]] auto n = write(ends[1], answer.data(), answer.size());
            _exit(0);
        }
        close(ends[1]);
        std::string answer = readAll(ends[0]);
        close(ends[0]);
        waitpid(child, nullptr, 0);
        return answer;
    }

    std::string probeHere(const Probe& p) {
        if (p.game) {
            std::ofstream procs(mount_ + cgroup_ + "/game/cgroup.procs");
            procs << "0\n";
            procs.flush();
            if (!procs) return "(cannot join the game's cgroup)";
        }
        sockaddr_storage to{};
        socklen_t length = 0;
        auto& v4 = reinterpret_cast<sockaddr_in&>(to);
        auto& v6 = reinterpret_cast<sockaddr_in6&>(to);
        if (inet_pton(AF_INET, p.address.c_str(), &v4.sin_addr) == 1) {
            v4.sin_family = AF_INET;
            v4.sin_port = htons(SideResponder::kPort);
            length = sizeof v4;
        } else {
            inet_pton(AF_INET6, p.address.c_str(), &v6.sin6_addr);
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(SideResponder::kPort);
            length = sizeof v6;
        }
        const int fd = socket(to.ss_family, p.type | SOCK_CLOEXEC, 0);
        timeval bound{p.boundMs / 1000, (p.boundMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), length) != 0 ||
            (p.type == SOCK_DGRAM && send(fd, "hello", 5, 0) != 5)) {
            return std::string("error: ") + strerror(errno);
        }
        char answer[256];
        const ssize_t got = recv(fd, answer, sizeof answer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINPROGRESS)) return "silence";
        if (got < 0) return std::string("error: ") + strerror(errno);
        return std::string(answer, static_cast<std::size_t>(got));
    }

    std::string rules() const { return outputOf("ip -n " + client_->name() + " rule show"); }
    // Empty when the table holds none (or is not there at all).
    std::string routesOf(uint32_t table) const {
        const std::string routes =
            outputOf("ip -n " + client_->name() + " route show table " + std::to_string(table));
        return routes.find("FIB table does not exist") != std::string::npos ? "" : routes;
    }
    std::string tables() const {
        return outputOf("ip netns exec " + client_->name() + " nft list tables");
    }
    static std::string ruleText(const GameRouteNumbers& numbers) {
        char mark[16];
        std::snprintf(mark, sizeof mark, "0x%x", numbers.mark);
        return std::to_string(kGameRulePriority) + ":\tfrom all fwmark " + mark + " lookup " +
               std::to_string(numbers.table);
    }
    bool nothingLeft(const GameRouteNumbers& numbers) const {
        return rules().find("fwmark 0x51") == std::string::npos &&
               routesOf(numbers.table).empty() && tables().empty();
    }
    GameRouteNumbers numbersOf(const std::string& device) const {
        return *gameRouteNumbersFor(static_cast<int>(if_nametoindex(device.c_str())));
    }

    std::string mount_;
    std::unique_ptr<NetworkNamespace> client_, tunnelSide_, directSide_;
    std::unique_ptr<TunDevice> qtun0_, qtun1_;
    std::unique_ptr<TunPump> pump_;
    std::unique_ptr<SideResponder> tunnelResponder_, directResponder_;
    std::string cgroup_;
    bool madeCgroup_ = false;
    GameCgroup game_;
    int ownNamespace_ = -1;
};

TEST_F(GameRoutingTest, OnlyTheGameGoesThroughTheTunnelAndItsCounterGrows) {
    GameRoutingStart started = GameRouting::start("qtun0", "10.8.0.2");
    ASSERT_TRUE(started.routing) << started.failure;
    GameRouting& routing = *started.routing;
    EXPECT_NE(rules().find(ruleText(routing.numbers())), std::string::npos) << rules();
    EXPECT_EQ(routesOf(routing.numbers().table),
              "default dev qtun0 proto static scope link src 10.8.0.2 \n");

    // Until it is handed over, a game goes the machine's way.
    EXPECT_EQ(probe({true, SOCK_DGRAM}), "direct from 10.20.0.2");
    ASSERT_EQ(routing.addGame(game_), "");
    EXPECT_EQ(routing.addGame(game_), "");  // twice is once
    ASSERT_EQ(routing.traffic().size(), 1u);
    EXPECT_EQ(routing.traffic()[0].packets, 0u);

    // Routed from the moment the call returned; the replies come back
    // through strict reverse-path filtering.
    EXPECT_EQ(probe({true, SOCK_DGRAM}), "tunnel from 10.8.0.2");
    std::vector<GameTraffic> traffic = routing.traffic();
    ASSERT_EQ(traffic.size(), 1u);
    EXPECT_EQ(traffic[0].path, game_.path);
    EXPECT_EQ(traffic[0].cgroupId, game_.id);
    // One datagram: IPv4 and UDP headers and "hello".
    EXPECT_EQ(traffic[0].packets, 1u);
    EXPECT_EQ(traffic[0].bytes, 20u + 8u + 5u);

    // The others' traffic is not the game's.
    EXPECT_EQ(probe({false, SOCK_DGRAM}), "direct from 10.20.0.2");
    EXPECT_EQ(probe({false, SOCK_STREAM}), "direct from 10.20.0.2");
    EXPECT_EQ(routing.traffic()[0].packets, 1u);

    EXPECT_EQ(probe({true, SOCK_STREAM}), "tunnel from 10.8.0.2");
    // At least its SYN, the ACK of the handshake and its FIN (sent as the
    // game ended) went into the tunnel.
    EXPECT_TRUE(qirvo::test::waitUntil([&] { return routing.traffic()[0].packets >= 1u + 3u; }))
        << routing.traffic()[0].packets;
}

TEST_F(GameRoutingTest, WithoutSrcValidMarkTheTunnelsRepliesDie) {
    GameRoutingStart started = GameRouting::start("qtun0", "10.8.0.2");
    ASSERT_TRUE(started.routing) << started.failure;
    ASSERT_EQ(started.routing->addGame(game_), "");
    const std::string key = "net.ipv4.conf.qtun0.src_valid_mark";
    EXPECT_EQ(outputOf("ip netns exec " + client_->name() + " sysctl -n " + key), "1\n");
    ASSERT_EQ(probe({true, SOCK_DGRAM}), "tunnel from 10.8.0.2");

    ASSERT_TRUE(client_->sysctl(key, "0"));
    const int before = tunnelResponder_->requests(AF_INET);
    // The request is answered; the answer is dropped on its way in.
    EXPECT_EQ(probe({true, SOCK_DGRAM, kGameServer, 1500}), "silence");
    EXPECT_EQ(tunnelResponder_->requests(AF_INET), before + 1);
}

TEST_F(GameRoutingTest, AGamesIpv6IsRefusedAndNeverLeaves) {
    GameRoutingStart started = GameRouting::start("qtun0", "10.8.0.2");
    ASSERT_TRUE(started.routing) << started.failure;
    ASSERT_EQ(started.routing->addGame(game_), "");
    EXPECT_EQ(probe({false, SOCK_DGRAM, kGameServer6}), "direct from fd00:20::2");
    EXPECT_EQ(probe({false, SOCK_STREAM, kGameServer6}), "direct from fd00:20::2");
    const int before = directResponder_->requests(AF_INET6);
    // Refused as it is sent (the datagram), or by the answer it gets at once
    // (the connection).
    EXPECT_EQ(probe({true, SOCK_DGRAM, kGameServer6}), "error: Operation not permitted");
    EXPECT_EQ(probe({true, SOCK_STREAM, kGameServer6}), "error: Permission denied");
    EXPECT_EQ(directResponder_->requests(AF_INET6), before);
}

TEST_F(GameRoutingTest, NothingIsLeftWhenItEnds) {
    GameRouteNumbers numbers;
    pid_t guard = -1;
    {
        GameRoutingStart started = GameRouting::start("qtun0", "10.8.0.2");
        ASSERT_TRUE(started.routing) << started.failure;
        ASSERT_EQ(started.routing->addGame(game_), "");
        numbers = started.routing->numbers();
        guard = started.routing->guardPid();
        ASSERT_FALSE(nothingLeft(numbers));
        EXPECT_EQ(tables(), "table inet qirvo_qtun0\n");
    }
    EXPECT_TRUE(nothingLeft(numbers)) << rules() << tables();
    EXPECT_EQ(kill(guard, 0), -1);  // ended and reaped
    EXPECT_EQ(probe({true, SOCK_DGRAM}), "direct from 10.20.0.2");
}

TEST_F(GameRoutingTest, NothingIsLeftAfterASigkill) {
    RoutingProcess holder("qtun0", "10.8.0.2", Rights::Root, game_);
    ASSERT_TRUE(holder.line().starts_with("ready ")) << holder.line();
    const GameRouteNumbers numbers = numbersOf("qtun0");
    ASSERT_NE(rules().find(ruleText(numbers)), std::string::npos);
    ASSERT_EQ(probe({true, SOCK_DGRAM}), "tunnel from 10.8.0.2");
    holder.kill();
    // The table goes with the process, the rule and route with its guard.
    EXPECT_TRUE(qirvo::test::waitUntil([&] { return nothingLeft(numbers); }))
        << rules() << routesOf(numbers.table) << tables();
    EXPECT_EQ(probe({true, SOCK_DGRAM}), "direct from 10.20.0.2");
}

// Two tunnels at once, and runs killed together with their guards.
TEST_F(GameRoutingTest, AStartClearsKilledRunsLeftoversButNotAnotherTunnels) {
    TunDevice gone(*client_, "qtun5");
    TunDevice other(*client_, "qtun6");
    ASSERT_TRUE(gone.valid() && other.valid());
    for (const auto& [device, address] :
         {std::pair{"qtun5", "10.8.5.2/24"}, {"qtun6", "10.8.6.2/24"}}) {
        ASSERT_TRUE(client_->ip({"addr", "add", address, "dev", device}));
        ASSERT_TRUE(client_->ip({"link", "set", device, "up"}));
    }
    const GameRouteNumbers own = numbersOf("qtun0");
    const GameRouteNumbers ofGone = numbersOf("qtun5");
    const GameRouteNumbers ofOther = numbersOf("qtun6");
    const auto killedWithItsGuard = [](const std::string& device, const std::string& address) {
        RoutingProcess run(device, address, Rights::Root, std::nullopt);
        ASSERT_TRUE(run.line().starts_with("ready ")) << run.line();
        kill(run.guard(), SIGKILL);
        run.kill();
    };
    RoutingProcess otherTunnel("qtun6", "10.8.6.2", Rights::Root, std::nullopt);
    ASSERT_TRUE(otherTunnel.line().starts_with("ready ")) << otherTunnel.line();
    killedWithItsGuard("qtun0", "10.8.0.2");
    killedWithItsGuard("qtun5", "10.8.5.2");
    gone.close();
    for (const auto& numbers : {own, ofGone, ofOther}) {
        ASSERT_NE(rules().find(ruleText(numbers)), std::string::npos) << rules();
    }

    GameRoutingStart started = GameRouting::start("qtun0", "10.8.0.2");
    ASSERT_TRUE(started.routing) << started.failure;
    const std::string now = rules();
    EXPECT_EQ(now.find(ruleText(ofGone)), std::string::npos) << now;
    EXPECT_NE(now.find(ruleText(ofOther)), std::string::npos) << now;
    const std::size_t first = now.find(ruleText(own));
    ASSERT_NE(first, std::string::npos) << now;
    EXPECT_EQ(now.find(ruleText(own), first + 1), std::string::npos) << now;
    ASSERT_EQ(started.routing->addGame(game_), "");
    EXPECT_EQ(probe({true, SOCK_DGRAM}), "tunnel from 10.8.0.2");
}

TEST_F(GameRoutingTest, FailuresComeBackAsOneLineAndLeaveNothing) {
    const GameRouteNumbers numbers = numbersOf("qtun0");
    const struct {
        const char* device;
        const char* address;
        const char* failure;
    } cases[] = {
        {"nope0", "10.8.0.2", "routing: no network device \"nope0\""},
        {"qtun0", "10.8.0", "routing: \"10.8.0\" is not an IPv4 address"},
        {"qtun0", "fd00::2", "routing: \"fd00::2\" is not an IPv4 address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        const GameRoutingStart started = GameRouting::start(c.device, c.address);
        EXPECT_FALSE(started.routing);
        EXPECT_EQ(started.failure, c.failure);
    }

    // Without the capability nothing can be installed, and nothing is.
    RoutingProcess powerless("qtun0", "10.8.0.2", Rights::None, std::nullopt);
    EXPECT_EQ(powerless.line(),
              "failed: nftables: changing table inet qirvo_qtun0 failed: "
              "Operation not permitted (CAP_NET_ADMIN is needed)");
    powerless.kill();
    EXPECT_TRUE(qirvo::test::waitUntil([&] { return nothingLeft(numbers); }))
        << rules() << tables();

    // A table of the same name in the way; the table stays as it was.
    ASSERT_EQ(outputOf("ip netns exec " + client_->name() + " nft add table inet qirvo_qtun0"), "");
    const GameRoutingStart blocked = GameRouting::start("qtun0", "10.8.0.2");
    EXPECT_FALSE(blocked.routing);
    EXPECT_EQ(blocked.failure,
              "nftables: creating table inet qirvo_qtun0, owned by its socket failed: File exists");
    EXPECT_EQ(rules().find("fwmark 0x51"), std::string::npos) << rules();
    EXPECT_EQ(routesOf(numbers.table), "");
    EXPECT_EQ(tables(), "table inet qirvo_qtun0\n");
}

// As "vpn.exe" runs for a user: CAP_NET_ADMIN only in the permitted set,
// raised around each request and dropped again; its guard raises its own.
TEST_F(GameRoutingTest, AUserWithThePermittedCapabilityOnlyRoutesAndCleansUp) {
    RoutingProcess user("qtun0", "10.8.0.2", Rights::PermittedOnly, game_);
    ASSERT_TRUE(user.line().starts_with("ready ")) << user.line();
    // Neither the process after its start nor its guard while it waits
    // holds the capability in effect.
    EXPECT_TRUE(user.line().ends_with(" 0000000000000000")) << user.line();
    EXPECT_EQ(effectiveCapabilities(std::to_string(user.guard())), "0000000000000000");
    EXPECT_EQ(probe({true, SOCK_DGRAM}), "tunnel from 10.8.0.2");
    EXPECT_EQ(probe({false, SOCK_DGRAM}), "direct from 10.20.0.2");
    const GameRouteNumbers numbers = numbersOf("qtun0");
    user.kill();
    EXPECT_TRUE(qirvo::test::waitUntil([&] { return nothingLeft(numbers); }))
        << rules() << routesOf(numbers.table) << tables();
}

}  // namespace
