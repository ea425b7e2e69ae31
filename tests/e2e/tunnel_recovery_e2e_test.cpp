// The tunnel coming back, with the whole client (driven by object names),
// vpn.exe, openvpn and the local operator stack, its tunnel server running
// with the ping times operators use (keepalive 10 120):
//  - after an outage of the server that the client never heard of, a change
//    of the network brings the tunnel and the window back within seconds,
//    not when openvpn's ping timer runs out two minutes later;
//  - after a server restart the window follows openvpn's own reconnection;
//  - a change of the network while all is well costs one restart and no
//    more.
// The change of the network is a host route to the tunnel server over the
// veth pair that leads to it: it disturbs nothing else on this machine and
// is always taken away again.
//
// QIRVO_E2E_WITHOUT_NETWORK_WATCH=1 runs the same tests with a vpn.exe
// built without its watch of the network: the first test then fails.
//
// Needs root, /dev/net/tun and network namespaces; where they are missing
// each test says SKIPPED and why.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "account_service.h"
#include "devstack_process.h"
#include "platform/gbk.h"
#include "scoped_environment.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "tunnel_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace qirvo::test;
using Clock = std::chrono::steady_clock;

constexpr int kConnectBoundMs = 90000;
constexpr int kEndBoundMs = 30000;
// How soon after a change of the network the tunnel and the window are back.
constexpr auto kBackAfterChange = std::chrono::seconds(5);
const char* const kNode = "本地隧道";
const std::string kConnected = "main-status 连接成功";
const std::string kRestarting = "main-status 正在重新连接服务...";

bool withoutWatch() {
    const char* value = getenv("QIRVO_E2E_WITHOUT_NETWORK_WATCH");
    return value != nullptr && std::string(value) == "1";
}

// The routes of the main table to exactly address/32.
std::string hostRoutes(const std::string& address) {
    std::string table;
    qirvo::devstack::runProgram({"ip", "route", "list", "exact", address + "/32"}, table);
    return table;
}

// A host route to the tunnel server for as long as it lives: a change of
// the network that only concerns our own veth pair.
class RouteToServer {
public:
    RouteToServer(const std::string& address, const std::string& link) : address_(address) {
        std::string output;
        added_ =
            qirvo::devstack::runProgram(
                {"ip", "route", "add", address + "/32", "dev", link, "metric", "7"}, output) == 0;
        if (!added_) error_ = output;
    }
    ~RouteToServer() { remove(); }
    RouteToServer(const RouteToServer&) = delete;
    RouteToServer& operator=(const RouteToServer&) = delete;

    bool added() const { return added_; }
    const std::string& error() const { return error_; }
    void remove() {
        if (!added_) return;
        std::string output;
        qirvo::devstack::runProgram({"ip", "route", "del", address_ + "/32", "metric", "7"},
                                    output);
        added_ = false;
    }

private:
    std::string address_;
    std::string error_;
    bool added_ = false;
};

class TunnelRecoveryTest : public testing::Test {
protected:
    void TearDown() override {
        if (client_) {
            EXPECT_TRUE(quitClient(*client_, kEndBoundMs)) << seen();
        }
        if (server_ && server_->skipReason.empty()) {
            EXPECT_TRUE(waitUntil([&] { return tunnelProcesses().empty(); }, kEndBoundMs));
        }
        route_.reset();
        if (server_ && !server_->node.empty()) {
            EXPECT_EQ(hostRoutes(server_->address()), "") << "a route of the test is left";
        }
    }

    // The stack with a tunnel server started with serverOptions, and the
    // client logged in, connected and carrying a ping. Where that cannot be
    // the test is skipped or has failed when this returns.
    void connect(const std::vector<std::string>& serverOptions) {
        server_ = TunnelServer::start(serverOptions);
        if (!server_->skipReason.empty()) {
            std::fprintf(stderr, "\n*** SKIPPED: no real tunnel on this machine: %s ***\n\n",
                         server_->skipReason.c_str());
            GTEST_SKIP() << "SKIPPED: " << server_->skipReason;
        }
        ASSERT_TRUE(server_->failure.empty()) << server_->failure;

        prepareClientFolders(temp_.path(), withoutWatch() ? VPN_PROGRAM_UNWATCHED : VPN_PROGRAM,
                             CLIENT_FILES_DIR);

        const std::string list = qirvo::platform::utf8ToGbk("[本地线路]\r\n" + std::string(kNode) +
                                                            "=" + server_->node + "\r\n")
                                     .value();
        content_.server.Get("/openclient/qirvolist.txt",
                            [list](const httplib::Request&, httplib::Response& response) {
                                response.set_content(list, "text/plain");
                            });
        content_.start();
        qirvo::devstack::addAccountService(account_.server);
        account_.server.set_logger(
            [this](const httplib::Request& request, const httplib::Response&) {
                if (request.path == qirvo::devstack::kAccountQueryPath)
                    accountRequests_.fetch_add(1);
            });
        account_.start();

        setClientEnvironment(environment_, temp_.path(), content_.baseAddress(),
                             account_.baseAddress() + qirvo::devstack::kAccountQueryPath);
        client_ = std::make_unique<ChildLines>(std::vector<std::string>{WINDOW_CLIENT}, true);
        ASSERT_TRUE(client_->started());
        ASSERT_TRUE(client_->waitFor("started", 60000)) << seen();
        ASSERT_TRUE(client_->write(std::string("login\t") + kNode + "\tqirvo\tqirvo123"));
        ASSERT_TRUE(client_->waitFor(kConnected, kConnectBoundMs)) << seen();
        ASSERT_TRUE(waitUntil([&] { return accountRequests_.load() > 0; }, kConnectBoundMs));
        ASSERT_TRUE(pingsBy(Clock::now() + std::chrono::seconds(30))) << "no ping at first";
    }

