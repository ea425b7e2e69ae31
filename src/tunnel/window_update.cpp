/*
 * Builds the batches of window changes for each tunnel event without touching a widget. Each
 * function starts from an empty WindowUpdate and fills only the fields that event changes, so the
 * main window leaves the rest as they are. StateNotifyUpdate picks its batch from the slot's
 * state, and a refusal takes precedence over ordinary connecting. AccountAnswer turns the account
 * service's answer into balloon texts cut to byte limits, plus the full label text.
 */
#include "tunnel/window_update.h"

#include "platform/gbk.h"
#include "tunnel/connect_state.h"

namespace qirvo::tunnel {

namespace {

// Byte limits handed to gbkPrefix, which cuts on a GBK character boundary, so a result may be
// shorter than the limit.
constexpr std::size_t kBalloonTitleMax = 63;
constexpr std::size_t kBalloonTextMax = 255;


// The text is converted to GBK once and then copied, so both status lines always carry identical
// bytes.
void bothStatusLines(WindowUpdate& update, const char* utf8) {
    update.mainStatus = platform::gbkText(utf8);
    update.sideStatus = update.mainStatus;
}

}  // namespace

std::string ProductCaption() { return platform::gbkText(kProductCaption); }

WindowUpdate LaunchNotifyUpdate() {
    WindowUpdate update;
    bothStatusLines(update, "正在核对用户名和密码.");
    return update;
}

WindowUpdate StopNotifyUpdate() {
    WindowUpdate update;
    bothStatusLines(update, "正在停止连接服务...");
    return update;
}

WindowUpdate StateNotifyUpdate(int32_t state, int32_t authFailed, std::string_view address) {
    WindowUpdate update;
    switch (state) {
        case tsConnecting:
            // Only the value 1 counts as a refusal; any other value, zero or not, takes the
            // ordinary connecting branch.
            if (authFailed == 1) {
                update.mainStatus = platform::gbkText("用户名和密码无效");
                update.sideStatus = platform::gbkText("用户名和密码无效！");
                // Refused after a restart, the connection is not up any
                // more: "连接/断开" logs in again, as after a first refusal.
                update.connected = false;
                update.loginEnabled = true;
                update.disconnectEnabled = false;
            } else {
                bothStatusLines(update, "正在核对用户名和密码...");
                update.loginEnabled = false;
                update.disconnectEnabled = true;
            }
            break;
        case tsConnected:
            update.connected = true;
            update.loginEnabled = false;
            update.disconnectEnabled = true;
            bothStatusLines(update, "连接成功");
            update.trayHint = ProductCaption();
            update.trayPicture = TrayPicture::Connected;
            update.hideToTray = true;
            // Copied into an owned string, because the view points into the slot's text, which a
            // later line may change.
            update.address = std::string(address);
            update.queryAccount = true;
            break;
        case tsRestarting:
            bothStatusLines(update, "正在重新连接服务...");
            // Only the status and the clock change here; the connected flag and the buttons keep
            // whatever the last batch set.
            update.timerRunning = false;
            break;
        default:
            // Any other state gives an update equal to a default WindowUpdate, which the main
            // window applies as no change.
            break;
    }
    return update;
}

WindowUpdate DisconnectStartUpdate() { return StopNotifyUpdate(); }

WindowUpdate DisconnectDoneUpdate() {
    WindowUpdate update;
    bothStatusLines(update, "连接已断开");
    update.connected = false;
    update.loginEnabled = true;
    update.trayHint = platform::gbkText("连接已断开!");
    update.trayPicture = TrayPicture::Disconnected;
    update.disconnectEnabled = false;
    update.showLoginButton = true;
    update.timerRunning = false;
    return update;
}

AccountAnswerUpdate AccountAnswer(const std::optional<std::string>& answer) {
    AccountAnswerUpdate update;
    // A failed request leaves all three fields empty, so no balloon is shown and the label keeps
    // its text.
    if (!answer) return update;
    update.balloonTitle = std::string(platform::gbkPrefix(ProductCaption(), kBalloonTitleMax));
    update.balloonText = std::string(platform::gbkPrefix(*answer, kBalloonTextMax));
    // The label gets the whole answer, uncut, unlike the balloon text.
    update.accountText = *answer;
    return update;
}

}  // namespace qirvo::tunnel
