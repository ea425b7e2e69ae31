// The whole client against the local operator stack with a real tunnel:
// the content and account services on loopback, the tunnel server in a
// network namespace of its own, vpn.exe and openvpn beside the client.
// Needs root, /dev/net/tun and network namespaces; where they are missing
// each test says SKIPPED and why.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "account_service.h"
#include "platform/gbk.h"
#include "scoped_environment.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "tunnel_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace qirvo::test;

constexpr int kConnectBoundMs = 90000;
constexpr int kEndBoundMs = 30000;
constexpr int kAccountBoundMs = 30000;
const char* const kNode = "本地隧道";

class ClientTunnelTest : public testing::Test {
protected:
    void SetUp() override {
        server_ = TunnelServer::start();
        if (!server_->skipReason.empty()) {
            std::fprintf(stderr, "\n*** SKIPPED: no real tunnel on this machine: %s ***\n\n",
                         server_->skipReason.c_str());
            GTEST_SKIP() << "SKIPPED: " << server_->skipReason;
        }
        ASSERT_TRUE(server_->failure.empty()) << server_->failure;

        prepareClientFolders(temp_.path(), VPN_PROGRAM, CLIENT_FILES_DIR);

        const std::string list =
            qirvo::platform::utf8ToGbk("[本地线路]\r\n请选择服务器=0.0.0.0\r\n" +
                                       std::string(kNode) + "=" + server_->node + "\r\n")
                .value();
        content_.server.Get("/openclient/qirvolist.txt",
                            [list](const httplib::Request&, httplib::Response& response) {
                                response.set_content(list, "text/plain");
                            });
        content_.start();
        qirvo::devstack::addAccountService(account_.server);
        account_.start();

        setClientEnvironment(environment_, temp_.path(), content_.baseAddress(),
                             account_.baseAddress() + qirvo::devstack::kAccountQueryPath);
        client_ = std::make_unique<ChildLines>(std::vector<std::string>{E2E_CLIENT}, true);
        ASSERT_TRUE(client_->started());
        ASSERT_TRUE(client_->waitFor("started", 60000)) << seen();
    }

    void TearDown() override {
        if (client_) {
            EXPECT_TRUE(quitClient(*client_, kEndBoundMs)) << seen();
        }
        // Whatever happened, nothing of ours runs on.
        if (server_ && server_->skipReason.empty()) {
            EXPECT_TRUE(waitUntil([&] { return tunnelProcesses().empty(); }, kEndBoundMs));
        }
    }

    std::string dir(const std::string& name) const { return temp_.file(name); }

    std::vector<pid_t> tunnelProcesses() const { return tunnelProcessesIn(dir("program")); }

    void logIn(const std::string& account, const std::string& password) {
        ASSERT_TRUE(
            client_->write(std::string("login\t") + kNode + "\t" + account + "\t" + password));
    }

    // Every client that starts on this machine ends every "vpn.exe"; when
    // ours went that way the tunnel test cannot tell anything more.
    std::string outsideEnd() const {
        return processesIn("vpn.exe", dir("program")).empty()
                   ? "vpn.exe is gone: was another client started on this machine?\n"
                   : "";
    }

    std::string seen() const { return clientLines(*client_); }

    // A report starting with prefix, already read or within timeoutMs.
    bool reported(const std::string& prefix, int timeoutMs) {
        for (const auto& line : client_->seen())
            if (line.rfind(prefix, 0) == 0) return true;
        return client_->waitFor(prefix, timeoutMs).has_value();
    }

    bool sawLine(const std::string& line) const {
        for (const auto& one : client_->seen())
            if (one == line) return true;
        return false;
    }

    TempDir temp_;
    // The client's exit writes its settings file in the current folder.
    qirvo::test::CurrentDirGuard cwd_{temp_.path()};
    std::unique_ptr<TunnelServer> server_;
    LocalHttpServer content_;
    LocalHttpServer account_;
    std::unique_ptr<ChildLines> client_;
    ScopedEnvironment environment_;
};

