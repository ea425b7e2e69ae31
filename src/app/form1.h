#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/form1_setup.h"
#include "controls/qt_event_loop.h"
#include "session/client_session.h"

class QAction;
class QMenu;
class QTimer;

namespace Ui {
class TForm1;
}

namespace qirvo::controls {
class TrayIcon;
}

namespace qirvo::windows {
class TForm4;
class TForm5;
class TForm6;
class RankWindow;
}  // namespace qirvo::windows

namespace qirvo::app {

// The main window: log-in panel, status strip, tray icon and menu. Its
// creation runs the start-up work and its destruction the exit work. The
// controls are laid out in form1.ui; tests find them by object name.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(Form1Setup setup, QWidget* parent = nullptr);
    ~TForm1() override;

    // The exit work: settings, leftover tunnel programs, the list copy and
    // the remembered choice. The entry runs it once the event loop has
    // ended; later calls do nothing.
    void FormDestroy();

    // The windows created after this one, which the main window shows.
    void setSiblingWindows(windows::TForm4* form4, windows::TForm5* form5, windows::TForm6* form6);

    // The session under the window; its tunnel() is the tunnel controller.
    session::ClientSession& session() { return session_; }
    // Whether the tunnel is connected, as the window last drew it.
    bool connected() const { return session_.Connected(); }
    // Whether the window was put out of sight (to the tray, or behind the
    // connected window) rather than shown.
    bool hiddenToTray() const { return HiddenToTray; }

    void setVisible(bool visible) override;

public slots:
    void FormShow();
    void FormHide();
    void suiImageButton1Click();
    void suiImageButton2Click();
    void suiImageButton5Click();
    void AreaTxtChange();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Label4Click();
    void Label6Click();
    void Label7Click();
    void Label8Click();
    void Label9Click();
    void suiImageButton3Click();
    void suiImageButton4Click();
    void CnTrayIcon1DblClick();
    void N1Click();
    void N2Click();
    void N3Click();
    void N4Click();
    void Timer1Timer();
    void CppWebBrowser1DocumentComplete();
    void WebPanelNewWindow(const QString& address);

signals:
    // The main window was closed: the application ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Creation: the form's own controls and what Designer cannot hold.
    void connectControls();
    void connectLinks();
    void prepareWebPanels();
    void createTimer();
    void createTray();
    void createTrayMenu();
    void createRankWindow();  // once, when first wanted
    void FormCreate();
    void FinishCreate();
    void openAddress(const std::string& address);

    // The session's updates, drawn.
    void apply(const tunnel::WindowUpdate& update);
    void apply(const session::LoginRefused& refused);
    void apply(const session::AccountShown& shown);
    void apply(const session::AccountQueried& queried);
    void apply(const session::SpeedTestStarted& started);
    void apply(const session::SpeedTestReply& reply);
    void apply(const session::SpeedTestEnded& ended);
    void apply(const session::PlainMessage& message);
    void applyButtons(const tunnel::WindowUpdate& update);
    void applyTray(const tunnel::WindowUpdate& update);
    void applyTimer(bool running);
    void setBothStatusLines(const std::optional<std::string>& mainText,
                            const std::optional<std::string>& sideText);
    // Hides to the tray while connected, or, on a desktop without a tray,
    // shows the connected window at the main window's place instead.
    void hideToTrayWhileConnected();
    void showConnectedWindow();
    // The account and password boxes, handed to the session.
    void rememberCredentials();

    // Server list.
    void LoadServerList();
    void SaveServerChoice();
    void DeleteServerListCopy();

    // Virtual adapter check and driver offer at start-up.
    void CheckVirtualAdapter();

    // The session's updates hook-up.
    void InstallTunnelNotifications();

    // Speed test.
    void ConnectSpeedTestWindow();
    void StopSpeedTest();

    // "全部测速", from its button and its tray menu entry.
    void RankAllClick();
    // A node picked in the ranking window is chosen in the boxes as a user
    // would choose it: the line, its nodes, then the node.
    void chooseRankedNode(const std::string& line, const std::string& node);

    // Remembered account.
    void LoadSettings();
    void SaveSettings();

    Form1Setup setup_;
    const std::unique_ptr<Ui::TForm1> ui_;
    bool HiddenToTray = false;
    windows::TForm4* form4_ = nullptr;
    windows::TForm5* form5_ = nullptr;
    windows::TForm6* form6_ = nullptr;
    bool exitWorkDone_ = false;
    bool creationPending_ = false;  // the driver installer runs
    bool showWanted_ = false;       // shown meanwhile: it comes when the creation is done

    // Non-visual parts, made in code: children of this window.
    controls::TrayIcon* CnTrayIcon1 = nullptr;
    QMenu* suiPopupMenu1 = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    QAction* N4 = nullptr;
    QAction* RankAllAction = nullptr;
    QTimer* Timer1 = nullptr;

    // The GUI thread's loop as the core sees it, and the session over it.
    // The session goes first: its monitor threads end before the loop goes.
    controls::QtEventLoop loop_;
    session::ClientSession session_;
    // Declared after the session: closed and destroyed before the ranking
    // run it follows goes. Not a child of this window, which Qt would
    // destroy only after the session.
    std::unique_ptr<windows::RankWindow> rankWindow_;
};

}  // namespace qirvo::app
