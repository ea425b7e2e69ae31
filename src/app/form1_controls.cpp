// The main window's hook-ups: the form's controls to their handlers, and
// the parts Designer does not hold (the clock's timer, the tray icon and
// its menu).
#include <QMenu>
#include <QTimer>

#include "app/form1.h"
#include "controls/resources.h"
#include "controls/tray_icon.h"
#include "ui_form1.h"

namespace qirvo::app {

// AreaTxt uses activated, which Qt raises only for a user's pick, so filling the box from code
// does not also refill the node box; chooseRankedNode calls AreaTxtChange itself for that reason.
void TForm1::connectControls() {
    connect(ui_->AreaTxt, &QComboBox::activated, this, &TForm1::AreaTxtChange);
    connect(ui_->suiImageButton5, &QPushButton::clicked, this, &TForm1::suiImageButton5Click);
    connect(ui_->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui_->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui_->suiImageButton1, &QPushButton::clicked, this, &TForm1::suiImageButton1Click);
    connect(ui_->suiImageButton2, &QPushButton::clicked, this, &TForm1::suiImageButton2Click);
    // Parked controls: never shown, their handlers still hooked up.
    connect(ui_->suiImageButton3, &QPushButton::clicked, this, &TForm1::suiImageButton3Click);
    connect(ui_->suiImageButton4, &QPushButton::clicked, this, &TForm1::suiImageButton4Click);
    connect(ui_->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui_->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    // The button and the tray menu's "全部测速" entry share one handler.
    connect(ui_->RankAllButton, &QPushButton::clicked, this, &TForm1::RankAllClick);
    connectLinks();
}

void TForm1::connectLinks() {
    connect(ui_->Label4, &controls::LinkLabel::clicked, this, &TForm1::Label4Click);
    connect(ui_->Label6, &controls::LinkLabel::clicked, this, &TForm1::Label6Click);
    connect(ui_->Label7, &controls::LinkLabel::clicked, this, &TForm1::Label7Click);
    connect(ui_->Label8, &controls::LinkLabel::clicked, this, &TForm1::Label8Click);
    connect(ui_->Label9, &controls::LinkLabel::clicked, this, &TForm1::Label9Click);
}

void TForm1::createTimer() {
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // One tick a second: Timer1Timer redraws the connected window's clock; the timer is started by
    // applyTimer or an account answer, and stopped only by applyTimer.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::createTrayMenu() {
    suiPopupMenu1 = new QMenu(this);
    suiPopupMenu1->setObjectName("suiPopupMenu1");
    suiPopupMenu1->setStyleSheet(
        "QMenu::item { height: 20px; padding: 0 18px; }"
        " QMenu::separator { height: 12px; }");
    // Each entry's handler is bound as it is added; the order here is the order shown in the tray
    // menu.
    N1 = suiPopupMenu1->addAction(QString::fromUtf8("显示/隐藏"), this, &TForm1::N1Click);
    N2 = suiPopupMenu1->addAction(QString::fromUtf8("连接/断开"), this, &TForm1::N2Click);
    RankAllAction =
        suiPopupMenu1->addAction(QString::fromUtf8("全部测速"), this, &TForm1::RankAllClick);
    N3 = suiPopupMenu1->addAction(QString::fromUtf8("退出"), this, &TForm1::N3Click);
    N4 = suiPopupMenu1->addAction(QString::fromUtf8("关于"), this, &TForm1::N4Click);
    // The about entry is built like the others but kept out of sight.
    N4->setVisible(false);
    // Names are set once all entries exist, so tests find each action by object name as they find
    // the form's controls.
    const std::pair<QAction*, const char*> names[] = {
        {N1, "N1"}, {N2, "N2"}, {RankAllAction, "RankAllAction"}, {N3, "N3"}, {N4, "N4"}};
    for (const auto& [action, name] : names) action->setObjectName(name);
}

void TForm1::createTray() {
    // The menu must exist first: the tray icon is handed it right after.
    createTrayMenu();
    CnTrayIcon1 = new controls::TrayIcon(this, controls::picture("qirvo.png"), this);
    CnTrayIcon1->setObjectName("CnTrayIcon1");
    // The hint starts as the window title; applyTray and the account answer replace it later.
    CnTrayIcon1->setHint(windowTitle());
    CnTrayIcon1->setPopupMenu(suiPopupMenu1);
    connect(CnTrayIcon1, &controls::TrayIcon::doubleClicked, this, &TForm1::CnTrayIcon1DblClick);
    CnTrayIcon1->show();
}

}  // namespace qirvo::app