TEST_F(ClientTunnelTest, GoodAccountConnectsCarriesAPingAndDisconnectsClean) {
    logIn("测试用户", "ceshi888");
    ASSERT_TRUE(client_->waitFor("main-status 连接成功", kConnectBoundMs)) << seen();
    ASSERT_TRUE(reported("address " + server_->poolPrefix, kAccountBoundMs)) << seen();
    // The account text, several lines, in the balloon and the window.
    EXPECT_TRUE(reported("balloon Qirvo普通加速器 9.0 | 帐户：测试用户\\n套餐：包月加速\\n",
                         kAccountBoundMs))
        << seen();
    EXPECT_TRUE(reported("account 帐户：测试用户\\n套餐：包月加速\\n", kAccountBoundMs)) << seen();
    EXPECT_TRUE(reported("clock ", kAccountBoundMs)) << seen();

    // Every client that starts on this machine ends every "vpn.exe": say so
    // when that is what broke the tunnel.
    ASSERT_EQ(processesIn("vpn.exe", dir("program")).size(), 1u) << outsideEnd();
    EXPECT_EQ(processesIn("openvpn", dir("program")).size(), 1u);

    bool answered = false;
    for (int attempt = 1; attempt <= 10 && !answered; ++attempt)
        answered = pingOnce(server_->tunnelAddress, attempt, 3000);
    EXPECT_TRUE(answered) << "no echo reply from " << server_->tunnelAddress << " in the tunnel";

    ASSERT_TRUE(client_->write("disconnect"));
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses().empty(); }, kEndBoundMs));
    EXPECT_TRUE(client_->waitFor("connected 0", kEndBoundMs)) << outsideEnd() << seen();
}

TEST_F(ClientTunnelTest, WrongPasswordIsShownAndNeverConnects) {
    logIn("测试用户", "wrong");
    ASSERT_TRUE(client_->waitFor("main-status 用户名和密码无效", kConnectBoundMs)) << seen();
    // The tunnel program gives up by itself.
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses().empty(); }, kEndBoundMs));
    client_->readLine(500);
    EXPECT_FALSE(sawLine("connected 1")) << seen();
    EXPECT_FALSE(sawLine("main-status 连接成功")) << seen();
}

TEST_F(ClientTunnelTest, ServerGoneBringsTheRestartingState) {
    logIn("qirvo", "qirvo123");
    ASSERT_TRUE(client_->waitFor("main-status 连接成功", kConnectBoundMs)) << seen();
    ASSERT_TRUE(server_->stopOpenvpn());
    EXPECT_TRUE(client_->waitFor("main-status 正在重新连接服务...", kConnectBoundMs))
        << outsideEnd() << seen();
    ASSERT_TRUE(client_->write("disconnect"));
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses().empty(); }, kEndBoundMs));
}

// A client that ends in a way it cannot clean up after, killed or with its
// display gone (a log-out, a desktop that crashed), takes its tunnel along
// all the same: "vpn.exe" sees the client's end of its input close.
TEST_F(ClientTunnelTest, TheTunnelEndsWithAClientKilledOrWithoutItsDisplay) {
    constexpr int kNoticeBoundMs = 5000;
    logIn("qirvo", "qirvo123");
    ASSERT_TRUE(client_->waitFor("main-status 连接成功", kConnectBoundMs)) << seen();
    ASSERT_FALSE(tunnelProcesses().empty()) << outsideEnd();
    kill(client_->pid(), SIGKILL);
    client_.reset();
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses().empty(); }, kNoticeBoundMs));

    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "SKIPPED: no Xvfb for a display";
    ChildLines display({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp"});
    const auto number = display.readLine(30000);
    ASSERT_TRUE(number) << "Xvfb named no display";
    environment_.set("QT_QPA_PLATFORM", "xcb");
    environment_.set("DISPLAY", ":" + *number);
    client_ = std::make_unique<ChildLines>(std::vector<std::string>{E2E_CLIENT}, true);
    ASSERT_TRUE(client_->waitFor("started", 60000)) << seen();
    logIn("qirvo", "qirvo123");
    ASSERT_TRUE(client_->waitFor("main-status 连接成功", kConnectBoundMs)) << seen();
    ASSERT_FALSE(tunnelProcesses().empty()) << outsideEnd();
    display.end(SIGKILL, 10000);
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses().empty(); }, kNoticeBoundMs));
    client_->end(SIGKILL, 10000);
    client_.reset();
}

}  // namespace
