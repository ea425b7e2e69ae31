/*
 * Drives whole tunnel launches through the fixture. Each test writes a scenario of @ steps into
 * the configuration file that the program in dir_ follows, then calls launch on the controller. It
 * then checks what that program recorded (arguments, folder, process ids, standard-input reads),
 * the boxes the fake GUI collected, the notes the state callback raised, and the handles left in
 * connection slot 0. The tests call WaitForMonitors before reading a slot's final state or the
 * notes, because the monitor clears handles and sets tsEnded only when the program's output ends.
 */
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/gbk.h"
#include "support/wait_until.h"
#include "tunnel_fixture.h"

namespace {

using namespace qirvo;
using namespace qirvo::tunnel;
using qirvo::test::TunnelFixture;
using Strings = std::vector<std::string>;

// The prompt the launch waits for before it answers with the user name and password; it is written
// without a line end. Scenarios follow it with "@read 2" so the program takes both answers.
const std::string kPrompt = "@write Enter Auth Username:";
const std::string kAddressLine =
    "@write Notified TAP-Win32 driver to set a DHCP IP/netmask of 10.8.0.6/255.255.255.252 on "
    "interface\\r\\n";

using qirvo::test::waitUntil;


class TunnelLaunchTest : public TunnelFixture {};

// One row: the credentials set on the controller, and the two standard-input reads the program
// should record in escaped form, so a lone LF shows as \n.
struct CredentialCase {
    const char* user;
    const char* password;
    Strings reads;  // what the program read from its input, escaped
};

class CredentialAnswerTest : public TunnelFixture,
                             public testing::WithParamInterface<CredentialCase> {};

// An empty user name or password is still answered, as a read holding only LF. The password
// therefore stays the second read instead of moving up into the first.
TEST_P(CredentialAnswerTest, EachAnswerArrivesAsOneReadAnEmptyOneAsALoneLf) {
    writeConfig({kPrompt, "@read 2", "@wait-stop"});
    auto& tunnel = controller();
    tunnel.UserName.assign(GetParam().user);
    tunnel.Password.assign(GetParam().password);

    EXPECT_EQ(launch(tunnel), 1);
    // Reads reach the program's record asynchronously, so the test polls until both are there
    // before comparing them.
    ASSERT_TRUE(waitUntil([&] { return recorded("stdin").size() == 2; }));
    EXPECT_EQ(recorded("stdin"), GetParam().reads);
    EXPECT_TRUE(gui_.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, CredentialAnswerTest,
                         testing::Values(CredentialCase{"alice", "secret", {"alice", "secret"}},
                                         CredentialCase{"", "secret", {"\\n", "secret"}},
                                         CredentialCase{"alice", "", {"alice", "\\n"}}));

// Checks the exact argument vector, that the program runs with dir_ as its working folder, and the
// clean-up after stop. After stop there is one stop note and the slot's state, stop event, output
// handle and process are all reset.
TEST_F(TunnelLaunchTest, RunsTheProgramWithTheSplitCommandLineInItsFolder) {
    writeConfig({kPrompt, "@read 2", "@wait-stop"});
    auto& tunnel = controller();
    ASSERT_EQ(launch(tunnel), 1);
    EXPECT_EQ(recorded("arg"),
              (Strings{"vpn.exe", "--service", "openvpngui_exit_event_0", "0", "--config",
                       "tovar.dat", "--remote", "1.2.3.4", "1194", "--ca", "ca.crt"}));
    EXPECT_EQ(recorded("cwd"), Strings{dir_});
    EXPECT_EQ(launchNotes_, 1);
    ASSERT_NE(tunnel.Options.Connections[0].Process, nullptr);
    const pid_t pid = tunnel.Options.Connections[0].Process->pid();

    stop(tunnel);
    tunnel.WaitForMonitors();
    // kill with signal 0 sends nothing and only probes. -1 means the pid no longer exists, so it
    // was reaped and not left a zombie.
    EXPECT_EQ(kill(pid, 0), -1);  // ended and collected
    EXPECT_EQ(stopNotes_, 1);
    const auto& slot = tunnel.Options.Connections[0];
    EXPECT_EQ(slot.State.load(), tsEnded);
    EXPECT_EQ(slot.StopEvent, nullptr);
    EXPECT_EQ(slot.OutputRead, -1);
    EXPECT_EQ(slot.Process, nullptr);
}

// With Remote cleared, the arguments end at the configuration name, which arrives as plain
// tovar.dat.
TEST_F(TunnelLaunchTest, WithoutRemoteTheQuotedNameReachesTheProgramBare) {
    writeConfig({kPrompt, "@read 2", "@exit 0"});
    auto& tunnel = controller();
    tunnel.Remote.clear();
    ASSERT_EQ(launch(tunnel), 1);
    EXPECT_EQ(recorded("arg"), (Strings{"vpn.exe", "--service", "openvpngui_exit_event_0", "0",
                                        "--config", "tovar.dat"}));
}

TEST_F(TunnelLaunchTest, MonitorFollowsTheOutputLogsItAndEndsWithIt) {
    // Output before the prompt arrives 100 ms apart from it and must not be logged. The empty line
    // between the two CR LF pairs is logged but raises no note. The AUTH_FAILED line comes after
    // the connection is up.
    writeConfig({"@write early output, dropped\\n", "@pause 100", kPrompt, "@read 2",
                 "@write Initialization Sequence Completed\\r\\n\\r\\n", kAddressLine,
                 "@write TLS: tls_process\\n", "@pause 100",
                 "@write Received AUTH_FAILED control message\\n", "@exit 0"});
    auto& tunnel = controller();
    ASSERT_EQ(launch(tunnel), 1);
    tunnel.WaitForMonitors();

    // Notes come from four lines: Initialization Sequence Completed, the address line, the TLS
    // line and the AUTH_FAILED line. Each note shows the slot as it was before that line was
    // interpreted, which is why the TLS note is the first to carry 10.8.0.6.
    const auto notes = test::NoteBook::take();
    ASSERT_EQ(notes.size(), 4u);  // the empty line raised none
    EXPECT_EQ(notes[0].state, tsConnecting);
    EXPECT_EQ(notes[1].state, tsConnecting);  // the address line still sees connecting
    EXPECT_EQ(notes[2].state, tsConnected);
    EXPECT_EQ(notes[2].address, "10.8.0.6");
    EXPECT_EQ(notes[3].authFailed, 0);  // failure texts count only while connecting
    const auto& slot = tunnel.Options.Connections[0];
    EXPECT_EQ(slot.State.load(), tsEnded);
    EXPECT_EQ(slot.StopEvent, nullptr);
    EXPECT_EQ(std::string(slot.LogPath.view()), dir_ + "/log.txt");
    // The log starts at the first line after the prompt, with CRs dropped. Neither the pre-prompt
    // output nor the credentials written to the program's input appear in it.
    const std::string log = fileText("log.txt");
    EXPECT_EQ(log.find("early"), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
    EXPECT_EQ(log.find("alice"), std::string::npos);
    EXPECT_EQ(log.rfind("Initialization Sequence Completed\n\nNotified TAP-Win32", 0), 0u);
    EXPECT_NE(log.find("Received AUTH_FAILED control message\n"), std::string::npos);

    stop(tunnel);
    EXPECT_EQ(stopNotes_, 0);  // the monitor took the stop event away at the end
}

// AUTH_FAILED seen while still connecting sets AuthFailed to 1. The note for the next line carries
// it, and it stays 1 after the program exits and the slot becomes tsEnded.
TEST_F(TunnelLaunchTest, AuthFailureWhileConnectingSurvivesTheEnd) {
    writeConfig({kPrompt, "@read 2", "@write Received AUTH_FAILED control message\\n",
                 "@write next\\n", "@exit 1"});
    auto& tunnel = controller();
    ASSERT_EQ(launch(tunnel), 1);
    tunnel.WaitForMonitors();
    const auto notes = test::NoteBook::take();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].authFailed, 1);
    EXPECT_EQ(notes[1].state, tsConnecting);
    EXPECT_EQ(tunnel.Options.Connections[0].State.load(), tsEnded);
    EXPECT_EQ(tunnel.Options.Connections[0].AuthFailed.load(), 1);
}

// The program never shows a whole prompt; the user stops during the wait.
class StopDuringWaitTest : public TunnelFixture, public testing::WithParamInterface<Strings> {};

TEST_P(StopDuringWaitTest, ReturnsZeroSilentlyAndAnswersNothing) {
    // In the first scenario the prompt arrives split over two writes 300 ms apart, which the
    // launch does not answer. In the second only an unrelated line arrives. The steps appended
    // below keep the program alive until the stop.
    Strings scenario = GetParam();
    scenario.push_back("@read 2");
    scenario.push_back("@wait-stop");
    writeConfig(scenario);
    auto& tunnel = controller();
    // The stop comes while the launch waits for the prompt; the launch ends
    // with it and the program ends on its stop event.
    const auto stopLater = loop_.after(std::chrono::seconds(2), [&] { tunnel.ShutdownTunnel(0); });
    // A stop by the user ends the launch with 0 and no box; the program records that its stop
    // event ended it.
    EXPECT_EQ(launch(tunnel), 0);
    EXPECT_TRUE(gui_.boxes.empty());
    // On failure the program's whole record is printed to show how far the scenario got.
    EXPECT_TRUE(waitUntil([&] { return recorded("stopped").size() == 1u; }))
        << fileText("vpn-record.txt");
    EXPECT_TRUE(recorded("stdin").empty());
    EXPECT_EQ(stopNotes_, 1);
    EXPECT_EQ(tunnel.Options.Connections[0].Process, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Prompts, StopDuringWaitTest,
                         testing::Values(Strings{"@pause 900", "@write Enter Auth ", "@pause 300",
                                                 "@write Username:"},
                                         Strings{"@write Initializing\\n"}));

TEST_F(TunnelLaunchTest, ASecondLaunchDuringTheCredentialWaitIsRefused) {
    // The program pauses 1 s before the prompt, so both nested StartTunnel calls land while the
    // outer launch is still waiting.
    writeConfig({"@pause 1000", kPrompt, "@read 2", "@wait-stop"});
    auto& tunnel = controller();
    // -2 marks a call that never ran, distinct from both results 0 and 1. The later checks show
    // that the refused starts raised no launch note and started no second process.
    int nested = -2;
    // Once during the pause after the start, once during the prompt wait.
    const auto inPause = loop_.after(std::chrono::milliseconds(200),
                                     [&] { nested = tunnel.StartTunnel(0); });
    int nestedLater = -2;
    const auto inWait = loop_.after(std::chrono::milliseconds(900),
                                    [&] { nestedLater = tunnel.StartTunnel(0); });
    EXPECT_EQ(launch(tunnel), 1);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(nestedLater, 0);
    EXPECT_EQ(launchNotes_, 1);
    EXPECT_EQ(recorded("pid").size(), 1u);
    EXPECT_TRUE(gui_.boxes.empty());
}

// Launching again while the first program is connected ends and reaps it before starting the new
// one. The first monitor's clean-up, which runs when its output ends, must leave the second
// launch's stop event, handles and state alone.
TEST_F(TunnelLaunchTest, ANewLaunchEndsTheRegisteredProgramAndKeepsItsOwnHandles) {
    writeConfig({kPrompt, "@read 2", kAddressLine, "@wait-stop"});
    std::atomic<int> monitorsEnded{0};
    // The monitor starter is replaced so the test can count monitor bodies that have returned.
    // Returning true reports the thread as started.
    auto& tunnel = controller([&](std::function<void()> body, std::thread& thread) {
        thread = std::thread([body = std::move(body), &monitorsEnded] {
            body();
            ++monitorsEnded;
        });
        return true;
    });
    auto& slot = tunnel.Options.Connections[0];
    ASSERT_EQ(launch(tunnel), 1);
    ASSERT_TRUE(waitUntil([&] { return slot.State.load() == tsConnected; }));
    const pid_t first = slot.Process->pid();

    ASSERT_EQ(launch(tunnel), 1);
    EXPECT_EQ(kill(first, 0), -1);  // ended and collected before the new start
    const Strings pids = recorded("pid");
    ASSERT_EQ(pids.size(), 2u);
    // The second recorded pid is the process now held by the slot, so the slot belongs to the new
    // launch.
    EXPECT_EQ(pids[1], std::to_string(slot.Process->pid()));

    // The first monitor has seen its output end; the new launch's handles
    // and state are untouched by its clean-up.
    ASSERT_TRUE(waitUntil([&] { return slot.State.load() == tsConnected; }));
    // One ended monitor means the first monitor finished its clean-up, so the checks below see the
    // slot after it.
    ASSERT_TRUE(waitUntil([&] { return monitorsEnded.load() == 1; }));
    {
        std::lock_guard lock(slot.HandleLock);
        EXPECT_NE(slot.StopEvent, nullptr);
        EXPECT_GE(slot.OutputRead, 0);
        EXPECT_GE(slot.InputWrite, 0);
    }
    EXPECT_EQ(slot.State.load(), tsConnected);

    stop(tunnel);
    tunnel.WaitForMonitors();
    EXPECT_EQ(stopNotes_, 1);
}

// One row: a configuration line, whether it should bring up the question, the answer the fake GUI
// gives, and the launch result expected.
struct LogOptionCase {
    const char* configLine;
    bool asked;
    platform::BoxAnswer answer;
    int result;
};

class LogOptionQuestionTest : public TunnelFixture,
                              public testing::WithParamInterface<LogOptionCase> {};

// "log" and "log-" lines (log, log-append, log-whatever) bring up a Yes/No question, and only Yes
// goes on. "logfile" and an indented "log" line bring up no question and the launch goes on.
TEST_P(LogOptionQuestionTest, OnlyYesGoesOn) {
    writeConfig({"client", GetParam().configLine, kPrompt, "@read 2", "@exit 0"});
    // The answer is queued before the launch. When no question comes it is never used.
    gui_.answers.push_back(GetParam().answer);
    auto& tunnel = controller();
    EXPECT_EQ(launch(tunnel), GetParam().result);
    EXPECT_EQ(launchNotes_, 1);  // the status text was set before the question
    if (!GetParam().asked) {
        EXPECT_TRUE(gui_.boxes.empty());
        return;
    }
    ASSERT_EQ(gui_.boxes.size(), 1u);
    const auto& box = gui_.boxes[0];
    EXPECT_EQ(box.text, "");
    EXPECT_EQ(box.style.title, "VELDUX");
    EXPECT_EQ(box.style.buttons, platform::BoxButtons::YesNo);
    EXPECT_EQ(box.style.icon, platform::BoxIcon::Exclamation);
    EXPECT_TRUE(box.style.defaultNo);
    EXPECT_FALSE(box.style.ownedByMainWindow);
    // On No nothing was created: no program ran, no event was made.
    EXPECT_EQ(recorded("pid").size(), GetParam().result == 1 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LogOptionQuestionTest,
    testing::Values(LogOptionCase{"log /var/log/tunnel.log", true, platform::BoxAnswer::Yes, 1},
                    LogOptionCase{"log-append tunnel.log", true, platform::BoxAnswer::No, 0},
                    LogOptionCase{"log-whatever", true, platform::BoxAnswer::No, 0},
                    LogOptionCase{"logfile x", false, platform::BoxAnswer::No, 1},
                    LogOptionCase{"  log x", false, platform::BoxAnswer::No, 1}));

// With no configuration file written, the same OK box appears twice with the path in brackets and
// the launch returns 0. The program is still started, finds no configuration and exits.
TEST_F(TunnelLaunchTest, AMissingConfigurationIsReportedTwiceThenTheProgramEndsSilently) {
    auto& tunnel = controller();
    EXPECT_EQ(launch(tunnel), 0);
    // The expected text is built in UTF-8 and converted with gbkText, because the boxes carry GBK
    // bytes.
    const std::string message = qirvo::platform::gbkText("不能打开配置文件: (") + dir_ + "/tovar.dat)";
    ASSERT_EQ(gui_.boxes.size(), 2u);
    for (const auto& box : gui_.boxes) {
        EXPECT_EQ(box.text, message);
        EXPECT_EQ(box.style.title, "VELDUX");
        EXPECT_EQ(box.style.buttons, platform::BoxButtons::Ok);
        EXPECT_EQ(box.style.icon, platform::BoxIcon::None);
        EXPECT_TRUE(box.style.foreground);
        EXPECT_FALSE(box.style.ownedByMainWindow);
    }
    EXPECT_EQ(recorded("no"), Strings{"config"});  // it ran, found nothing, and left
}

// Deleting the executable makes process creation fail. The box repeats the command line exactly,
// including the two spaces after tovar.dat, and no stop event is left in the slot.
TEST_F(TunnelLaunchTest, AProgramThatCannotStartIsReportedAndLeavesNoEvent) {
    writeConfig({kPrompt});
    auto& tunnel = controller();
    std::filesystem::remove(dir_ + "/vpn.exe");
    EXPECT_EQ(launch(tunnel), 0);
    ASSERT_EQ(gui_.boxes.size(), 1u);
    const std::string expected = "创建进程失败, 执行文件='" + dir_ +
                                 "/vpn.exe' 命令行='vpn.exe --service openvpngui_exit_event_0 0 "
                                 "--config tovar.dat  --remote 1.2.3.4 1194 --ca ca.crt' 路径='" +
                                 dir_ + "/'";
    EXPECT_EQ(gui_.boxes[0].text, qirvo::platform::gbkText(expected.c_str()));
    EXPECT_EQ(tunnel.Options.Connections[0].StopEvent, nullptr);
}

TEST_F(TunnelLaunchTest, AProgramThisUserMayNotRunSaysSoAndLeavesNoEvent) {
    writeConfig({kPrompt});
    auto& tunnel = controller();
    // No execute bit at all: refused even to root, as the installed program
    // is to a user outside its group.
    std::filesystem::permissions(dir_ + "/vpn.exe", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read);
    // The permission failure gets its own message naming the executable, not the process-creation
    // text used above.
    EXPECT_EQ(launch(tunnel), 0);
    ASSERT_EQ(gui_.boxes.size(), 1u);
    const std::string expected = "没有权限运行连接程序 '" + dir_ +
                                 "/vpn.exe'。请让管理员把您的帐户加入 qirvo 组，重新登录系统后再连接。";
    EXPECT_EQ(gui_.boxes[0].text, qirvo::platform::gbkText(expected));
    EXPECT_EQ(tunnel.Options.Connections[0].StopEvent, nullptr);
}

TEST_F(TunnelLaunchTest, WhenTheMonitorCannotStartTheProgramIsEnded) {
    writeConfig({kPrompt, "@read 2", "@wait-stop"});
    // The monitor starter returns false without starting a thread. The program was already
    // started, so the launch must end it: its pid is recorded but no longer exists, and the slot's
    // process, event and output handle are cleared.
    auto& tunnel = controller([](std::function<void()>, std::thread&) { return false; });
    EXPECT_EQ(launch(tunnel), 0);
    ASSERT_EQ(gui_.boxes.size(), 1u);
    EXPECT_EQ(gui_.boxes[0].text, qirvo::platform::gbkText("创建读取Veldux StdOut进程失败."));
    const Strings pids = recorded("pid");
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_EQ(kill(std::stoi(pids[0]), 0), -1);
    const auto& slot = tunnel.Options.Connections[0];
    EXPECT_EQ(slot.Process, nullptr);
    EXPECT_EQ(slot.StopEvent, nullptr);
    EXPECT_EQ(slot.OutputRead, -1);
}

}  // namespace
