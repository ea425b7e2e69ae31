/*
 * Shows the texts the main window pushes into it and passes every button to a hook. Those hooks
 * come from setHooks. Three buttons open the operator's web pages. The disconnect button runs the
 * main window's disconnect, then hides this window after a pause. Any hook that was never set is
 * skipped.
 */
#include "windows/form6.h"

#include <QCloseEvent>
#include <QTimer>

#include "net/operator_addresses.h"
#include "platform/shell_open.h"
#include "ui_form6.h"

namespace qirvo::windows {

TForm6::TForm6(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TForm6>()) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    // A default, so the links work before setHooks runs. setHooks replaces the whole struct,
    // though, so a struct without openAddress turns the links off.
    hooks_.openAddress = platform::shellOpen;
    connect(ui_->Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TForm6::BitBtn1Click);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &TForm6::BitBtn2Click);
    connect(ui_->BitBtn3, &QPushButton::clicked, this, &TForm6::BitBtn3Click);
}

TForm6::~TForm6() = default;

void TForm6::showAddress(const QString& text) { ui_->Label1->setText(text); }
void TForm6::showClock(const QString& text) { ui_->Label2->setText(text); }
void TForm6::showAccountText(const QString& text) { ui_->Label3->setText(text); }
void TForm6::showStatus(const QString& text) { ui_->suiImagePanel1->setText(text); }

void TForm6::openAddress(const std::string& address) {
    if (hooks_.openAddress) hooks_.openAddress(address);
}

void TForm6::closeEvent(QCloseEvent* event) {
    // With no trayAvailable hook, the close is treated as on a desktop with a tray: the window
    // simply closes, which hides it.
    if (hooks_.trayAvailable && !hooks_.trayAvailable()) {
        event->ignore();
        showMinimized();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm6::BitBtn3Click() {
    openAddress(net::accountAddress("/vpnadmin/useradmin/user_self_new.php"));
}

void TForm6::BitBtn1Click() { openAddress(net::accountAddress("/vpnadmin/useradmin")); }

void TForm6::BitBtn2Click() { openAddress(net::officialHomeAddress()); }

void TForm6::Button1Click() {
    // The disconnect runs first, so the texts it sets show during the pause.
    if (hooks_.disconnect) hooks_.disconnect();
    // The pause lets the user read "连接已断开" here before the main window
    // comes back. It runs on a timer, so the windows keep painting and
    // answering meanwhile instead of freezing for two seconds.
    QTimer::singleShot(hooks_.disconnectPauseMs, this, [this] {
        hide();
        if (hooks_.showApplication) hooks_.showApplication();
    });
}

}  // namespace qirvo::windows
