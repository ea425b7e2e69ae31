// Whole scenarios through the client session, with no window and no Qt:
// the stand-in tunnel program plays a script, a local account service
// answers, and the test's own poll loop stands in for the GUI thread.
#include "session/client_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "platform/gbk.h"
#include "support/fake_gui_bridge.h"
#include "support/local_http_server.h"
#include "support/poll_loop.h"
#include "support/program_record.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "tunnel/connect_state.h"

namespace {

using namespace qirvo;
using namespace std::chrono_literals;
using session::AccountQueried;
using session::AccountShown;
using session::LoginRefused;
using session::SessionUpdate;
using tunnel::WindowUpdate;

const char* const kAddressLine =
    "@write Thu Dec 10 Notified TAP-Win32 driver to set a DHCP IP/netmask of "
    "10.8.0.6/255.255.255.252 on interface tun0\\n";
// Each line's notification sees the state the lines before it left.
const char* const kCompleted = "@write Initialization Sequence Completed\\n";
// The session's clock reads now_, which starts here. Its text is the difference from the answer's
// time: 25 * 3600 seconds later reads 25:00:00.
const std::time_t kStart = 1'800'000'000;


// The program has ended (a zombie not yet collected counts as ended).
bool ended(pid_t pid) {
    // kill with signal 0 only checks that the pid exists, which a zombie still passes. So the
    // state kernelState reads from /proc is also compared with 'Z'.
    return kill(pid, 0) != 0 || test::kernelState("/proc/" + std::to_string(pid)) == 'Z';
}

const char* stepName(const testing::TestParamInfo<int>& info) {
    // Entries follow Step's order, so this array must change whenever the enum does.
    static const char* const names[] = {"Script", "Pause", "Prompt", "Connected"};
    return names[info.param];
}

class ClientSessionTest : public testing::Test {
protected:
    // Copies the program into the temporary folder and writes a list with one usable node. The
    // other node's value is three ten-digit words, 32 bytes, used by the length check. The account
    // service is started before the session is made.
    void SetUp() override {
        std::filesystem::copy_file(TUNNEL_PROGRAM, dir_ + "/vpn.exe");
        std::ofstream(dir_ + "/brenixlist.txt")
            << qirvo::platform::gbkText("[电信]\r\n上海1=127.0.0.1 1194\r\n长节点=1234567890 1234567890 1234567890\r\n");
        accounts_.server.Post("/vpnadmin/useradmin/vpnclient.php",
                              [this](const httplib::Request&, httplib::Response& response) {
                                  ++accountRequests_;
                                  // While holdAnswers_ is set, the handler waits in 10 ms steps,
                                  // at most 3000 of them (30 s). This keeps a request open for as
                                  // long as a test needs.
                                  for (int i = 0; holdAnswers_.load() && i < 3000; ++i) {
                                      std::this_thread::sleep_for(10ms);
                                  }
                                  response.set_content(kAnswer, "text/plain");
                              });
        accounts_.start();
        makeSession();
    }

    // Stops the tunnel and runs the loop, for up to 60 s, until it is no longer stopping, and only
    // then destroys the session.
    void TearDown() override {
        if (session_) {
            session_->stopTunnel();
            loop_.runUntil([this] { return !session_->tunnel().Stopping(); }, 60s);
            session_.reset();
        }
    }

    void makeSession() {
        session::SessionSetup setup;
        setup.gui = &gui_;
        setup.loop = &loop_;
        // programDir and tempFolder end in '/', while tunnelEventFolder does not.
        setup.programDir = dir_ + "/";
        setup.tunnelEventFolder = dir_;
        setup.tempFolder = dir_ + "/";
        setup.accountQueryAddress = accounts_.baseAddress() + "/vpnadmin/useradmin/vpnclient.php";
        setup.now = [this] { return now_; };
        setup.scriptCheckStep = 50ms;
        session_ = std::make_unique<session::ClientSession>(std::move(setup));
        session_->setUpdateSink([this](const SessionUpdate& update) { updates_.push_back(update); });
        session_->setCredentials("alice", " secret ");
    }

