// The main window's ways out of sight and back: the tray icon's menu and
// double click, the parked minimise and close buttons, and the connected
// window that stands in for the main window while connected.
#include <QAction>

#include "app/app_title.h"
#include "app/form1.h"
#include "controls/message_box.h"
#include "controls/tray_icon.h"
#include "windows/form6.h"

namespace qirvo::app {

void TForm1::suiImageButton3Click() {
    if (connected()) {
        hideToTrayWhileConnected();
    } else if (CnTrayIcon1->available()) {
        showMinimized();
        CnTrayIcon1->HideApplication();
        HiddenToTray = true;
    } else {
        // Without a tray a hidden window could not be found again: the task
        // bar keeps it.
        showMinimized();
    }
}

void TForm1::suiImageButton4Click() { close(); }

void TForm1::CnTrayIcon1DblClick() { N1Click(); }

void TForm1::showConnectedWindow() {
    if (form6_ == nullptr) return;
    form6_->move(pos());
    form6_->show();
    form6_->raise();
}

void TForm1::hideToTrayWhileConnected() {
    if (CnTrayIcon1->available()) {
        showMinimized();
        CnTrayIcon1->HideApplication();
        HiddenToTray = true;
    } else {
        // Without a tray the connected window takes the main window's
        // place, exactly over it, and the main window waits hidden until
        // the connected window's "断  开" brings it back.
        showConnectedWindow();
        if (form6_ != nullptr) hide();
    }
}

void TForm1::N1Click() {
    if (!HiddenToTray && !connected()) {
        CnTrayIcon1->ShowApplication();
        HiddenToTray = false;
    } else if (!HiddenToTray && connected()) {
        hideToTrayWhileConnected();
        showConnectedWindow();
    } else if (HiddenToTray && !connected()) {
        CnTrayIcon1->ShowApplication();
        HiddenToTray = false;
    } else {
        showConnectedWindow();
    }
}

void TForm1::N2Click() {
    if (connected()) {
        suiImageButton2Click();
    } else {
        suiImageButton1Click();
    }
}

void TForm1::N3Click() {
    session_.stopTunnel();
    close();
}

void TForm1::N4Click() {
    platform::BoxStyle style;
    style.title = "\xB9\xD8\xD3\xDA";  // 关于
    controls::showMessageBox(QString::fromUtf8(kAppTitle), style, this);
}

}  // namespace qirvo::app
