/*
 * Runs MonitorTunnelOutput directly on the test thread. run writes the whole output into a channel
 * and closes the writing end. It then gives slot 0 the reading end, a stop event and monitor id 7,
 * runs the monitor until the output ends, and returns the notes the slot's StateNotify collected
 * in NoteBook. The tests check how lines move state, authFailed and address, what reaches the log
 * file in LogDir, and that a monitor with id 7 leaves a slot that has id 8 alone.
 */
#include "tunnel/tunnel_monitor.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "note_book.h"
#include "platform/gbk.h"
#include "platform/io_channel.h"
#include "support/fake_gui_bridge.h"
#include "support/temp_dir.h"

namespace {

using namespace qirvo;
using namespace qirvo::tunnel;
using test::Note;
using test::NoteBook;

// A full address line with text before and after the address part; the address taken from it is
// 10.8.0.6.
const std::string kAddress =
    "Mon Notified TAP-Win32 driver to set a DHCP IP/netmask of 10.8.0.6/255.255.255.252 on "
    "interface {X} [DHCP-serv: 10.8.0.5, lease-time: 31536000]";

// Runs a monitor over the given output (on this thread) and returns what
// the notification saw per line; a last line "probe" shows where the
// previous lines left the slot.
class MonitorTest : public testing::Test {
protected:
    // Each test gets fresh options. LogDir ends with a slash, so the log is dir_/log.txt, and
    // NoteBook::take discards notes left by earlier tests.
    void SetUp() override {
        options_ = std::make_unique<TunnelOptions>();
        options_->LogDir.assign(dir_ + "/");
        options_->Connections[0].StateNotify = &record_;
        NoteBook::take();
    }

    std::vector<Note> run(const std::string& output) {
        auto channel = platform::makeOutputChannel();
        EXPECT_TRUE(channel);
        EXPECT_EQ(write(channel->theirs.get(), output.data(), output.size()),
                  static_cast<ssize_t>(output.size()));
        // Closing the writing end lets the monitor read the whole output and then see end of file,
        // so the call below returns instead of blocking.
        channel->theirs.reset();
        auto& slot = options_->Connections[0];
        // The slot and the launch hold the same event and id 7, so this monitor matches the slot
        // and clears it at the end.
        slot.OutputRead = channel->ours.get();
        slot.StopEvent = platform::NamedEvent::createOrOpen("monitor_test", dir_);
        slot.MonitorId = 7;
        MonitorLaunch launch;
        launch.options = options_.get();
        launch.gui = &gui_;
        launch.outputRead = std::move(channel->ours);
        launch.stopEvent = slot.StopEvent;
        launch.monitorId = 7;
        MonitorTunnelOutput(std::move(launch));
        return NoteBook::take();
    }

    qirvo::test::TempDir temp_;
    const std::string dir_ = temp_.path().string();
    test::FakeGuiBridge gui_;
    const tunnel::TunnelStateRoutine record_ = &NoteBook::record;
    std::unique_ptr<TunnelOptions> options_;
};

// One row: the lines to send, plus the state, authFailed and address that the note for the
// trailing probe line should show.
struct InterpretCase {
    const char* name;
    std::vector<std::string> lines;  // each sent with CR LF, then "probe"
    int32_t state;                   // as the probe line sees it
    int32_t authFailed;
    const char* address;
};

class MonitorInterpretTest : public MonitorTest,
                             public testing::WithParamInterface<InterpretCase> {};

// The probe note shows where the case's lines left the slot. After the output ends the slot is
// always tsEnded.
TEST_P(MonitorInterpretTest, MovesTheSlotOnByItsState) {
    std::string output;
    for (const auto& line : GetParam().lines) output += line + "\r\n";
    output += "probe\n";
    const auto notes = run(output);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().state, GetParam().state);
    EXPECT_EQ(notes.back().authFailed, GetParam().authFailed);
    EXPECT_EQ(notes.back().address, GetParam().address);
    EXPECT_EQ(options_->Connections[0].State.load(), tsEnded);
}

