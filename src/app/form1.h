#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/link_label.h"
#include "controls/qt_event_loop.h"
#include "controls/status_panel.h"
#include "controls/tray_icon.h"
#include "controls/web_panel.h"
#include "net/account_query.h"
#include "platform/gui_bridge.h"
#include "session/client_session.h"
#include "tunnel/openvpn.h"

namespace qirvo::windows {
class TForm4;
class TForm5;
class TForm6;
class RankWindow;
}  // namespace qirvo::windows

namespace qirvo::app {

// What the main window takes from outside. The defaults are the real
// services; tests put their own in.
struct Form1Setup {
    platform::GuiBridge* gui = nullptr;
    std::function<void(const std::string&)> openAddress;        // a web page in the browser
    std::function<void(const std::string&)> killProcessByName;  // leftover tunnel programs
    // Server list: the content server ("http://host"), the temporary folder
    // of the list's local copy (ending with "/"; nothing when the user has
    // none), the root of the machine-wide store of the remembered line and
    // node, and the application's plain message box.
    std::string contentBaseAddress;
    std::optional<std::string> tempFolder;
    std::string registryRoot;
    std::function<void(const QString&)> showPlainMessage;
    std::string iniPath;  // the settings ini file; empty: none is read or written
    // The two web panels show the content server's pages; tests that have no
    // use for them leave them inert (empty frames that remember the address).
    bool liveWebPanels = false;
    // The tunnel: the client's folder (ending with "/"), where "vpn.exe",
    // "tovar.dat" and the scripts are, and the folder where the stop event
    // is found by name (empty: the user's private runtime folder).
    std::string programDir;
    std::string tunnelEventFolder;
    // The account service ("http://host:9000/path") and its bounds.
    std::string accountQueryAddress;
    net::AccountQueryLimits accountQueryLimits;
    std::function<std::time_t()> now;  // the connection clock's time; empty: the system's
    std::chrono::milliseconds scriptCheckStep{std::chrono::seconds(1)};  // connection scripts
    // Virtual adapter check: the number of virtual adapters (-1: the list
    // cannot be read; empty: no check is made), and the request that ends
    // the application once its creation is done. The driver installer is
    // looked for in programDir first.
    std::function<int32_t()> countTapAdapters;
    std::function<void()> requestTermination;
};

Form1Setup defaultForm1Setup(platform::GuiBridge& gui);

// The main window: log-in panel, status strip, tray icon and menu. Its
// creation runs the start-up work and its destruction the exit work.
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

    // The session under the window.
    session::ClientSession& session() { return session_; }

    // State besides the controls.
    bool Connected = false;
    bool HiddenToTray = false;

    // Visible controls.
    controls::WebPanel* CppWebBrowser2;
    QGroupBox* GroupBox1;
    QLabel* Label14;
    QLabel* Label15;
    QLabel* Label16;
    QLabel* Label17;
    QComboBox* AreaTxt;
    QComboBox* IPAddrTxt;
    QPushButton* suiImageButton5;
    QLineEdit* Edit1;
    QPushButton* Button3;
    QLineEdit* Edit2;
    QPushButton* Button4;
    QCheckBox* suiCheckBox1;
    QPushButton* suiImageButton1;
    QPushButton* suiImageButton2;
    controls::WebPanel* CppWebBrowser1;
    QFrame* Panel1;
    controls::StatusPanel* suiImagePanel1;

    // Controls that exist on the form but lie outside its client area.
    QLabel* Label5;
    controls::LinkLabel* Label6;
    controls::LinkLabel* Label7;
    controls::LinkLabel* Label8;
    controls::LinkLabel* Label9;
    QLabel* Image1;
    QLabel* Image2;
    QLabel* Label11;
    QLabel* Label12;
    QLabel* Label13;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;
    QComboBox* ComboBox1;
    QPushButton* suiImageButton3;
    QPushButton* suiImageButton4;
    QPushButton* Button1;
    QPushButton* Button2;
    controls::LinkLabel* Label4;

    // Non-visual parts.
    controls::TrayIcon* CnTrayIcon1;
    QMenu* suiPopupMenu1;
    QAction* N1;
    QAction* N2;
    QAction* N3;
    QAction* N4;
    QTimer* Timer1;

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

public:
    void setVisible(bool visible) override;

private:
    void createControls();
    void createTray();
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

    // Remembered account.
    void LoadSettings();
    void SaveSettings();

    Form1Setup setup_;
    windows::TForm4* form4_ = nullptr;
    windows::TForm5* form5_ = nullptr;
    windows::TForm6* form6_ = nullptr;
    bool exitWorkDone_ = false;
    bool creationPending_ = false;  // the driver installer runs
    bool showWanted_ = false;       // shown meanwhile: it comes when the creation is done
    // The GUI thread's loop as the core sees it, and the session over it.
    // The session goes first: its monitor threads end before the loop goes.
    controls::QtEventLoop loop_;
    session::ClientSession session_;
    // "全部测速": the ranking window, its button beside "测速" and its tray
    // menu entry.
    QPushButton* rankAllButton_ = nullptr;
    QAction* rankAllAction_ = nullptr;
    void createRankWindow();
    void RankAllClick();
    // A node picked in the ranking window is chosen in the boxes as a user
    // would choose it: the line, its nodes, then the node.
    void chooseRankedNode(const std::string& line, const std::string& node);
    // Declared after the session: closed and destroyed before the ranking
    // run it follows goes. Not a child of this window, which Qt would
    // destroy only after the session.
    std::unique_ptr<windows::RankWindow> rankWindow_;

public:
    // The session's tunnel controller.
    tunnel::Openvpn& Openvpn;
};

}  // namespace qirvo::app
