// The main window's side of the tunnel: log-in, disconnect, the controller's
// notifications, the connection clock and the account query.
#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "app/app_title.h"
#include "app/box_text.h"
#include "app/form1.h"
#include "controls/gbk_text.h"
#include "platform/gbk.h"
#include "serverlist/download.h"
#include "serverlist/server_list.h"
#include "tunnel/connection_clock.h"
#include "tunnel/login_checks.h"
#include "windows/form5.h"
#include "windows/form6.h"

namespace qirvo::app {

namespace {

// A balloon is meant to stay for the desktop's shortest time. Some desktops
// (Qt's own balloon on X11 among them) take the time literally and would
// close it after 10 ms, so the customary ten seconds are asked for.
constexpr int kBalloonTimeoutMs = 10000;
constexpr const char* kConfigName = "tovar.dat";

}  // namespace

void TForm1::InstallTunnelNotifications() {
    postedWake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    auto* wake = new QSocketNotifier(postedWake_.get(), QSocketNotifier::Read, this);
    connect(wake, &QSocketNotifier::activated, this, &TForm1::runPostedChanges);
    Openvpn.TunnelStopNotify = [this] { TunnelStopNotify(); };
    Openvpn.TunnelLaunchNotify = [this] { TunnelLaunchNotify(); };
    Openvpn.TunnelStateNotify = [this](tunnel::TunnelOptions* options) {
        TunnelStateNotify(options);
    };
    connect(Edit1, &QLineEdit::textChanged, this, &TForm1::rememberCredentials);
    connect(Edit2, &QLineEdit::textChanged, this, &TForm1::rememberCredentials);
    rememberCredentials();
}

void TForm1::PrepareTunnelPaths() { Openvpn.PrepareTunnelPaths(setup_.programDir); }

void TForm1::suiImageButton1Click() {
    tunnel::LoginInput input;
    input.nodeText = displayedName(IPAddrTxt);
    input.nodeCount = IPAddrTxt->count();
    input.account = controls::toGbk(Edit1->text());
    input.password = controls::toGbk(Edit2->text());
    const tunnel::LoginCheck check = tunnel::CheckLogin(input);
    const auto refuse = [this](tunnel::LoginFocus focus, const std::string& message) {
        QWidget* box = focus == tunnel::LoginFocus::Account    ? static_cast<QWidget*>(Edit1)
                       : focus == tunnel::LoginFocus::Password ? static_cast<QWidget*>(Edit2)
                                                               : static_cast<QWidget*>(IPAddrTxt);
        box->setFocus();
        if (!message.empty() && setup_.showPlainMessage) {
            setup_.showPlainMessage(controls::fromGbk(message));
        }
    };
    if (!check.passed) return refuse(check.focus, check.message);

    const serverlist::ServerList list(serverlist::localCopyPath(setup_.tempFolder));
    const std::string nodeValue = list.nodeValue(displayedName(AreaTxt), input.nodeText);
    // Refused before anything changes: the controller's field would cut it.
    if (const auto tooLong = tunnel::CheckNodeValue(nodeValue)) {
        return refuse(tunnel::LoginFocus::Node, *tooLong);
    }
    Openvpn.UserName.assign(check.userName);
    Openvpn.Password.assign(check.password);
    CurrentNodeValue = nodeValue;
    Openvpn.Remote.assign(CurrentNodeValue);
    Openvpn.ConfigName.assign(kConfigName);
    PrepareTunnelPaths();
    Openvpn.StartTunnel(0);
}

void TForm1::suiImageButton2Click() {
    applyWindowUpdate(tunnel::DisconnectStartUpdate());
    // The stop may wait for the disconnect script for half a minute: the
    // user sees what is happening before that wait begins.
    repaintStatusLines();
    Openvpn.ShutdownTunnel(0);
    // Notifications of the stopped tunnel that have not reached the window
    // yet must not bring "连接成功" back after "连接已断开".
    notifyGeneration_.fetch_add(1);
    applyWindowUpdate(tunnel::DisconnectDoneUpdate());
}

void TForm1::TunnelLaunchNotify() {
    // What an earlier launch still has on its way belongs to a tunnel that
    // is being replaced.
    notifyGeneration_.fetch_add(1);
    applyWindowUpdate(tunnel::LaunchNotifyUpdate());
    // The connect script may hold the launch for half a minute next.
    repaintStatusLines();
}

void TForm1::repaintStatusLines() {
    suiImagePanel1->repaint();
    if (form6_ != nullptr) form6_->suiImagePanel1->repaint();
}

void TForm1::TunnelStopNotify() { applyWindowUpdate(tunnel::StopNotifyUpdate()); }

void TForm1::TunnelStateNotify(tunnel::TunnelOptions* options) {
    if (closing_.load()) return;
    const uint64_t generation = notifyGeneration_.load();
    tunnel::TunnelConnection& slot = options->Connections[0];
    std::string address;
    {
        std::lock_guard lock(slot.HandleLock);
        address = slot.Address.view();
    }
    const tunnel::WindowUpdate update =
        tunnel::StateNotifyUpdate(slot.State.load(), slot.AuthFailed.load(), address);
    postToGui([this, update, generation] {
        if (generation == notifyGeneration_.load()) applyWindowUpdate(update);
    });
    if (!update.queryAccount) return;

    // The request blocks this thread, not the windows; closing the client
    // makes it give up.
    const auto [account, password] = credentials();
    std::optional<std::string> answer;
    if (account && password) {
        answer = net::QueryAccount(setup_.accountQueryAddress, *account, *password,
                                   setup_.accountQueryLimits, &closing_);
    }
    postToGui([this, answer, generation] {
        if (generation == notifyGeneration_.load()) applyAccountAnswer(answer);
    });
}

void TForm1::postToGui(std::function<void()> change) {
    // The changes wait in our own queue, in order, under a plain mutex; a
    // counter the GUI thread watches wakes it. Nothing of Qt's is touched
    // from this thread.
    {
        std::lock_guard lock(postedLock_);
        posted_.push_back(std::move(change));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(postedWake_.get(), &one, sizeof one);
}

void TForm1::runPostedChanges() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(postedWake_.get(), &count, sizeof count);
    for (;;) {
        std::function<void()> change;
        {
            std::lock_guard lock(postedLock_);
            if (posted_.empty()) return;
            change = std::move(posted_.front());
            posted_.pop_front();
        }
        change();
    }
}

void TForm1::setBothStatusLines(const std::optional<std::string>& mainText,
                                const std::optional<std::string>& sideText) {
    if (mainText) suiImagePanel1->setText(controls::fromGbk(*mainText));
    if (sideText && form6_ != nullptr)
        form6_->suiImagePanel1->setText(controls::fromGbk(*sideText));
}

void TForm1::applyWindowUpdate(const tunnel::WindowUpdate& update) {
    if (update.connected) Connected = *update.connected;
    if (update.loginEnabled) {
        suiImageButton1->setEnabled(*update.loginEnabled);
        ComboBox1->setEnabled(*update.loginEnabled);
    }
    if (update.disconnectEnabled) suiImageButton2->setEnabled(*update.disconnectEnabled);
    setBothStatusLines(update.mainStatus, update.sideStatus);
    if (update.trayHint) CnTrayIcon1->setHint(controls::fromGbk(*update.trayHint));
    if (update.trayPicture == tunnel::TrayPicture::Connected) {
        CnTrayIcon1->setIconPicture(QIcon(Image1->pixmap()));
    } else if (update.trayPicture == tunnel::TrayPicture::Disconnected) {
        CnTrayIcon1->setIconPicture(QIcon(Image2->pixmap()));
    }
    if (update.hideToTray) hideToTrayWhileConnected();
    if (update.address && form6_ != nullptr)
        form6_->Label1->setText(controls::fromGbk(*update.address));
    if (update.showLoginButton) suiImageButton1->show();
    if (update.timerRunning) {
        if (*update.timerRunning) {
            Timer1->start();
        } else {
            Timer1->stop();
        }
    }
}

void TForm1::applyAccountAnswer(const std::optional<std::string>& answer) {
    const tunnel::AccountAnswerUpdate decided = tunnel::AccountAnswer(answer);
    const bool shown =
        decided.balloonTitle &&
        CnTrayIcon1->showBalloon(controls::fromGbk(*decided.balloonTitle),
                                 controls::fromGbk(*decided.balloonText), kBalloonTimeoutMs);
    if (shown) {
        if (form6_ != nullptr) form6_->Label3->setText(controls::fromGbk(*decided.accountText));
    } else {
        CnTrayIcon1->setHint(QString::fromUtf8(kAppTitle));
    }
    ConnectStartText = tunnel::FormatConnectStart(now());
    Timer1->start();
}

void TForm1::hideToTrayWhileConnected() {
    if (CnTrayIcon1->available()) {
        showMinimized();
        CnTrayIcon1->HideApplication();
        HiddenToTray = true;
    } else {
        // Hidden without a tray, the client could not be found again: the
        // connected window stands in front of the main window instead.
        showConnectedWindow();
    }
}

void TForm1::Timer1Timer() {
    if (form6_ == nullptr) return;
    if (const auto text = tunnel::ConnectionClockText(ConnectStartText, now())) {
        form6_->Label2->setText(QString::fromStdString(*text));
    }
}

std::time_t TForm1::now() const { return setup_.now ? setup_.now() : std::time(nullptr); }

void TForm1::rememberCredentials() {
    auto trimmed = [](const QString& text) -> std::optional<std::string> {
        const std::optional<std::string> gbk = controls::toGbk(text);
        if (!gbk) return std::nullopt;
        return std::string(platform::trimGbk(*gbk));
    };
    std::lock_guard lock(credentialsLock_);
    accountText_ = trimmed(Edit1->text());
    passwordText_ = trimmed(Edit2->text());
}

std::pair<std::optional<std::string>, std::optional<std::string>> TForm1::credentials() {
    std::lock_guard lock(credentialsLock_);
    return {accountText_, passwordText_};
}

void TForm1::Button2Click() {
    if (Edit1->text().isEmpty()) {
        Edit1->setFocus();
        return;
    }
    if (Edit2->text().isEmpty()) {
        Edit2->setFocus();
        return;
    }
    rememberCredentials();
    const auto [account, password] = credentials();
    std::optional<std::string> answer;
    if (account && password) {
        answer = net::QueryAccount(setup_.accountQueryAddress, *account, *password,
                                   setup_.accountQueryLimits);
    }
    if (!answer && setup_.showPlainMessage) {
        setup_.showPlainMessage(QString::fromUtf8("查询出错，请稍后再试"));
    }
    if (form5_ == nullptr) return;
    form5_->Label1->setText(controls::fromGbk(answer.value_or(std::string())));
    form5_->move(pos() + QPoint(200, 100));
    form5_->show();
    form5_->raise();
}

}  // namespace qirvo::app
