#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "controls/status_panel.h"

namespace qirvo::windows {

// What the connected window takes from the main window and the desktop.
struct Form6Hooks {
    std::function<void(const std::string&)> openAddress;  // a web page in the browser
    std::function<void()> disconnect;                     // the main window's "断  开"
    // Brings the main window back from the tray; HiddenToTray := false.
    std::function<void()> showApplication;
    int disconnectPauseMs = 2000;  // between the disconnect and the way back
    // Whether the desktop has a tray; without one the close box minimises
    // the window to the task bar, the only way back to the client.
    std::function<bool()> trayAvailable;
};

// The connected window: tunnel address, connection clock and account text
// while the tunnel is up and the main window is in the tray. Closing it only
// hides it (minimises it, on a desktop without a tray); the tunnel keeps
// running.
class TForm6 : public QWidget {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);

    void setHooks(Form6Hooks hooks) { hooks_ = std::move(hooks); }

    QPushButton* BitBtn3;
    QPushButton* BitBtn1;
    QFrame* Panel2;
    QGroupBox* GroupBox1;
    QLabel* Label3;  // account text
    QLabel* Label4;
    QLabel* Label1;  // tunnel address
    QLabel* Label5;
    QLabel* Label2;  // connection clock
    QFrame* Panel1;
    controls::StatusPanel* suiImagePanel1;
    QPushButton* Button1;
    QPushButton* BitBtn2;  // outside the client area

public slots:
    void Button1Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void openAddress(const std::string& address);

    Form6Hooks hooks_;
};

}  // namespace qirvo::windows