    int msLeft(Clock::time_point deadline) const {
        return static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                   .count()));
    }

    // The window went through "正在重新连接服务..." to "连接成功" by the deadline.
    bool backBy(Clock::time_point deadline) {
        const auto start = Clock::now();
        const bool back = client_->waitFor(kRestarting, msLeft(deadline)) &&
                          client_->waitFor(kConnected, msLeft(deadline));
        if (back) {
            std::fprintf(
                stderr, "the window said 连接成功 again after %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                        .count()));
        }
        return back;
    }

    // A change of the network (a host route to the server); then, within
    // 5 s of it, the window back at "连接成功" through "正在重新连接服务...",
    // an echo through the tunnel and a fresh account request.
    void changeTheNetworkAndExpectTheTunnelBack() {
        const int asked = accountRequests_.load();
        const auto deadline = Clock::now() + kBackAfterChange;
        route_.emplace(server_->address(), server_->hostLink());
        ASSERT_TRUE(route_->added()) << route_->error();
        EXPECT_TRUE(backBy(deadline)) << seen();
        EXPECT_TRUE(pingsBy(deadline)) << "no echo through the tunnel within 5 s";
        EXPECT_TRUE(askedAgainBy(asked, deadline)) << "no fresh account request within 5 s";
    }

    // An echo crosses the tunnel by the deadline.
    bool pingsBy(Clock::time_point deadline) {
        for (int sequence = 1;; ++sequence) {
            const int left = msLeft(deadline);
            if (left <= 0) return false;
            if (pingOnce(server_->tunnelAddress, sequence, std::min(left, 500))) return true;
        }
    }

    // The account service is asked again by the deadline.
    bool askedAgainBy(int before, Clock::time_point deadline) {
        return waitUntil([&] { return accountRequests_.load() > before; }, msLeft(deadline));
    }

    std::string dir(const std::string& name) const { return temp_.file(name); }

    std::vector<pid_t> tunnelProcesses() const { return tunnelProcessesIn(dir("program")); }

    std::string seen() const {
        std::string all = processesIn("vpn.exe", dir("program")).empty()
                              ? "vpn.exe is gone: was another client started on this machine?\n"
                              : "";
        return all + clientLines(*client_);
    }

    std::string lastStatus() const {
        const auto& lines = client_->seen();
        for (auto line = lines.rbegin(); line != lines.rend(); ++line)
            if (line->rfind("main-status ", 0) == 0) return *line;
        return {};
    }

    size_t count(const std::string& prefix, size_t from) const {
        size_t found = 0;
        const auto& lines = client_->seen();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) ++found;
        return found;
    }

    TempDir temp_;
    // The client's exit writes its settings file in the current folder.
    CurrentDirGuard cwd_{temp_.path()};
    std::unique_ptr<TunnelServer> server_;
    LocalHttpServer content_;
    LocalHttpServer account_;
    std::atomic<int> accountRequests_{0};
    std::unique_ptr<ChildLines> client_;
    ScopedEnvironment environment_;
    std::optional<RouteToServer> route_;
};

TEST_F(TunnelRecoveryTest, AfterAnUnnoticedOutageAChangeOfTheNetworkBringsTheTunnelBack) {
    connect({"--keepalive", "10", "120", "--no-exit-notify"});
    if (IsSkipped() || HasFatalFailure()) return;
    const size_t from = client_->seen().size();
    ASSERT_TRUE(server_->stopOpenvpn());
    // The outage itself, 15 s: the client hears nothing of it.
    client_->waitFor(kRestarting, 15000);
    ASSERT_TRUE(server_->startOpenvpnAgain());
    ASSERT_EQ(count(kRestarting, from), 0u) << "the client noticed: " << seen();

    changeTheNetworkAndExpectTheTunnelBack();
}

TEST_F(TunnelRecoveryTest, AfterAServerRestartTheWindowFollowsTheTunnelBack) {
    connect({"--keepalive", "10", "120"});
    if (IsSkipped() || HasFatalFailure()) return;
    const int asked = accountRequests_.load();
    ASSERT_TRUE(server_->stopOpenvpn());
    EXPECT_TRUE(client_->waitFor(kRestarting, kConnectBoundMs)) << seen();
    ASSERT_TRUE(server_->startOpenvpnAgain());
    // openvpn finds the server again by itself, and the window follows.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectBoundMs);
    EXPECT_TRUE(client_->waitFor(kConnected, msLeft(deadline))) << seen();
    EXPECT_TRUE(pingsBy(deadline));
    EXPECT_TRUE(askedAgainBy(asked, deadline));
    EXPECT_EQ(processesIn("vpn.exe", dir("program")).size(), 1u) << seen();
}

TEST_F(TunnelRecoveryTest, AChangeOfTheNetworkWhileAllIsWellCostsOneRestart) {
    connect({"--keepalive", "10", "120"});
    if (IsSkipped() || HasFatalFailure()) return;
    const size_t from = client_->seen().size();
    changeTheNetworkAndExpectTheTunnelBack();
    // A while longer, in case a second restart were to follow.
    client_->waitFor("main-status 正在重新", 3000);
    EXPECT_EQ(count(kRestarting, from), 1u) << seen();
    EXPECT_EQ(count("box ", 0), 0u) << seen();
    EXPECT_EQ(processesIn("vpn.exe", dir("program")).size(), 1u) << seen();
    EXPECT_EQ(lastStatus(), kConnected) << seen();
    // Disconnected first, so that taking the route away (at the end)
    // restarts nothing.
    ASSERT_TRUE(client_->write("disconnect"));
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses().empty(); }, kEndBoundMs));
}

}  // namespace