// Failure texts set authFailed only while connecting, and matching is case sensitive. A restart
// line moves only a connected slot, to tsRestarting. An address after a restart returns to
// tsConnected with the new address. AUTH_FAILED after a restart goes back to tsConnecting with
// authFailed 1 and keeps the old address.
INSTANTIATE_TEST_SUITE_P(
    Lines, MonitorInterpretTest,
    testing::Values(
        InterpretCase{"Nothing", {"Initialization"}, tsConnecting, 0, ""},
        InterpretCase{"PemPass",
                      {"x TLS Error: Need PEM pass phrase for private key y"},
                      tsConnecting,
                      1,
                      ""},
        InterpretCase{"BadDecrypt", {"EVP_DecryptFinal:bad decrypt"}, tsConnecting, 1, ""},
        InterpretCase{"MacVerify", {"PKCS12_parse:mac verify failure"}, tsConnecting, 1, ""},
        InterpretCase{"AuthFailed", {"Received AUTH_FAILED control message"}, tsConnecting, 1, ""},
        InterpretCase{"EmptyName", {"Auth username is empty"}, tsConnecting, 1, ""},
        InterpretCase{"CaseMatters", {"received auth_failed control message"}, tsConnecting, 0, ""},
        InterpretCase{"Address", {kAddress}, tsConnected, 0, "10.8.0.6"},
        InterpretCase{"FailureAndAddressOnOneLine",
                      {"Auth username is empty " + kAddress},
                      tsConnected,
                      1,
                      "10.8.0.6"},
        InterpretCase{"FailureAfterAddress",
                      {kAddress, "Received AUTH_FAILED control message"},
                      tsConnected,
                      0,
                      "10.8.0.6"},
        InterpretCase{
            "RestartWhileConnecting", {"SIGUSR1, process restarting"}, tsConnecting, 0, ""},
        InterpretCase{"RestartWhileConnected",
                      {kAddress, "SIGUSR1, process restarting"},
                      tsRestarting,
                      0,
                      "10.8.0.6"},
        InterpretCase{"BackFromRestart",
                      {kAddress, "process restarting",
                       "Notified TAP-Win32 driver to set a DHCP IP/netmask of 10.9.9.9/x"},
                      tsConnected,
                      0,
                      "10.9.9.9"},
        InterpretCase{"RefusedAfterRestart",
                      {kAddress, "process restarting", "Received AUTH_FAILED control message"},
                      tsConnecting,
                      1,
                      "10.8.0.6"}),
    [](const auto& info) { return std::string(info.param.name); });

// The leading and middle empty lines raise no note, so two text lines give two notes. The address
// line's note still shows connecting with no address, since the note comes before the line is
// interpreted.
TEST_F(MonitorTest, NotifiesBeforeInterpretingAndSkipsEmptyLines) {
    const auto notes = run("\r\n" + kAddress + "\r\n\r\nnext\r\n");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].state, tsConnecting);  // the address line still sees connecting
    EXPECT_EQ(notes[0].address, "");
    EXPECT_EQ(notes[1].state, tsConnected);
}

TEST_F(MonitorTest, EndOfOutputHandsBackOnlyItsOwnHandles) {
    auto& slot = options_->Connections[0];
    run("a\n");
    EXPECT_EQ(slot.OutputRead, -1);
    EXPECT_EQ(slot.StopEvent, nullptr);
    EXPECT_EQ(slot.State.load(), tsEnded);

    // A newer launch has taken the slot over while this monitor drained.
    auto channel = platform::makeOutputChannel();
    const std::string text = kAddress + "\n";
    ASSERT_EQ(write(channel->theirs.get(), text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
    channel->theirs.reset();
    // The slot now looks like a newer launch's: its own event, handles 99 and 98, id 8 and
    // tsConnecting.
    auto newer = platform::NamedEvent::createOrOpen("newer", dir_);
    std::shared_ptr<platform::NamedEvent> newerEvent = std::move(newer);
    slot.StopEvent = newerEvent;
    slot.OutputRead = 99;
    slot.InputWrite = 98;
    slot.MonitorId = 8;
    slot.State = tsConnecting;
    MonitorLaunch old;
    old.options = options_.get();
    old.gui = &gui_;
    old.outputRead = std::move(channel->ours);
    // old carries id 7 and no stop event, so it does not match the slot. Its address line and its
    // end must leave the slot as set and raise no note.
    old.monitorId = 7;
    MonitorTunnelOutput(std::move(old));
    EXPECT_EQ(slot.StopEvent, newerEvent);
    EXPECT_EQ(slot.OutputRead, 99);
    EXPECT_EQ(slot.InputWrite, 98);
    EXPECT_EQ(slot.State.load(), tsConnecting);  // neither the address nor the end moved it
    EXPECT_TRUE(NoteBook::take().empty());
}

// LogDir names a folder that does not exist. One box reports the log path, and both lines are
// still notified.
TEST_F(MonitorTest, ALogThatCannotBeOpenedIsReportedOnce) {
    options_->LogDir.assign(dir_ + "/missing/");
    const auto notes = run("a\nb\n");
    EXPECT_EQ(notes.size(), 2u);  // the monitor went on without a log
    ASSERT_EQ(gui_.boxes.size(), 1u);
    const std::string expected =
        "打开记录文件错误: " + dir_ + "/missing/log.txt. 运行Veldux必须具备管理员权限。";
    EXPECT_EQ(gui_.boxes[0].text, platform::utf8ToGbk(expected).value());
}

// A log left from an earlier run is replaced, not appended to. The empty line is kept, and CR LF
// is written as LF.
TEST_F(MonitorTest, TheLogReceivesEveryLineAndStartsEmpty) {
    std::ofstream(dir_ + "/log.txt") << "from an earlier run\n";
    run("one\r\n\r\ntwo\n");
    EXPECT_EQ(qirvo::test::fileContents(dir_ + "/log.txt"), "one\n\ntwo\n");
}

}  // namespace
