#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qirvo::tunnel {

enum class TrayPicture { Unchanged, Connected, Disconnected };

// One batch of changes to the main window, the connected window and the
// tray, decided without a widget. The main window applies the fields in
// this order; a field left empty changes nothing. Texts are GBK.
struct WindowUpdate {
    std::optional<bool> connected;          // the Connected flag
    std::optional<bool> loginEnabled;       // "登  录" and the game-server box
    std::optional<bool> disconnectEnabled;  // "断  开"
    std::optional<std::string> mainStatus;  // the main window's status line
    std::optional<std::string> sideStatus;  // the connected window's status line
    std::optional<std::string> trayHint;
    TrayPicture trayPicture = TrayPicture::Unchanged;
    bool hideToTray = false;             // minimise, hide to the tray, HiddenToTray
    std::optional<std::string> address;  // the connected window's address label
    bool showLoginButton = false;
    std::optional<bool> timerRunning;  // the connection clock
    // The account service is to be asked now, on the notifying thread; its
    // answer then gets AccountAnswerUpdate.
    bool queryAccount = false;

    bool operator==(const WindowUpdate&) const = default;
};

// A launch begins: "正在核对用户名和密码." on both status lines.
WindowUpdate LaunchNotifyUpdate();

// A stop found a stop event: "正在停止连接服务..." on both status lines.
WindowUpdate StopNotifyUpdate();

// The per-line state notification, from the slot's State, AuthFailed and
// Address as the notification finds them:
//   connecting, refused: "用户名和密码无效" (connected window:
//     "用户名和密码无效！"), not Connected (a refusal may follow a
//     restart), log-in enabled, disconnect disabled;
//   connecting: "正在核对用户名和密码..." on both, log-in disabled,
//     disconnect enabled;
//   connected: Connected, log-in disabled, disconnect enabled, "连接成功",
//     hint = caption and the connected picture, hidden to the tray, the
//     address, then the account question;
//   restarting: "正在重新连接服务..." on both, the clock stops;
//   anything else: nothing.
WindowUpdate StateNotifyUpdate(int32_t state, int32_t authFailed, std::string_view address);

// The disconnect button, before the stop ("正在停止连接服务...") and after
// it ("连接已断开", not connected, log-in enabled and shown, disconnect
// disabled, hint "连接已断开!", the disconnected picture, the clock stopped).
WindowUpdate DisconnectStartUpdate();
WindowUpdate DisconnectDoneUpdate();

// What a connected notification does with the account service's answer.
struct AccountAnswerUpdate {
    // The balloon to show (title cut to 63 bytes, text to 255, on a
    // character boundary); nothing when the request failed.
    std::optional<std::string> balloonTitle;
    std::optional<std::string> balloonText;
    std::optional<std::string> accountText;  // for the connected window, when the balloon showed
};

// The balloon and label texts for an answer (nothing: the request failed).
// Whatever happens, the clock then restarts from now; when there is no
// balloon to show, or it cannot be shown, the hint becomes the caption and
// the account label keeps its text.
AccountAnswerUpdate AccountAnswer(const std::optional<std::string>& answer);

// The product's caption (UTF-8): the application's title, the main window's
// caption, the tray hint while connected and the balloon's title.
inline constexpr const char* kProductCaption = "Qirvo普通加速器 9.0";

// The product's caption in GBK.
std::string ProductCaption();

}  // namespace qirvo::tunnel
