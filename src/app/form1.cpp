#include "app/form1.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "app/app_title.h"
#include "controls/resources.h"
#include "controls/tray_icon.h"
#include "tunnel/tunnel_program_names.h"
#include "ui_form1.h"
#include "windows/form6.h"
#include "windows/rank_window.h"

namespace qirvo::app {

namespace {

// The form's families, less those at the front that the desktop does not
// have: for a missing first family (SimSun, on most Linux desktops) Qt
// would otherwise have fontconfig sort every font as fallbacks for it, and
// take the first of them, before the window can show. Each of the families
// holds the characters of GBK (WenQuanYi Zen Hei lacks only twelve rare
// compatibility ideographs), so with one of them found the form draws with
// it alone, and Qt does not sort every font as fallbacks for it either (it
// would, for the first line edit made).
QFont formFont() {
    QStringList families{"SimSun", "宋体", "WenQuanYi Zen Hei", "Noto Sans CJK SC"};
    const QStringList installed = QFontDatabase::families();
    const auto first = std::find_if(families.cbegin(), families.cend(), [&](const QString& family) {
        return installed.contains(family, Qt::CaseInsensitive);
    });
    // None of them: Qt's fallbacks for the whole list, as the form asks.
    const bool found = first != families.cend();
    if (found) families.erase(families.cbegin(), first);
    QFont font;
    font.setFamilies(families);
    if (found) font.setStyleStrategy(QFont::NoFontMerging);
    font.setPixelSize(12);
    return font;
}

// The session runs on the window's own loop.
session::SessionSetup onLoop(session::SessionSetup setup, platform::EventLoop& loop) {
    setup.loop = &loop;
    return setup;
}

}  // namespace

TForm1::TForm1(Form1Setup setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      setup_(std::move(setup)),
      ui_(std::make_unique<Ui::TForm1>()),
      session_(onLoop(setup_.session, loop_)) {
    session_.setUpdateSink([this](const session::SessionUpdate& update) {
        std::visit([this](const auto& value) { apply(value); }, update);
    });
    setFont(formFont());
    ui_->setupUi(this);
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setWindowIcon(controls::picture("qirvo.png"));
    // The tray's two pictures: kept in the form, shown by the tray icon.
    ui_->Image1->setPixmap(controls::picture("tray-connected.png"));
    ui_->Image2->setPixmap(controls::picture("tray-disconnected.png"));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    prepareWebPanels();
    connectControls();
    createTimer();
    createTray();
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
    if (form6_ == nullptr) return;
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

void TForm1::FormCreate() {
    ui_->ComboBox1->clear();

    LoadServerList();

    // The rest follows in FinishCreate, at once or after the installer.
    CheckVirtualAdapter();
}

void TForm1::FinishCreate() {
    InstallTunnelNotifications();

    // Bottom first, then top; both load in the background.
    const std::string& content = setup_.session.contentBaseAddress;
    ui_->CppWebBrowser1->navigate(QString::fromStdString(content + "/openclient/bot.htm"));
    ui_->CppWebBrowser2->navigate(QString::fromStdString(content + "/openclient/top.htm"));

    HiddenToTray = false;
    ui_->suiImageButton1->setEnabled(true);
    ui_->ComboBox1->setEnabled(true);
    ui_->suiImageButton2->setEnabled(false);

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
    // The ranking window is made once the main window is on the screen,
    // not before it.
    if (rankWindow_ == nullptr) QTimer::singleShot(0, this, &TForm1::createRankWindow);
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
    ui_->Edit1->setFocus();
    HiddenToTray = false;
}

void TForm1::FormHide() { HiddenToTray = true; }

}  // namespace qirvo::app
