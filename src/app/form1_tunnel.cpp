// The main window's side of the tunnel: it forwards log-in, disconnect and
// the account request to the session and draws what the session reports.
#include <QTimer>

#include "app/app_title.h"
#include "app/box_text.h"
#include "app/form1.h"
#include "controls/gbk_text.h"
#include "controls/tray_icon.h"
#include "ui_form1.h"
#include "windows/form5.h"
#include "windows/form6.h"

namespace qirvo::app {

namespace {

// A balloon is meant to stay for the desktop's shortest time. Some desktops
// (Qt's own balloon on X11 among them) take the time literally and would
// close it after 10 ms, so the customary ten seconds are asked for.
constexpr int kBalloonTimeoutMs = 10000;

}  // namespace

void TForm1::InstallTunnelNotifications() {
    connect(ui_->Edit1, &QLineEdit::textChanged, this, &TForm1::rememberCredentials);
    connect(ui_->Edit2, &QLineEdit::textChanged, this, &TForm1::rememberCredentials);
    rememberCredentials();
}

void TForm1::suiImageButton1Click() {
    tunnel::LoginInput input;
    input.nodeText = displayedName(ui_->IPAddrTxt);
    input.nodeCount = ui_->IPAddrTxt->count();
    input.account = controls::toGbk(ui_->Edit1->text());
    input.password = controls::toGbk(ui_->Edit2->text());
    session_.logIn(input, displayedName(ui_->AreaTxt));
}

void TForm1::suiImageButton2Click() { session_.disconnect(); }

void TForm1::Button2Click() {
    rememberCredentials();
    session_.queryAccount();
}

void TForm1::rememberCredentials() {
    session_.setCredentials(controls::toGbk(ui_->Edit1->text()),
                            controls::toGbk(ui_->Edit2->text()));
}

void TForm1::Timer1Timer() {
    if (form6_ == nullptr) return;
    if (const auto text = session_.ConnectionClockText()) {
        form6_->showClock(QString::fromStdString(*text));
    }
}

void TForm1::apply(const session::LoginRefused& refused) {
    QWidget* box = refused.focus == tunnel::LoginFocus::Account ? static_cast<QWidget*>(ui_->Edit1)
                   : refused.focus == tunnel::LoginFocus::Password
                       ? static_cast<QWidget*>(ui_->Edit2)
                       : static_cast<QWidget*>(ui_->IPAddrTxt);
    box->setFocus();
    if (!refused.message.empty() && setup_.showPlainMessage) {
        setup_.showPlainMessage(controls::fromGbk(refused.message));
    }
}

void TForm1::setBothStatusLines(const std::optional<std::string>& mainText,
                                const std::optional<std::string>& sideText) {
    if (mainText) ui_->suiImagePanel1->setText(controls::fromGbk(*mainText));
    if (sideText && form6_ != nullptr)
        form6_->showStatus(controls::fromGbk(*sideText));
}

void TForm1::apply(const tunnel::WindowUpdate& update) {
    applyButtons(update);
    setBothStatusLines(update.mainStatus, update.sideStatus);
    applyTray(update);
    if (update.hideToTray) hideToTrayWhileConnected();
    // Without a tray the main window only stood aside for the connected
    // window: once the connection is gone it comes back, whichever "断  开"
    // was pressed or however the tunnel ended, so the client is never left
    // without its log-in window.
    if (update.connected == false && !CnTrayIcon1->available() && isHidden()) {
        show();
        raise();
    }
    if (update.address && form6_ != nullptr)
        form6_->showAddress(controls::fromGbk(*update.address));
    if (update.showLoginButton) ui_->suiImageButton1->show();
    if (update.timerRunning) applyTimer(*update.timerRunning);
}

void TForm1::applyButtons(const tunnel::WindowUpdate& update) {
    if (update.loginEnabled) {
        ui_->suiImageButton1->setEnabled(*update.loginEnabled);
        ui_->ComboBox1->setEnabled(*update.loginEnabled);
    }
    if (update.disconnectEnabled) ui_->suiImageButton2->setEnabled(*update.disconnectEnabled);
}

void TForm1::applyTray(const tunnel::WindowUpdate& update) {
    if (update.trayHint) CnTrayIcon1->setHint(controls::fromGbk(*update.trayHint));
    if (update.trayPicture == tunnel::TrayPicture::Connected) {
        CnTrayIcon1->setIconPicture(QIcon(ui_->Image1->pixmap()));
    } else if (update.trayPicture == tunnel::TrayPicture::Disconnected) {
        CnTrayIcon1->setIconPicture(QIcon(ui_->Image2->pixmap()));
    }
}

void TForm1::applyTimer(bool running) {
    if (running) {
        Timer1->start();
    } else {
        Timer1->stop();
    }
}

void TForm1::apply(const session::AccountShown& shown) {
    const tunnel::AccountAnswerUpdate& decided = shown.answer;
    const bool balloon =
        decided.balloonTitle &&
        CnTrayIcon1->showBalloon(controls::fromGbk(*decided.balloonTitle),
                                 controls::fromGbk(*decided.balloonText), kBalloonTimeoutMs);
    if (!balloon) CnTrayIcon1->setHint(QString::fromUtf8(kAppTitle));
    // Where no balloon can be shown at all (no tray), the connected window
    // is the only place the account text can be read.
    const bool noTray = !CnTrayIcon1->available();
    if (decided.accountText && (balloon || noTray) && form6_ != nullptr) {
        form6_->showAccountText(controls::fromGbk(*decided.accountText));
    }
    Timer1->start();
}

void TForm1::apply(const session::AccountQueried& queried) {
    if (!queried.answer && setup_.showPlainMessage) {
        setup_.showPlainMessage(QString::fromUtf8("查询出错，请稍后再试"));
    }
    if (form5_ == nullptr) return;
    form5_->setAccountText(controls::fromGbk(queried.answer.value_or(std::string())));
    form5_->move(pos() + QPoint(200, 100));
    form5_->show();
    form5_->raise();
}

}  // namespace qirvo::app
