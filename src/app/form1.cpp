#include "app/form1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <utility>

#include "account/settings_ini_path.h"
#include "app/app_title.h"
#include "controls/message_box.h"
#include "controls/resources.h"
#include "net/operator_addresses.h"
#include "platform/machine_registry.h"
#include "platform/process_kill.h"
#include "platform/shell_open.h"
#include "platform/temp_dir.h"
#include "tunnel/tap_adapters.h"
#include "tunnel/tunnel_program_names.h"
#include "windows/form6.h"
#include "windows/rank_window.h"

namespace qirvo::app {

namespace {

constexpr int kClientWidth = 318;
constexpr int kClientHeight = 415;
// Controls that must exist but never show are parked right of the client area.
constexpr int kParkedLeft = kClientWidth + 20;

QFont formFont() {
    QFont font;
    font.setFamilies({"SimSun", "宋体", "WenQuanYi Zen Hei", "Noto Sans CJK SC"});
    font.setPixelSize(12);
    return font;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

}  // namespace

Form1Setup defaultForm1Setup(platform::GuiBridge& gui) {
    Form1Setup setup;
    setup.gui = &gui;
    setup.openAddress = platform::shellOpen;
    setup.killProcessByName = platform::KillProcessByName;
    setup.contentBaseAddress = net::contentAddress("");
    setup.tempFolder = platform::userTempDir();
    setup.registryRoot = platform::kMachineRegistryRoot;
    setup.showPlainMessage = controls::showPlainMessage;
    setup.iniPath = account::settingsIniPath(
        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
    setup.liveWebPanels = true;
    setup.programDir =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + "/";
    setup.accountQueryAddress = net::accountAddress(net::kAccountQueryPath);
    setup.countTapAdapters = [] {
        return tunnel::CountTapAdapters([] { return platform::readNetworkAdapters(); });
    };
    // The event loop is not running yet while the window is created: the
    // request waits in the queue and ends the loop as soon as it starts.
    setup.requestTermination = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
    return setup;
}

namespace {

session::SessionSetup sessionSetup(const Form1Setup& setup, platform::EventLoop& loop) {
    session::SessionSetup made;
    made.gui = setup.gui;
    made.loop = &loop;
    made.programDir = setup.programDir;
    made.tunnelEventFolder = setup.tunnelEventFolder;
    made.contentBaseAddress = setup.contentBaseAddress;
    made.tempFolder = setup.tempFolder;
    made.registryRoot = setup.registryRoot;
    made.accountQueryAddress = setup.accountQueryAddress;
    made.accountQueryLimits = setup.accountQueryLimits;
    made.now = setup.now;
    made.iniPath = setup.iniPath;
    made.scriptCheckStep = setup.scriptCheckStep;
    return made;
}

}  // namespace

TForm1::TForm1(Form1Setup setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      setup_(std::move(setup)),
      session_(sessionSetup(setup_, loop_)),
      Openvpn(session_.tunnel()) {
    session_.setUpdateSink([this](const session::SessionUpdate& update) {
        std::visit([this](const auto& value) { apply(value); }, update);
    });
    controls::loadPictures();
    setObjectName("Form1");
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setWindowIcon(QIcon(":/qirvo/qirvo.png"));
    setFont(formFont());
    setFixedSize(kClientWidth, kClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    createControls();
    createTray();
    createRankWindow();
    FormCreate();
}

TForm1::~TForm1() {
    // The exit work ran (or was never wanted, in a test): nothing of the
    // session reaches the window any more.
    session_.beginExit();
    session_.setUpdateSink({});
}

void TForm1::setSiblingWindows(windows::TForm4* form4, windows::TForm5* form5,
                               windows::TForm6* form6) {
    form4_ = form4;
    form5_ = form5;
    form6_ = form6;
    ConnectSpeedTestWindow();
    if (form6_ != nullptr) {
        windows::Form6Hooks hooks;
        hooks.openAddress = setup_.openAddress;
        hooks.disconnect = [this] { suiImageButton2Click(); };
        hooks.showApplication = [this] {
            CnTrayIcon1->ShowApplication();
            HiddenToTray = false;
        };
        hooks.trayAvailable = [this] { return CnTrayIcon1->available(); };
        form6_->setHooks(std::move(hooks));
    }
}

void TForm1::createControls() {
    const QColor blue(Qt::blue);

    // Label4 lies under the top panel, so it is made first.
    Label4 = new controls::LinkLabel(this);
    Label4->setObjectName("Label4");
    Label4->setGeometry(1, 0, 41, 17);
    Label4->setCursor(Qt::PointingHandCursor);

    CppWebBrowser2 = new controls::WebPanel(setup_.liveWebPanels, this);
    CppWebBrowser2->setObjectName("CppWebBrowser2");
    CppWebBrowser2->setGeometry(1, 0, 315, 113);

    GroupBox1 = new QGroupBox(QString::fromUtf8("登录"), this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(6, 118, 305, 115);
    // The group box's labels stand left of the boxes they name; their places
    // are in group-box coordinates (the form's minus 6, 118).
    auto groupLabel = [this](const char* name, const char* caption, int left, int top, int width) {
        auto* label = new QLabel(QString::fromUtf8(caption), GroupBox1);
        label->setObjectName(name);
        label->setGeometry(left, top, width, 17);
        return label;
    };
    Label14 = groupLabel("Label14", "线路：", 14, 16, 36);
    Label15 = groupLabel("Label15", "节点：", 116, 16, 24);
    Label16 = groupLabel("Label16", "帐户：", 14, 45, 36);
    Label17 = groupLabel("Label17", "密码：", 14, 73, 36);

    AreaTxt = new QComboBox(this);
    AreaTxt->setObjectName("AreaTxt");
    AreaTxt->setGeometry(56, 132, 65, 20);
    connect(AreaTxt, &QComboBox::activated, this, &TForm1::AreaTxtChange);

    IPAddrTxt = new QComboBox(this);
    IPAddrTxt->setObjectName("IPAddrTxt");
    IPAddrTxt->setGeometry(145, 132, 113, 20);

    suiImageButton5 = new QPushButton(QString::fromUtf8("测速"), this);
    suiImageButton5->setObjectName("suiImageButton5");
    suiImageButton5->setGeometry(262, 132, 40, 20);
    connect(suiImageButton5, &QPushButton::clicked, this, &TForm1::suiImageButton5Click);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(56, 161, 201, 20);
    setTextColour(Edit1, blue);

    Button3 = new QPushButton(QString::fromUtf8("注册"), this);
    Button3->setObjectName("Button3");
    Button3->setGeometry(262, 161, 40, 20);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);

    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    Edit2->setGeometry(56, 189, 201, 20);
    Edit2->setEchoMode(QLineEdit::Password);
    Edit2->setStyleSheet("lineedit-password-character: 42;");  // shows "*"
    setTextColour(Edit2, blue);

    Button4 = new QPushButton(QString::fromUtf8("充值"), this);
    Button4->setObjectName("Button4");
    Button4->setGeometry(262, 193, 40, 20);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);

    suiCheckBox1 = new QCheckBox(QString::fromUtf8("记住密码"), this);
    suiCheckBox1->setObjectName("suiCheckBox1");
    suiCheckBox1->move(56, 213);
    suiCheckBox1->adjustSize();
    suiCheckBox1->setChecked(false);

    suiImageButton1 = new QPushButton(QString::fromUtf8("登  录"), this);
    suiImageButton1->setObjectName("suiImageButton1");
    suiImageButton1->setGeometry(36, 244, 75, 25);
    connect(suiImageButton1, &QPushButton::clicked, this, &TForm1::suiImageButton1Click);

    suiImageButton2 = new QPushButton(QString::fromUtf8("断  开"), this);
    suiImageButton2->setObjectName("suiImageButton2");
    suiImageButton2->setGeometry(212, 244, 75, 25);
    connect(suiImageButton2, &QPushButton::clicked, this, &TForm1::suiImageButton2Click);

    CppWebBrowser1 = new controls::WebPanel(setup_.liveWebPanels, this);
    CppWebBrowser1->setObjectName("CppWebBrowser1");
    CppWebBrowser1->setGeometry(1, 278, 315, 113);
    connect(CppWebBrowser1, &controls::WebPanel::documentComplete, this,
            &TForm1::CppWebBrowser1DocumentComplete);
    connect(CppWebBrowser1, &controls::WebPanel::newWindowRequested, this,
            &TForm1::WebPanelNewWindow);
    connect(CppWebBrowser2, &controls::WebPanel::newWindowRequested, this,
            &TForm1::WebPanelNewWindow);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(-3, 392, 324, 25);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);

    suiImagePanel1 = new controls::StatusPanel(this);
    suiImagePanel1->setObjectName("suiImagePanel1");
    suiImagePanel1->setGeometry(0, 399, 321, 17);
    suiImagePanel1->setText(QString::fromUtf8("  断开"));

    // Parked controls: present for the handlers that use them, never shown.
    int parkedTop = 0;
    auto park = [&parkedTop](QWidget* widget, const char* name, int width, int height) {
        widget->setObjectName(name);
        widget->setGeometry(kParkedLeft, parkedTop, width, height);
        widget->setVisible(false);
        parkedTop += height + 4;
    };
    Label5 = new QLabel("Tarnel 5.0", this);
    QFont bold = Label5->font();
    bold.setBold(true);
    Label5->setFont(bold);
    park(Label5, "Label5", 80, 17);
    auto linkLabel = [&](const char* name, const char* caption) {
        auto* label = new controls::LinkLabel(QString::fromUtf8(caption), this);
        setTextColour(label, blue);
        label->setCursor(Qt::PointingHandCursor);
        park(label, name, 60, 17);
        return label;
    };
    Label6 = linkLabel("Label6", "注册充值");
    Label7 = linkLabel("Label7", "密码修改");
    Label8 = linkLabel("Label8", "帐号查询");
    Label9 = linkLabel("Label9", "联系我们");
    Image1 = new QLabel(this);
    Image1->setPixmap(QPixmap(":/qirvo/tray-connected.png"));
    park(Image1, "Image1", 47, 48);
    Image2 = new QLabel(this);
    Image2->setPixmap(QPixmap(":/qirvo/tray-disconnected.png"));
    park(Image2, "Image2", 47, 48);
    Label11 = new QLabel(QString::fromUtf8("普通模式"), this);
    park(Label11, "Label11", 80, 17);
    Label12 = new QLabel(QString::fromUtf8("WAP-电信线路"), this);
    park(Label12, "Label12", 80, 17);
    Label13 = new QLabel(QString::fromUtf8("WAP-移动线路"), this);
    park(Label13, "Label13", 80, 17);
    RadioButton1 = new QRadioButton(this);
    park(RadioButton1, "RadioButton1", 17, 17);
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(this);
    park(RadioButton2, "RadioButton2", 17, 17);
    RadioButton3 = new QRadioButton(this);
    park(RadioButton3, "RadioButton3", 17, 17);
    ComboBox1 = new QComboBox(this);
    park(ComboBox1, "ComboBox1", 80, 20);
    ComboBox1->setEnabled(false);
    suiImageButton3 = new QPushButton(this);
    park(suiImageButton3, "suiImageButton3", 20, 20);
    connect(suiImageButton3, &QPushButton::clicked, this, &TForm1::suiImageButton3Click);
    suiImageButton4 = new QPushButton(this);
    park(suiImageButton4, "suiImageButton4", 20, 20);
    connect(suiImageButton4, &QPushButton::clicked, this, &TForm1::suiImageButton4Click);
    Button1 = new QPushButton(QString::fromUtf8("显示IP测速关联"), this);
    park(Button1, "Button1", 100, 20);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    Button2 = new QPushButton(QString::fromUtf8("帐户查询"), this);
    park(Button2, "Button2", 80, 20);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

    connect(Label4, &controls::LinkLabel::clicked, this, &TForm1::Label4Click);
    connect(Label6, &controls::LinkLabel::clicked, this, &TForm1::Label6Click);
    connect(Label7, &controls::LinkLabel::clicked, this, &TForm1::Label7Click);
    connect(Label8, &controls::LinkLabel::clicked, this, &TForm1::Label8Click);
    connect(Label9, &controls::LinkLabel::clicked, this, &TForm1::Label9Click);

    // Only the log-in panel takes the focus with Tab, in this order.
    const QList<QWidget*> tabOrder = {
        suiImageButton1, AreaTxt,      IPAddrTxt, suiImageButton5, Edit1,
        Edit2,           suiCheckBox1, Button3,   Button4,         suiImageButton2};
    for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::createTray() {
    suiPopupMenu1 = new QMenu(this);
    suiPopupMenu1->setObjectName("suiPopupMenu1");
    suiPopupMenu1->setStyleSheet(
        "QMenu::item { height: 20px; padding: 0 18px; }"
        " QMenu::separator { height: 12px; }");
    N1 = suiPopupMenu1->addAction(QString::fromUtf8("显示/隐藏"), this, &TForm1::N1Click);
    N2 = suiPopupMenu1->addAction(QString::fromUtf8("连接/断开"), this, &TForm1::N2Click);
    N3 = suiPopupMenu1->addAction(QString::fromUtf8("退出"), this, &TForm1::N3Click);
    N4 = suiPopupMenu1->addAction(QString::fromUtf8("关于"), this, &TForm1::N4Click);
    N4->setVisible(false);

    CnTrayIcon1 = new controls::TrayIcon(this, QIcon(":/qirvo/qirvo.png"), this);
    CnTrayIcon1->setObjectName("CnTrayIcon1");
    CnTrayIcon1->setHint(windowTitle());
    CnTrayIcon1->setPopupMenu(suiPopupMenu1);
    connect(CnTrayIcon1, &controls::TrayIcon::doubleClicked, this, &TForm1::CnTrayIcon1DblClick);
    CnTrayIcon1->show();
}

void TForm1::FormCreate() {
    ComboBox1->clear();

    LoadServerList();

    // The rest follows in FinishCreate, at once or after the installer.
    CheckVirtualAdapter();
}

void TForm1::FinishCreate() {
    InstallTunnelNotifications();

    // Bottom first, then top; both load in the background.
    CppWebBrowser1->navigate(
        QString::fromStdString(setup_.contentBaseAddress + "/openclient/bot.htm"));
    CppWebBrowser2->navigate(
        QString::fromStdString(setup_.contentBaseAddress + "/openclient/top.htm"));

    Connected = false;
    HiddenToTray = false;
    suiImageButton1->setEnabled(true);
    ComboBox1->setEnabled(true);
    suiImageButton2->setEnabled(false);

    LoadSettings();

    creationPending_ = false;
    if (std::exchange(showWanted_, false)) show();
}

void TForm1::FormDestroy() {
    if (exitWorkDone_) return;
    exitWorkDone_ = true;
    session_.beginExit();
    // Ended while the installer still ran, nothing was read, and nothing is
    // written over what is remembered.
    SaveSettings();
    for (const char* name : tunnel::kTunnelProgramNames) setup_.killProcessByName(name);
    DeleteServerListCopy();
    SaveServerChoice();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window system may report a minimise late, after the window was
    // hidden to the tray: that is no showing.
    if (event->spontaneous() && !isVisible()) return;
    FormShow();
}

void TForm1::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimise reaches here as a spontaneous hide; the window is still on
    // the task bar then, so only a real hide counts.
    if (!event->spontaneous()) FormHide();
}

void TForm1::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!event->isAccepted()) return;
    StopSpeedTest();
    // A log-in still going on ends with the window.
    session_.abandonLaunch();
    emit closed();
}

void TForm1::FormShow() {
    Edit1->setFocus();
    HiddenToTray = false;
}

void TForm1::FormHide() { HiddenToTray = true; }

void TForm1::openAddress(const std::string& address) {
    if (setup_.openAddress) setup_.openAddress(address);
}

void TForm1::Button3Click() {
    openAddress(net::accountAddress("/vpnadmin/useradmin/user_self_new.php"));
}

void TForm1::Button4Click() { openAddress(net::accountAddress("/vpnadmin/useradmin")); }

void TForm1::Label4Click() { openAddress(net::siteHomeAddress()); }
void TForm1::Label6Click() { openAddress(net::siteHomeAddress()); }
void TForm1::Label8Click() { openAddress(net::siteHomeAddress()); }
void TForm1::Label9Click() { openAddress(net::siteHomeAddress()); }
void TForm1::Label7Click() { openAddress(net::helpAddress("/FAQ/chpw.html")); }

void TForm1::suiImageButton3Click() {
    if (Connected) {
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

void TForm1::N1Click() {
    if (!HiddenToTray && !Connected) {
        CnTrayIcon1->ShowApplication();
        HiddenToTray = false;
    } else if (!HiddenToTray && Connected) {
        hideToTrayWhileConnected();
        showConnectedWindow();
    } else if (HiddenToTray && !Connected) {
        CnTrayIcon1->ShowApplication();
        HiddenToTray = false;
    } else {
        showConnectedWindow();
    }
}

void TForm1::N2Click() {
    if (Connected) {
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