    // The tunnel program's script: what it writes once it has the answers.
    void writeScript(const std::vector<std::string>& afterAnswers, bool prompt = true) {
        // Every script ends with @wait-stop after the given lines. With prompt set, the user-name
        // prompt and its read come first.
        std::ofstream out(dir_ + "/tovar.dat");
        out << "@event-folder " << dir_ << "\n";
        if (prompt) out << "@write Enter Auth Username:\n@read 2\n";
        for (const auto& line : afterAnswers) out << line << "\n";
        out << "@wait-stop\n";
    }

    void logIn(const char* node = "上海1") {
        tunnel::LoginInput input;
        input.nodeText = qirvo::platform::gbkText(node);
        // Two matches the two nodes written in SetUp.
        input.nodeCount = 2;
        input.account = "alice";
        input.password = " secret ";
        session_->logIn(input, qirvo::platform::gbkText("电信"));
    }

    // Runs the loop until an update like the one given arrived; its index.
    template <typename Wanted>
    std::size_t runUntilSeen(std::function<bool(const Wanted&)> like = {},
                             std::chrono::milliseconds bound = 30s) {
        // SIZE_MAX means nothing matched before the bound, and callers assert against it. Each
        // check scans from the start, so the index returned is that of the earliest match.
        std::size_t found = SIZE_MAX;
        loop_.runUntil(
            [&] {
                for (std::size_t i = 0; i < updates_.size(); ++i) {
                    const auto* value = std::get_if<Wanted>(&updates_[i]);
                    if (value && (!like || like(*value))) {
                        found = i;
                        return true;
                    }
                }
                return false;
            },
            bound);
        return found;
    }

    // The main status lines reported so far, for a failure's message.
    std::string statuses() const {
        std::string seen;
        for (const auto& update : updates_) {
            const auto* window = std::get_if<WindowUpdate>(&update);
            // Converted from GBK so a failure message is readable.
            if (window && window->mainStatus) seen += platform::gbkToUtf8(*window->mainStatus) + " | ";
        }
        return seen;
    }

    static bool mainStatusIs(const WindowUpdate& update, const char* utf8) {
        return update.mainStatus == qirvo::platform::gbkText(utf8);
    }

    pid_t programPid() const {
        const auto pids = test::recordedLines(dir_, "pid");
        // The last recorded pid is the latest start; 0 when none has been recorded yet.
        return pids.empty() ? 0 : std::stoi(pids.back());
    }

