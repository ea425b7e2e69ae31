// The decisions of the log-in, the disconnect, the state notification and
// the connection clock, without a window.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "platform/gbk.h"
#include "tunnel/connect_state.h"
#include "tunnel/connection_clock.h"
#include "tunnel/login_checks.h"
#include "tunnel/window_update.h"

namespace {

using namespace qirvo::tunnel;


// One table row. It holds the node text (turned into GBK before the check), how many nodes the
// list holds, and the account and password, where std::nullopt stands for a text with no GBK form.
// It also holds the expected pass flag, focus and message.
struct LoginCase {
    const char* name;
    const char* node;
    int nodeCount;
    std::optional<std::string> account;
    std::optional<std::string> password;
    bool passed;
    LoginFocus focus;
    const char* message;  // UTF-8; empty: none
};

class LoginCheckTest : public testing::TestWithParam<LoginCase> {};

// Each row ends at the first check that fails. EmptyNode also has an empty account, yet the focus
// goes to the node, so the node is checked before the account.
TEST_P(LoginCheckTest, FirstFailingCheckDecides) {
    const LoginCase& c = GetParam();
    // CheckLogin returns its message in GBK, so the message is turned back into UTF-8 before it is
    // compared with the row.
    const LoginCheck check = CheckLogin({qirvo::platform::gbkText(c.node), c.nodeCount, c.account, c.password});
    EXPECT_EQ(check.passed, c.passed);
    EXPECT_EQ(check.focus, c.focus);
    EXPECT_EQ(qirvo::platform::gbkToUtf8(check.message), c.message);
}

// Fifty bytes is one over the 49-byte limit named in the too-long messages. LongOnlyWithBlanks
// shows that the limit counts the trimmed text: 53 bytes with the blanks, 49 after.
const std::string kLong(50, 'x');

// The last argument names each instance after its row, so a failure reads as PlaceholderNode,
// EmptyPassword and so on.
INSTANTIATE_TEST_SUITE_P(
    Checks, LoginCheckTest,
    testing::Values(
        LoginCase{"Ok", "上海1", 3, "alice", "pw", true, LoginFocus::None, ""},
        LoginCase{"PlaceholderNode", "请选择服务器", 3, "", "", false, LoginFocus::Node,
                  "请选择线路"},
        LoginCase{"PleaseChoose", "--请选择--", 3, "a", "b", false, LoginFocus::Node, "请选择线路"},
        LoginCase{"EmptyNode", "", 3, "", "", false, LoginFocus::Node, ""},
        LoginCase{"EmptyAccount", "n", 3, "", "", false, LoginFocus::Account, "请输入用户名"},
        LoginCase{"EmptyPassword", "n", 3, "a", "", false, LoginFocus::Password, "请输入密码"},
        LoginCase{"NoNodes", "n", 0, "a", "b", false, LoginFocus::Node, ""},
        // Emptiness is untrimmed: blanks pass and are sent empty.
        LoginCase{"BlankAccount", "n", 1, "   ", " p ", true, LoginFocus::None, ""},
        LoginCase{"AccountOf49Bytes", "n", 1, std::string(49, 'a'), "p", true, LoginFocus::None,
                  ""},
        LoginCase{"AccountTooLong", "n", 1, kLong, "p", false, LoginFocus::Account,
                  "帐户名太长，最多49个字节（24个汉字）"},
        LoginCase{"PasswordTooLong", "n", 1, "a", kLong, false, LoginFocus::Password,
                  "密码太长，最多49个字节（24个汉字）"},
        // Blanks around a long text are not counted: they are trimmed away.
        LoginCase{"LongOnlyWithBlanks", "n", 1, "  " + std::string(49, 'a') + "  ", "p", true,
                  LoginFocus::None, ""},
        LoginCase{"AccountWithoutGbkForm", "n", 1, std::nullopt, "p", false, LoginFocus::Account,
                  "帐户名含有无法使用的字符"},
        LoginCase{"PasswordWithoutGbkForm", "n", 1, "a", std::nullopt, false, LoginFocus::Password,
                  "密码含有无法使用的字符"}),
    [](const auto& info) { return std::string(info.param.name); });

// A passing check also returns the texts to send, trimmed of spaces, tabs and carriage returns at
// both ends. The blank inside "pw x" stays.
TEST(LoginCheck, PassedTextsAreTrimmed) {
    const LoginCheck check = CheckLogin({"n", 1, " \talice\r ", "  pw x "});
    ASSERT_TRUE(check.passed);
    EXPECT_EQ(check.userName, "alice");
    EXPECT_EQ(check.password, "pw x");
}

TEST(LoginCheck, ContainmentIgnoresCaseAndCharacterSeams) {
    // A second byte of a character never starts a match: "乙" is B1 FA and
    // "请选择" must be found whole.
    EXPECT_TRUE(qirvo::platform::gbkContainsText(qirvo::platform::gbkText("ABC请选择x"), qirvo::platform::gbkText("请选择")));
    // For ASCII letters the match ignores case, so Node-ABC finds node-abc.
    EXPECT_TRUE(qirvo::platform::gbkContainsText("Node-ABC", "node-abc"));
    // The whole needle must be present; a leading part of it is no match.
    EXPECT_FALSE(qirvo::platform::gbkContainsText(qirvo::platform::gbkText("请选"), qirvo::platform::gbkText("请选择")));
    // "丂" is 81 40: its second byte is "@" but no "@" stands in the text.
    EXPECT_FALSE(qirvo::platform::gbkContainsText(qirvo::platform::gbkText("丂"), "@"));
    EXPECT_TRUE(qirvo::platform::gbkContainsText(qirvo::platform::gbkText("丂@"), "@"));
}

TEST(LoginCheck, NodeValueOver29BytesIsRefused) {
    EXPECT_FALSE(CheckNodeValue(std::string(29, '1')));
    EXPECT_FALSE(CheckNodeValue(""));
    EXPECT_TRUE(CheckNodeValue(std::string(30, '1')));
}

// One state notification: the slot's state and refusal flag go in, and the full WindowUpdate it
// must give is compared with ==.
struct StateCase {
    const char* name;
    int32_t state;
    int32_t authFailed;
    WindowUpdate expected;
};

// Only the two status texts are set here, and every other field keeps its default. Expectations
// built on it therefore also assert that the rest of the window is left alone.
WindowUpdate statusOnly(const char* main, const char* side) {
    WindowUpdate update;
    update.mainStatus = qirvo::platform::gbkText(main);
    update.sideStatus = qirvo::platform::gbkText(side);
    return update;
}

// While connecting without a refusal flag, log-in is greyed, disconnect is offered and the
// connected state is not touched.
WindowUpdate connecting() {
    WindowUpdate update = statusOnly("正在核对用户名和密码...", "正在核对用户名和密码...");
    update.loginEnabled = false;
    update.disconnectEnabled = true;
    return update;
}

// The same state with the refusal flag set puts back the idle buttons and marks the window
// disconnected.
WindowUpdate refused() {
    WindowUpdate update = statusOnly("用户名和密码无效", "用户名和密码无效！");
    update.connected = false;
    update.loginEnabled = true;
    update.disconnectEnabled = false;
    return update;
}

// Connected also sets the tray picture and hint and hides the window to the tray. It shows the
// address passed in and asks for an account query.
WindowUpdate connected() {
    WindowUpdate update = statusOnly("连接成功", "连接成功");
    update.connected = true;
    update.loginEnabled = false;
    update.disconnectEnabled = true;
    update.trayHint = qirvo::platform::gbkText("Qirvo普通加速器 9.0");
    update.trayPicture = TrayPicture::Connected;
    update.hideToTray = true;
    update.address = "10.8.0.6";
    update.queryAccount = true;
    return update;
}

// Restarting only changes the texts and stops the clock; the buttons stay as they were.
WindowUpdate restarting() {
    WindowUpdate update = statusOnly("正在重新连接服务...", "正在重新连接服务...");
    update.timerRunning = false;
    return update;
}

class StateNotifyTest : public testing::TestWithParam<StateCase> {};

TEST_P(StateNotifyTest, ActsOnTheStateAsFound) {
    // Every row passes the same address, but only the Connected rows expect it to be shown.
    EXPECT_EQ(StateNotifyUpdate(GetParam().state, GetParam().authFailed, "10.8.0.6"),
              GetParam().expected);
}

// Ended and Idle expect a default update, so the window is not changed for them, whatever the flag
// says.
INSTANTIATE_TEST_SUITE_P(States, StateNotifyTest,
                         testing::Values(StateCase{"Connecting", tsConnecting, 0, connecting()},
                                         StateCase{"Refused", tsConnecting, 1, refused()},
                                         StateCase{"Connected", tsConnected, 0, connected()},
                                         // A refusal flag left from connecting changes nothing
                                         // once connected.
                                         StateCase{"ConnectedAfterFlag", tsConnected, 1,
                                                   connected()},
                                         StateCase{"Restarting", tsRestarting, 0, restarting()},
                                         StateCase{"Ended", tsEnded, 0, WindowUpdate{}},
                                         StateCase{"Idle", tsIdle, 1, WindowUpdate{}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowUpdates, LaunchStopAndDisconnect) {
    // The launch text ends in one dot and the stop text in three. Starting a disconnect shows
    // exactly the stop texts.
    EXPECT_EQ(LaunchNotifyUpdate(), statusOnly("正在核对用户名和密码.", "正在核对用户名和密码."));
    EXPECT_EQ(StopNotifyUpdate(), statusOnly("正在停止连接服务...", "正在停止连接服务..."));
    EXPECT_EQ(DisconnectStartUpdate(), StopNotifyUpdate());

    // A finished disconnect undoes what connecting set: the buttons, the tray picture and hint,
    // the log-in button shown again and the clock stopped.
    WindowUpdate done = statusOnly("连接已断开", "连接已断开");
    done.connected = false;
    done.loginEnabled = true;
    done.disconnectEnabled = false;
    done.trayHint = qirvo::platform::gbkText("连接已断开!");
    done.trayPicture = TrayPicture::Disconnected;
    done.showLoginButton = true;
    done.timerRunning = false;
    EXPECT_EQ(DisconnectDoneUpdate(), done);
}

TEST(WindowUpdates, BalloonIsCutOnACharacterBoundary) {
    // 127 two-byte characters and one letter: 255 bytes end inside the
    // 128th character, so the text stops before it.
    std::string answer;
    for (int i = 0; i < 127; ++i) answer += qirvo::platform::gbkText("余");
    answer += qirvo::platform::gbkText("额");
    const AccountAnswerUpdate update = AccountAnswer(answer);
    ASSERT_TRUE(update.balloonText);
    // 254 bytes is 127 two-byte characters. The 255th byte would be the first half of the last
    // character, so that character is dropped whole.
    EXPECT_EQ(update.balloonText->size(), std::size_t{254});
    EXPECT_EQ(*update.accountText, answer);  // the label gets it whole
    EXPECT_EQ(*update.balloonTitle, qirvo::platform::gbkText("Qirvo普通加速器 9.0"));

    // With single-byte text the cut falls exactly at 255. "a余" is three bytes, so a limit of two
    // keeps only "a".
    EXPECT_EQ(qirvo::platform::gbkPrefix(std::string(300, 'a'), 255).size(), std::size_t{255});
    EXPECT_EQ(qirvo::platform::gbkPrefix(qirvo::platform::gbkText("a余"), 2), "a");

    // An account answer that could not be had gives neither a balloon title nor a label text.
    const AccountAnswerUpdate failed = AccountAnswer(std::nullopt);
    EXPECT_FALSE(failed.balloonTitle);
    EXPECT_FALSE(failed.accountText);
}

struct ElapsedCase {
    long long seconds;
    const char* text;
};

class ClockTest : public testing::TestWithParam<ElapsedCase> {};

TEST_P(ClockTest, ShowsTheTrueDuration) {
    // Hours never wrap into days and grow past two digits, and a negative duration shows as zero.
    // For example, 3661 seconds is 1 hour, 1 minute and 1 second.
    EXPECT_EQ(FormatElapsed(GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Durations, ClockTest,
                         testing::Values(ElapsedCase{0, "00:00:00"}, ElapsedCase{59, "00:00:59"},
                                         ElapsedCase{3661, "01:01:01"},
                                         ElapsedCase{24 * 3600 - 1, "23:59:59"},
                                         ElapsedCase{25 * 3600, "25:00:00"},
                                         ElapsedCase{100 * 3600, "100:00:00"},
                                         ElapsedCase{-5, "00:00:00"}));

// TZ is set for the whole process so that the expected local text holds on any machine. The old
// value, or its absence, is put back at the end with tzset, so later tests see the real zone.
TEST(ConnectionClock, StartTextRoundTripsInLocalTime) {
    const char* old = getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    const std::time_t start = 1'800'000'000;
    const std::string text = FormatConnectStart(start);
    EXPECT_EQ(text, "2027-01-15 16:00:00");
    EXPECT_EQ(ParseConnectStart(text), std::optional<std::time_t>(start));
    // The clock text is worked out from the stored start text and the current time: 25 hours later
    // reads 25:00:00.
    EXPECT_EQ(ConnectionClockText(text, start + 25 * 3600), std::optional<std::string>("25:00:00"));
    // Parsing needs the full pattern. Missing seconds, or anything after them, is refused, and an
    // empty start gives no clock text.
    EXPECT_FALSE(ParseConnectStart("2027-01-15 16:00"));
    EXPECT_FALSE(ParseConnectStart("2027-01-15 16:00:00 x"));
    EXPECT_FALSE(ConnectionClockText("", start));
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
