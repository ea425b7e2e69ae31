// Real processes of the client: the single-instance guard, its release by
// the kernel, the exit work on termination signals and after the driver
// question was declined, and a log-in ended by the desktop session.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using qirvo::test::ChildProcess;

class ClientProcessTest : public testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own runtime folder, so a client running on the
        // desktop (or another test) never meets ours.
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    static std::unique_ptr<ChildProcess> startClient() {
        return std::make_unique<ChildProcess>(std::vector<std::string>{CLIENT_PROBE});
    }

    qirvo::test::TempDir dir_;
    const std::string runtime_ = dir_.path().string();
};

TEST_F(ClientProcessTest, SecondCopyIsRefusedAndLeavesTheFirstAlone) {
    auto first = startClient();
    ASSERT_EQ(first->readLine(), "started");

    auto second = startClient();
    EXPECT_EQ(second->readLine(), "already running");
    const int status = second->wait();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(first->running());
}

TEST_F(ClientProcessTest, CopyKilledHardFreesTheGuard) {
    auto first = startClient();
    ASSERT_EQ(first->readLine(), "started");
    kill(first->pid(), SIGKILL);
    first->wait();

    auto next = startClient();
    EXPECT_EQ(next->readLine(), "started");
}

TEST_F(ClientProcessTest, DecliningTheDriverEndsTheClientWithTheExitWorkDone) {
    setenv("QIRVO_PROBE_TAP_ADAPTERS", "0", 1);
    auto client = startClient();
    unsetenv("QIRVO_PROBE_TAP_ADAPTERS");
    EXPECT_EQ(client->readLine(), "termination requested");
    EXPECT_EQ(client->readLine(), "started");  // the creation still ran to its end
    EXPECT_EQ(client->readLine(), "exit work done");
    const int status = client->wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

class ClientSignalTest : public ClientProcessTest, public testing::WithParamInterface<int> {};

TEST_P(ClientSignalTest, SignalClosesTheWindowAndRunsTheExitWork) {
    auto client = startClient();
    ASSERT_EQ(client->readLine(), "started");
    kill(client->pid(), GetParam());
    EXPECT_EQ(client->readLine(), "exit work done");
    const int status = client->wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, ClientSignalTest,
                         testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST_F(ClientProcessTest, SignalDuringAStartUpBoxRunsTheExitWork) {
    setenv("QIRVO_PROBE_START_BOX", "1", 1);
    auto client = startClient();
    unsetenv("QIRVO_PROBE_START_BOX");
    ASSERT_EQ(client->readLine(), "box shown");
    kill(client->pid(), SIGTERM);
    // The box gives way; the rest of the creation runs without waiting for
    // anybody, and the event loop never starts.
    EXPECT_EQ(client->readLine(), "started");
    EXPECT_EQ(client->readLine(), "exit work done");
    const int status = client->wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// True while a process with that id runs (a zombie has ended).
bool processRuns(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos;
    }
    return false;
}

TEST_F(ClientProcessTest, SessionEndWhileConnectedExitsCleanlyAndEndsTheTunnel) {
    const std::string dir = runtime_;
    std::filesystem::copy_file(TUNNEL_PROGRAM, dir + "/vpn.exe");
    std::ofstream(dir + "/tovar.dat")
        << "@event-folder " << dir << "\n"
        << "@write Enter Auth Username:\n"
        << "@read 2\n"
        << "@write Thu Notified TAP-Win32 driver to set a DHCP IP/netmask of "
           "10.8.0.6/255.255.255.252 on interface tun0\\n\n"
        << "@write Initialization Sequence Completed\\n\n"
        << "@wait-stop\n";
    std::ofstream(dir + "/brenixlist.txt") << "[L]\nnode=127.0.0.1 1194\n";
    setenv("TMPDIR", dir.c_str(), 1);
    setenv("QIRVO_PROBE_TUNNEL_DIR", dir.c_str(), 1);
    auto client = startClient();
    unsetenv("QIRVO_PROBE_TUNNEL_DIR");
    unsetenv("TMPDIR");
    ASSERT_EQ(client->readLine(), "started");
    ASSERT_EQ(client->readLine(), "connected");

    pid_t tunnelPid = 0;
    std::ifstream record(dir + "/vpn-record.txt");
    for (std::string line; std::getline(record, line);) {
        if (line.rfind("pid ", 0) == 0) tunnelPid = std::stoi(line.substr(4));
    }
    ASSERT_GT(tunnelPid, 0);
    ASSERT_TRUE(processRuns(tunnelPid));

    kill(client->pid(), SIGTERM);
    EXPECT_EQ(client->readLine(), "exit work done");
    const int status = client->wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(processRuns(tunnelPid));
}

}  // namespace