    const std::string kAnswer = qirvo::platform::gbkText("帐户：alice\r\n剩余：30天");
    test::TempDir temp_;
    const std::string dir_ = temp_.path().string();
    test::FakeGuiBridge gui_;
    test::PollLoop loop_;
    test::LocalHttpServer accounts_;
    std::atomic<int> accountRequests_{0};
    std::atomic<bool> holdAnswers_{false};
    std::time_t now_ = kStart;
    // Every update in arrival order. Tests clear it to look only at what follows an action.
    std::vector<SessionUpdate> updates_;
    std::unique_ptr<session::ClientSession> session_;
};

TEST_F(ClientSessionTest, LogInConnectedAccountTextAndDisconnectInTheirOrder) {
    writeScript({kAddressLine, kCompleted});
    logIn();
    ASSERT_FALSE(updates_.empty());
    // The launch notice comes synchronously from logIn, before the loop has run once.
    EXPECT_EQ(updates_[0], SessionUpdate(tunnel::LaunchNotifyUpdate()));
    EXPECT_EQ(session_->CurrentNodeValue(), "127.0.0.1 1194");

    const std::size_t shown = runUntilSeen<AccountShown>();
    ASSERT_NE(shown, SIZE_MAX);
    EXPECT_EQ(std::get<AccountShown>(updates_[shown]).answer.accountText, kAnswer);
    EXPECT_TRUE(session_->Connected());
    EXPECT_EQ(accountRequests_.load(), 1);
    // The connected update came before the account text, with the address.
    const std::size_t connected = runUntilSeen<WindowUpdate>(
        [](const WindowUpdate& update) { return update.connected == true; });
    // Comparing indexes proves the order: the connected update came before the account text.
    ASSERT_LT(connected, shown);
    EXPECT_EQ(std::get<WindowUpdate>(updates_[connected]).address, "10.8.0.6");

    // The clock counts from the answer.
    EXPECT_EQ(session_->ConnectionClockText(), "00:00:00");
    // 25 hours later reads 25:00:00, so hours do not wrap at 24.
    now_ = kStart + 25 * 3600;
    EXPECT_EQ(session_->ConnectionClockText(), "25:00:00");

    updates_.clear();
    session_->disconnect();
    const std::size_t done = runUntilSeen<WindowUpdate>(
        [](const WindowUpdate& update) { return update.connected == false; });
    ASSERT_NE(done, SIZE_MAX);
    EXPECT_EQ(updates_.front(), SessionUpdate(tunnel::DisconnectStartUpdate()));
    EXPECT_EQ(updates_[done], SessionUpdate(tunnel::DisconnectDoneUpdate()));
    // The disconnected update is the last one; nothing arrived after it.
    EXPECT_EQ(done, updates_.size() - 1);
    EXPECT_FALSE(session_->Connected());
    EXPECT_TRUE(test::waitUntil([&] { return ended(programPid()); }));
}

TEST_F(ClientSessionTest, RefusedCredentialsShowAndLeaveTheLogInOpen) {
    writeScript({"@write AUTH: Received AUTH_FAILED control message\\n", "@write next\\n"});
    logIn();
    const std::size_t refused = runUntilSeen<WindowUpdate>(
        [](const WindowUpdate& update) { return mainStatusIs(update, "用户名和密码无效"); });
    ASSERT_NE(refused, SIZE_MAX);
    const auto& update = std::get<WindowUpdate>(updates_[refused]);
    EXPECT_EQ(update.loginEnabled, true);
    EXPECT_EQ(update.disconnectEnabled, false);
    EXPECT_FALSE(session_->Connected());
    // A refusal happens before any account request is made.
    EXPECT_EQ(accountRequests_.load(), 0);
}

TEST_F(ClientSessionTest, ARestartStopsTheClock) {
    writeScript({kAddressLine, kCompleted,
                 "@write SIGUSR1[soft,ping-restart] received, process restarting\\n", "@write next\\n"});
    logIn();
    const std::size_t restarting = runUntilSeen<WindowUpdate>(
        [](const WindowUpdate& update) { return mainStatusIs(update, "正在重新连接服务..."); });
    ASSERT_NE(restarting, SIZE_MAX) << statuses();
    EXPECT_EQ(std::get<WindowUpdate>(updates_[restarting]).timerRunning, false);
}

TEST_F(ClientSessionTest, LogInChecksRefuseBeforeAnythingStarts) {
    struct Case {
        const char* node;
        std::optional<std::string> account;
        LoginRefused refused;
    };
    // An empty node is refused with focus on the node and no text. An empty account is refused
    // with a message. The 32-byte node exceeds the 29-byte limit.
    const Case cases[] = {
        {"", "alice", {tunnel::LoginFocus::Node, ""}},
        {"上海1", "", {tunnel::LoginFocus::Account, qirvo::platform::gbkText("请输入用户名")}},
        {"长节点", "alice", {tunnel::LoginFocus::Node, qirvo::platform::gbkText("节点地址太长，最多29个字节，请选择其他节点")}},
    };
    writeScript({});
    for (const Case& c : cases) {
        updates_.clear();
        tunnel::LoginInput input;
        input.nodeText = qirvo::platform::gbkText(c.node);
        input.nodeCount = 2;
        input.account = c.account;
        input.password = "secret";
        session_->logIn(input, qirvo::platform::gbkText("电信"));
        // Each refusal is a single update delivered at once. No record file appears because the
        // program never started.
        ASSERT_EQ(updates_.size(), 1u) << c.node;
        EXPECT_EQ(updates_[0], SessionUpdate(c.refused)) << c.node;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/vpn-record.txt"));
}

// Exit (or a second log-in, or a disconnect) in each step of a launch.
enum class Step { Script, Pause, Prompt, Connected };

class DuringStepTest : public ClientSessionTest, public testing::WithParamInterface<Step> {
protected:
    // Starts a log-in and runs the loop until it is in the step.
    void reachStep() {
        // For the Script step, a pre-script records its pid and sleeps 30 s, which holds the
        // launch before the program starts, so no program pid is recorded yet.
        if (GetParam() == Step::Script) {
            std::ofstream(dir_ + "/_pre.bat") << "echo $$ > pre.pid; exec sleep 30\n";
        }
        // The Prompt step's script has neither the user-name prompt nor the connect lines; every
        // other step gets both.
        writeScript(GetParam() == Step::Prompt ? std::vector<std::string>{}
                                               : std::vector<std::string>{kAddressLine, kCompleted},
                    GetParam() != Step::Prompt);
        logIn();
        ASSERT_TRUE(session_->tunnel().Launching());
        switch (GetParam()) {
            case Step::Script:
                ASSERT_TRUE(loop_.runUntil([&] { return std::filesystem::exists(dir_ + "/pre.pid"); }));
                EXPECT_EQ(programPid(), 0);
                break;
            case Step::Pause:
                ASSERT_TRUE(loop_.runUntil([&] { return programPid() != 0; }));
                break;
            case Step::Prompt:
                // Past the pause: the slot has the program's ends.
                ASSERT_TRUE(loop_.runUntil(
                    [&] { return session_->tunnel().Options.Connections[0].OutputRead >= 0; }));
                break;
            case Step::Connected:
                ASSERT_NE(runUntilSeen<AccountShown>(), SIZE_MAX);
                break;
        }
    }
};

TEST_P(DuringStepTest, ExitEndsTheLaunchAndNothingMoreReachesTheWindows) {
    reachStep();
    const pid_t pid = programPid();
    // beginExit comes before stopTunnel, as on exit. Updates are then cleared and collected afresh
    // over the 300 ms that follow.
    session_->beginExit();
    session_->stopTunnel();
    updates_.clear();
    session_->setUpdateSink([this](const SessionUpdate& update) { updates_.push_back(update); });
    // The condition is never true, so the loop simply runs for 300 ms and lets late updates
    // arrive.
    loop_.runUntil([] { return false; }, 300ms);
    EXPECT_FALSE(session_->tunnel().Launching());
    for (const auto& update : updates_) {
        // Only the stop's own line may still come; nothing of the tunnel.
        ASSERT_TRUE(std::holds_alternative<WindowUpdate>(update));
        EXPECT_EQ(std::get<WindowUpdate>(update), tunnel::StopNotifyUpdate());
    }
    session_.reset();
    // Stays 0 when the launch was stopped before the program started, as in the Script step.
    if (pid != 0) {
        EXPECT_TRUE(test::waitUntil([&] { return ended(pid); }));
    }
}

TEST_P(DuringStepTest, DisconnectEndsInTheDisconnectedState) {
    reachStep();
    updates_.clear();
    session_->disconnect();
    const std::size_t done = runUntilSeen<WindowUpdate>(
        [](const WindowUpdate& update) { return update.connected == false; }, 60s);
    ASSERT_NE(done, SIZE_MAX);
    EXPECT_EQ(updates_[done], SessionUpdate(tunnel::DisconnectDoneUpdate()));
    // Nothing of the stopped tunnel comes after it.
    loop_.runUntil([] { return false; }, 300ms);
    // After another 300 ms the disconnected update is still the last one.
    EXPECT_EQ(done, updates_.size() - 1);
    EXPECT_FALSE(session_->Connected());
    EXPECT_FALSE(session_->tunnel().Launching());
    const pid_t pid = programPid();
    if (pid != 0) {
        EXPECT_TRUE(test::waitUntil([&] { return ended(pid); }));
    }
}

TEST_P(DuringStepTest, ASecondLogInIsTurnedAwayWhileALaunchGoesOn) {
    reachStep();
    const auto launchesBefore = std::count(updates_.begin(), updates_.end(),
                                           SessionUpdate(tunnel::LaunchNotifyUpdate()));
    logIn();
    const auto launchesAfter = std::count(updates_.begin(), updates_.end(),
                                          SessionUpdate(tunnel::LaunchNotifyUpdate()));
    // During a launch nothing new starts; once connected, a log-in starts
    // the tunnel afresh, as the button always did.
    EXPECT_EQ(launchesAfter - launchesBefore, GetParam() == Step::Connected ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, DuringStepTest,
                         testing::Values(Step::Script, Step::Pause, Step::Prompt, Step::Connected),
                         [](const testing::TestParamInfo<Step>& info) {
                             // Turns the Step into an int parameter so stepName can give each
                             // instance its name.
                             return std::string(stepName(testing::TestParamInfo<int>(
                                 static_cast<int>(info.param), info.index)));
                         });

TEST_F(ClientSessionTest, TheAccountButtonAsksOffTheGuiThread) {
    writeScript({});
    session_->setCredentials("", "secret");
    // With an empty account, queryAccount returns false and reports one LoginRefused focused on
    // the account with no text.
    EXPECT_FALSE(session_->queryAccount());
    ASSERT_EQ(updates_.size(), 1u);
    EXPECT_EQ(updates_[0], SessionUpdate(LoginRefused{tunnel::LoginFocus::Account, {}}));

    // The answer is held back: the call returns at once all the same, and a
    // second press meanwhile asks nothing more.
    updates_.clear();
    holdAnswers_ = true;
    session_->setCredentials(" alice ", "secret");
    // Returns true at once even though the answer is still held back.
    EXPECT_TRUE(session_->queryAccount());
    // While the first request is outstanding, a second call returns false and asks nothing.
    EXPECT_FALSE(session_->queryAccount());
    EXPECT_TRUE(updates_.empty());
    holdAnswers_ = false;
    const std::size_t answered = runUntilSeen<AccountQueried>();
    ASSERT_NE(answered, SIZE_MAX);
    EXPECT_EQ(std::get<AccountQueried>(updates_[answered]).answer, kAnswer);
    // Only one request reached the service despite the two presses.
    EXPECT_EQ(accountRequests_.load(), 1);
}

TEST_F(ClientSessionTest, TheRememberedAccountRoundTripsAndNothingIsSavedOverAnUnreadFile) {
    const test::CurrentDirGuard cwd(temp_.path());
    const auto sessionWithIni = [this] {
        session::SessionSetup setup;
        setup.gui = &gui_;
        setup.loop = &loop_;
        setup.iniPath = dir_ + "/qirvo.ini";
        return std::make_unique<session::ClientSession>(std::move(setup));
    };
    // An exit before the file was read (the installer still ran) writes
    // nothing at all.
    auto first = sessionWithIni();
    // Saving before loadSettings writes nothing: both flags are false and neither file exists.
    const auto untouched = first->saveSettings(true, "alice", "secret");
    EXPECT_FALSE(untouched.lineFile || untouched.iniFile);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/vpnconfig.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/qirvo.ini"));

    EXPECT_FALSE(first->loadSettings().account);
    const auto saved = first->saveSettings(true, platform::gbkText("测试用户"), "secret");
    // Both flags are false here too, yet a fresh session below reads the account back.
    EXPECT_FALSE(saved.lineFile || saved.iniFile);

    const auto remembered = sessionWithIni()->loadSettings();
    ASSERT_TRUE(remembered.account);
    // An account name with non-ASCII GBK bytes comes back byte for byte.
    EXPECT_EQ(remembered.account->account, platform::gbkText("测试用户"));
    EXPECT_EQ(remembered.account->password, "secret");
    EXPECT_TRUE(remembered.ticked);
}

TEST_F(ClientSessionTest, AFailedAccountRequestSaysSo) {
    test::DeadAddress dead;
    session::SessionSetup setup;
    setup.gui = &gui_;
    setup.loop = &loop_;
    setup.accountQueryAddress = dead.baseAddress() + "/vpnadmin/useradmin/vpnclient.php";
    session::ClientSession session(std::move(setup));
    std::vector<SessionUpdate> updates;
    session.setUpdateSink([&](const SessionUpdate& update) { updates.push_back(update); });
    session.setCredentials("alice", "secret");
    // The call still succeeds; the failure arrives later as an AccountQueried with no answer.
    ASSERT_TRUE(session.queryAccount());
    ASSERT_TRUE(loop_.runUntil([&] { return !updates.empty(); }));
    EXPECT_EQ(updates[0], SessionUpdate(AccountQueried{std::nullopt}));
}

}  // namespace
