// The connection scripts with real shell scripts in the client's folder,
// around the stand-in tunnel program.
#include "tunnel/connection_scripts.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/instance_mutex.h"
#include "tunnel_fixture.h"

namespace {

using namespace qirvo;
using namespace std::chrono_literals;
using qirvo::test::TunnelFixture;
using Clock = std::chrono::steady_clock;

const std::string kPrompt = "@write Enter Auth Username:";

class ConnectionScriptsTest : public TunnelFixture {
protected:
    void writeScript(const std::string& folder, const std::string& name, const std::string& body) {
        std::ofstream(folder + "/" + name) << body << "\n";
    }

    // How long the pre-connect script held the caller.
    Clock::duration timePreConnect(tunnel::Openvpn& tunnel) {
        const auto start = Clock::now();
        bool done = false;
        const auto wait = tunnel::RunPreConnectScript(tunnel, 0, [&done] { done = true; });
        if (wait) {
            EXPECT_TRUE(loop_.runUntil([&done] { return done; }, std::chrono::seconds(60)));
        }
        return Clock::now() - start;
    }

    bool running(const std::string& pidFile) {
        const std::string text = fileText(pidFile);
        return !text.empty() && kill(std::stoi(text), 0) == 0;
    }
};

TEST_F(ConnectionScriptsTest, WithoutAScriptNothingWaits) {
    auto& tunnel = controller();
    EXPECT_LT(timePreConnect(tunnel), 100ms);
}

TEST_F(ConnectionScriptsTest, AScriptThatEndsAtOnceHoldsTheStartUnderASecond) {
    // The real step: the first check usually finds the script still
    // starting, the second (a second later) finds it ended. Its exit code
    // changes nothing and shows nothing.
    writeScript(dir_, "_pre.bat", "echo ran > pre.txt; exit 7");
    auto& tunnel = controller();
    EXPECT_LT(timePreConnect(tunnel), 2s);
    EXPECT_EQ(fileText("pre.txt"), "ran\n");
    EXPECT_TRUE(gui_.boxes.empty());
}

TEST_F(ConnectionScriptsTest, AScriptThatRunsOnIsLeftAfterThirtyOneChecks) {
    scriptCheckStep_ = 40ms;
    writeScript(dir_, "_pre.bat", "echo $$ > pre.pid; exec sleep 60");
    auto& tunnel = controller();
    const auto waited = timePreConnect(tunnel);
    EXPECT_GE(waited, 31 * scriptCheckStep_);
    EXPECT_LT(waited, 31 * scriptCheckStep_ + 5s);
    EXPECT_TRUE(running("pre.pid"));  // neither stopped nor waited for
    kill(std::stoi(fileText("pre.pid")), SIGKILL);
}

TEST_F(ConnectionScriptsTest, APreScriptRunsBeforeTheProgramWithNoneOfOurDescriptors) {
    // Held here as the client holds it: the script must not keep it.
    std::unique_ptr<platform::InstanceMutex> guard;
    ASSERT_EQ(platform::InstanceMutex::acquire("ZiVUDIVE", guard, dir_),
              platform::InstanceMutex::Result::Acquired);
    setenv("QIRVO_SCRIPT_TEST", "from the client", 1);
    writeScript(dir_, "_pre.bat",
                "[ -e vpn-record.txt ] && echo program-first > pre.txt\n"
                "echo \"$QIRVO_SCRIPT_TEST\" >> pre.txt\n"
                "ls -l /proc/self/fd > fds.txt");
    writeConfig({kPrompt, "@read 2", "@wait-stop"});
    auto& tunnel = controller();
    ASSERT_EQ(launch(tunnel), 1);
    unsetenv("QIRVO_SCRIPT_TEST");

    EXPECT_EQ(fileText("pre.txt"), "from the client\n");
    // What the script has, its children inherit: the tunnel's channel ends
    // are sockets, and the guard is its lock file.
    const std::string fds = fileText("fds.txt");
    ASSERT_NE(fds.find(" 0 -> /dev/null"), std::string::npos) << fds;
    EXPECT_NE(fds.find(" 2 -> /dev/null"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("ZiVUDIVE"), std::string::npos) << fds;
}

TEST_F(ConnectionScriptsTest, AFolderWithBlanksWorks) {
    const std::string folder = dir_ + "/Qirvo client";
    std::filesystem::create_directory(folder);
    writeScript(folder, "_pre.bat", "pwd > where.txt");
    auto& tunnel = controller();
    tunnel.PrepareTunnelPaths(folder + "/");
    timePreConnect(tunnel);
    EXPECT_EQ(fileText("Qirvo client/where.txt"), folder + "\n");
}

TEST_F(ConnectionScriptsTest, TheDownScriptRunsAfterTheProgramEndedAndBeforeTheStopEvent) {
    writeScript(dir_, "_down.bat",
                "pid=$(sed -n 's/^pid //p' vpn-record.txt)\n"
                "kill -0 \"$pid\" 2>/dev/null && echo program-running > down.txt || echo "
                "program-ended > down.txt\n"
                "[ -s event-openvpngui_exit_event_0 ] && echo event-set >> down.txt || echo "
                "event-unset >> down.txt");
    writeConfig({kPrompt, "@read 2", "@wait-stop"});
    auto& tunnel = controller();
    ASSERT_EQ(launch(tunnel), 1);
    std::string seenAtStopNotify;
    tunnel.TunnelStopNotify = [&] { seenAtStopNotify = fileText("down.txt"); };

    stop(tunnel);
    EXPECT_EQ(seenAtStopNotify, "program-ended\nevent-unset\n");
    EXPECT_TRUE(recorded("stopped").empty());  // killed, not stopped by the event
}

TEST_F(ConnectionScriptsTest, NoDownScriptWithoutAStopEvent) {
    writeScript(dir_, "_down.bat", "echo ran > down.txt");
    auto& tunnel = controller();
    stop(tunnel);
    EXPECT_EQ(stopNotes_, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/down.txt"));
}

}  // namespace
