#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TForm6;
}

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
    ~TForm6() override;

    void setHooks(Form6Hooks hooks) { hooks_ = std::move(hooks); }

    // What the window shows: the tunnel address (Label1), the connection
    // clock (Label2), the account text (Label3) and the status strip.
    void showAddress(const QString& text);
    void showClock(const QString& text);
    void showAccountText(const QString& text);
    void showStatus(const QString& text);

public slots:
    void Button1Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void openAddress(const std::string& address);

    const std::unique_ptr<Ui::TForm6> ui_;
    Form6Hooks hooks_;
};

}  // namespace qirvo::windows
