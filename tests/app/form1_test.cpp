/*
 * Checks the main window as built: title, fixed size, the place, caption and visibility of each
 * named control, fonts, images, tab order, tray menu, and showing or hiding through the tray. It
 * also covers the pages its buttons and labels open, its web panels, the about box and the exit
 * work. makeForm wires every window to recording callbacks and a tray icon that is present and
 * reports balloons as shown, so each test gets a fresh window. All windows run with the working
 * directory in one temporary folder made for the whole test case.
 */
#include "app/form1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QtTest>

#include "controls/link_label.h"
#include "controls/tray_icon.h"
#include "controls/web_panel.h"
#include "qirvo_hosts.h"
#include "support/box_answerer.h"
#include "support/fake_gui_bridge.h"
#include "support/find_control.h"
#include "support/temp_dir.h"
#include "tunnel/connect_state.h"
#include "windows/form4.h"
#include "windows/form5.h"
#include "windows/form6.h"

using qirvo::app::Form1Setup;
using qirvo::app::TForm1;
using qirvo::test::control;

class Form1Test : public QObject {
    Q_OBJECT

private:
    qirvo::test::FakeGuiBridge gui_;
    // Addresses passed to openAddress, in call order; emptied before each test.
    std::vector<std::string> opened_;
    std::vector<std::string> killed_;
    // One folder for the whole test case rather than one per test; each window's ini path points
    // into it.
    std::unique_ptr<qirvo::test::TempDir> home_;
    std::unique_ptr<qirvo::test::CurrentDirGuard> cwd_;

    std::unique_ptr<TForm1> makeForm() {
        Form1Setup setup;
        setup.session.gui = &gui_;
        setup.openAddress = [this](const std::string& address) { opened_.push_back(address); };
        setup.killProcessByName = [this](const std::string& name) { killed_.push_back(name); };
        setup.session.iniPath = home_->file("qirvo.ini");
        auto form = std::make_unique<TForm1>(std::move(setup));
        // The tray starts as present, with every balloon reported as shown; showHide and trayMenu
        // override this for their own cases.
        control<qirvo::controls::TrayIcon>(*form, "CnTrayIcon1")
            ->setStandIn({true, [](const QString&, const QString&) { return true; }});
        return form;
    }

private slots:
    // The window's settings files stay out of the source and build trees.
    void initTestCase() {
        home_ = std::make_unique<qirvo::test::TempDir>();
        cwd_ = std::make_unique<qirvo::test::CurrentDirGuard>(home_->path());
    }

    void cleanupTestCase() {
        cwd_.reset();
        home_.reset();
    }

    void init() {
        opened_.clear();
        killed_.clear();
    }

    void window() {
        auto form = makeForm();
        QCOMPARE(form->windowTitle(), QString::fromUtf8("Qirvo普通加速器 9.0"));
        QCOMPARE(form->size(), QSize(318, 415));
        // Equal minimum and maximum sizes keep the window from being resized.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(control<QPushButton>(*form, "suiImageButton1")->isEnabled());
        QVERIFY(!control<QPushButton>(*form, "suiImageButton2")->isEnabled());
        QVERIFY(control<QComboBox>(*form, "ComboBox1")->isEnabled());
        QVERIFY(!form->connected());
        QVERIFY(!form->hiddenToTray());
        // Timer1 is idle at start and set to 1000 ms.
        QVERIFY(!control<QTimer>(*form, "Timer1")->isActive());
        QCOMPARE(control<QTimer>(*form, "Timer1")->interval(), 1000);
        QVERIFY(!control<QCheckBox>(*form, "suiCheckBox1")->isChecked());
        QCOMPARE(control<QLineEdit>(*form, "Edit2")->echoMode(), QLineEdit::Password);
        // The password box masks with '*' as the style's password character.
        QCOMPARE(control<QLineEdit>(*form, "Edit2")
                     ->style()
                     ->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                 control<QLineEdit>(*form, "Edit2")),
                 int('*'));
        QVERIFY(control<QRadioButton>(*form, "RadioButton1")->isChecked());
        QCOMPARE(control<QLineEdit>(*form, "Edit1")->palette().color(QPalette::Text),
                 QColor(Qt::blue));
        QCOMPARE(control<QLineEdit>(*form, "Edit2")->palette().color(QPalette::Text),
                 QColor(Qt::blue));
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");  // an empty size: only the corner is fixed
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("visible");

        // One row per control: its object name, its rectangle in form coordinates, its caption and
        // whether it is visible.
        auto row = [](const char* name, QRect place, const char* caption, bool visible) {
            QTest::newRow(name) << QString(name) << place << QString::fromUtf8(caption) << visible;
        };
        row("CppWebBrowser2", {1, 0, 315, 113}, "", true);
        row("GroupBox1", {6, 118, 305, 115}, "登录", true);
        row("AreaTxt", {56, 132, 65, 20}, "", true);
        row("IPAddrTxt", {145, 132, 113, 20}, "", true);
        row("suiImageButton5", {262, 132, 40, 20}, "测速", true);
        row("Edit1", {56, 161, 201, 20}, "", true);
        row("Button3", {262, 161, 40, 20}, "注册", true);
        row("Edit2", {56, 189, 201, 20}, "", true);
        row("Button4", {262, 193, 40, 20}, "充值", true);
        row("suiCheckBox1", {56, 213, 73, 22}, "记住密码", true);
        row("RankAllButton", {232, 213, 70, 20}, "全部测速", true);
        row("suiImageButton1", {36, 244, 75, 25}, "登  录", true);
        row("suiImageButton2", {212, 244, 75, 25}, "断  开", true);
        row("CppWebBrowser1", {1, 278, 315, 113}, "", true);
        // Panel1 starts 3 px left of the form, which is why the client-area check below begins at
        // x -3.
        row("Panel1", {-3, 392, 324, 25}, "", true);
        row("suiImagePanel1", {0, 399, 321, 17}, "  断开", true);
        // For these rows only the caption and visibility are checked.
        row("Label14", {}, "线路：", true);
        row("Label15", {}, "节点：", true);
        row("Label16", {}, "帐户：", true);
        row("Label17", {}, "密码：", true);
        row("Label5", {}, "Tarnel 5.0", false);
        row("Label6", {}, "注册充值", false);
        row("Label7", {}, "密码修改", false);
        row("Label8", {}, "帐号查询", false);
        row("Label9", {}, "联系我们", false);
        row("Image1", {}, "", false);
        row("Image2", {}, "", false);
        row("Label11", {}, "普通模式", false);
        row("Label12", {}, "WAP-电信线路", false);
        row("Label13", {}, "WAP-移动线路", false);
        row("RadioButton1", {}, "", false);
        row("ComboBox1", {}, "", false);
        row("suiImageButton3", {}, "", false);
        row("suiImageButton4", {}, "", false);
        row("Button1", {}, "显示IP测速关联", false);
        row("Button2", {}, "帐户查询", false);
    }

    void controls() {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, caption);
        QFETCH(bool, visible);

        auto form = makeForm();
        form->show();
        // findChild searches all descendants, so controls inside GroupBox1 are found too.
        QWidget* control = form->findChild<QWidget*>(name);
        QVERIFY2(control != nullptr, qPrintable(name));
        // Mapped to form coordinates, so a control inside the group box is compared by its place
        // in the form.
        const QPoint corner = control->mapTo(form.get(), QPoint(0, 0));
        // A null rect skips both checks; a rect with a corner but zero width would check only the
        // corner.
        if (!place.isNull()) {
            QCOMPARE(corner, place.topLeft());
            if (place.width() > 0) QCOMPARE(control->size(), place.size());
        }
        QString text;
        // Only buttons, labels and group boxes yield a caption; any other control must have an
        // empty caption in its row.
        if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
        if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
        if (auto* group = qobject_cast<QGroupBox*>(control)) text = group->title();
        QCOMPARE(text, caption);
        QCOMPARE(control->isVisible(), visible);
        if (visible) {
            // Visible controls lie inside the client area.
            QVERIFY(QRect(QPoint(-3, 0), QSize(325, 417)).contains(QRect(corner, control->size())));
        }
    }

    // Where the desktop has one of the form's Chinese families, the window
    // draws with that font alone, without looking for fallbacks: a caption
    // with a character outside it would show a box.
    void everyCaptionIsInTheFormsFont() {
        auto form = makeForm();
        // Without NoFontMerging the window may fall back to other fonts, so a missing character
        // would not show as a box and the check is skipped.
        if (!(form->font().styleStrategy() & QFont::NoFontMerging)) {
            QSKIP("none of the form's Chinese families is installed");
        }
        for (const QWidget* widget : form->findChildren<QWidget*>()) {
            QString text;
            if (auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
            if (auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
            if (auto* group = qobject_cast<const QGroupBox*>(widget)) text = group->title();
            // All items of a combo box are joined into one text.
            if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
                for (int i = 0; i < combo->count(); ++i) text += combo->itemText(i);
            }
            const QFontMetrics metrics(widget->font());
            // Each character is checked as a full code point, so a character outside the BMP
            // counts as one.
            for (const char32_t character : text.toUcs4()) {
                QVERIFY2(metrics.inFontUcs4(character),
                         qPrintable(widget->objectName() + ": " + text));
            }
        }
    }

    void images() {
        auto form = makeForm();
        QCOMPARE(control<QLabel>(*form, "Image1")->size(), QSize(47, 48));
        QCOMPARE(control<QLabel>(*form, "Image2")->size(), QSize(47, 48));
        QVERIFY(!control<QLabel>(*form, "Image1")->pixmap().isNull());
        QVERIFY(!control<QLabel>(*form, "Image2")->pixmap().isNull());
        // The two images must differ.
        QVERIFY(control<QLabel>(*form, "Image1")->pixmap().toImage() !=
                control<QLabel>(*form, "Image2")->pixmap().toImage());
    }

    void tabOrder() {
        auto form = makeForm();
        control<QPushButton>(*form, "suiImageButton2")
            ->setEnabled(true);  // a disabled button takes no focus
        form->show();
        // The window must be active for key clicks to move focus.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        control<QPushButton>(*form, "suiImageButton1")->setFocus();
        QStringList order{QApplication::focusWidget()->objectName()};
        // Eleven tabs from suiImageButton1 lead back to it, so the cycle has eleven stops.
        for (int i = 0; i < 11; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        // "全部测速" follows "测速".
        QCOMPARE(order, (QStringList{"suiImageButton1", "AreaTxt", "IPAddrTxt", "suiImageButton5",
                                     "RankAllButton", "Edit1", "Edit2", "suiCheckBox1", "Button3",
                                     "Button4", "suiImageButton2", "suiImageButton1"}));
    }

    void trayMenu() {
        auto form = makeForm();
        QStringList captions;
        QList<bool> visible;
        for (QAction* action : control<QMenu>(*form, "suiPopupMenu1")->actions()) {
            captions << action->text();
            visible << action->isVisible();
        }
        QCOMPARE(captions,
                 (QStringList{QString::fromUtf8("显示/隐藏"), QString::fromUtf8("连接/断开"),
                              QString::fromUtf8("全部测速"), QString::fromUtf8("退出"),
                              QString::fromUtf8("关于")}));
        // The about entry is in the menu but hidden.
        QCOMPARE(visible, (QList<bool>{true, true, true, true, false}));
        // The tray hint is the window title.
        QCOMPARE(control<qirvo::controls::TrayIcon>(*form, "CnTrayIcon1")->hint(),
                 form->windowTitle());
        // Without a desktop tray the balloon reports that it was not shown.
        control<qirvo::controls::TrayIcon>(*form, "CnTrayIcon1")->setStandIn({false, {}});
        QVERIFY(
            !control<qirvo::controls::TrayIcon>(*form, "CnTrayIcon1")->showBalloon("t", "x", 1000));
    }

    // When connected, N1Click hides the main window, shows the connected window and leaves the
    // main window hidden to the tray. When not connected, it shows the main window, whether or not
    // it started hidden and whether or not there is a tray.
    void showHide_data() {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("hiddenToTray");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("mainVisible");
        QTest::addColumn<bool>("connectedWindowShown");
        QTest::addColumn<bool>("hiddenAfter");
        QTest::newRow("shown, not connected") << true << false << false << true << false << false;
        QTest::newRow("shown, connected") << true << false << true << false << true << true;
        QTest::newRow("hidden, not connected") << true << true << false << true << false << false;
        QTest::newRow("hidden, connected") << true << true << true << false << true << true;
        // Without a tray the connected window stands exactly over the main
        // window, which waits hidden behind it.
        QTest::newRow("no tray, connected") << false << false << true << false << true << true;
        QTest::newRow("no tray, not connected")
            << false << false << false << true << false << false;
    }

    void showHide() {
        QFETCH(bool, tray);
        QFETCH(bool, hiddenToTray);
        QFETCH(bool, connected);
        QFETCH(bool, mainVisible);
        QFETCH(bool, connectedWindowShown);
        QFETCH(bool, hiddenAfter);

        auto form = makeForm();
        qirvo::windows::TForm4 form4;
        qirvo::windows::TForm5 form5;
        qirvo::windows::TForm6 form6;
        // form6 is the connected window; N1Click places it at the main window's position.
        form->setSiblingWindows(&form4, &form5, &form6);
        control<qirvo::controls::TrayIcon>(*form, "CnTrayIcon1")->setStandIn({tray, {}});
        // A fixed position, so form6's position can be compared with it.
        form->move(120, 90);
        if (connected) {
            // The monitor reports the tunnel up; the window draws it, as at
            // any log-in, and then is put in the row's place.
            auto options = std::make_unique<qirvo::tunnel::TunnelOptions>();
            // Marking the first connection connected and notifying the session makes the window
            // draw as connected; QTRY_VERIFY waits because the change does not land at once.
            options->Connections[0].State.store(qirvo::tunnel::tsConnected);
            form->session().TunnelStateNotify(options.get());
            QTRY_VERIFY(form->connected());
        }
        form->show();
        // Hidden, so the row's action and not the log-in decides whether form6 ends up shown.
        form6.hide();
        if (hiddenToTray) form->hide();
        QCOMPARE(form->hiddenToTray(), hiddenToTray);
        QCOMPARE(form->connected(), connected);

        form->N1Click();

        QCOMPARE(form->isVisible(), mainVisible);
        QCOMPARE(form6.isVisible(), connectedWindowShown);
        if (connectedWindowShown) QCOMPARE(form6.pos(), form->pos());
        QCOMPARE(form->hiddenToTray(), hiddenAfter);
    }

    void trayDoubleClickIsShowHide() {
        auto form = makeForm();
        form->show();
        form->hide();
        // A tray double click shows the hidden window, as the show/hide entry does for a window
        // that is not connected.
        emit control<qirvo::controls::TrayIcon>(*form, "CnTrayIcon1")->doubleClicked();
        QVERIFY(form->isVisible());
        QVERIFY(!form->hiddenToTray());
    }

    void hideToTrayButton() {
        auto form = makeForm();
        form->show();
        // suiImageButton3 is not visible, but click() still fires it.
        control<QPushButton>(*form, "suiImageButton3")->click();
        QVERIFY(!form->isVisible());
        QVERIFY(form->hiddenToTray());
    }

    void pages_data() {
        using namespace qirvo::hosts;
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("address");
        // Account pages are on port 9000 of the account host; the site rows open its root with a
        // trailing slash.
        const QString account = QString("http://%1:9000").arg(kAccount);
        const QString site = QString("http://%1/").arg(kSite);
        QTest::newRow("Button3") << "Button3Click"
                                 << account + "/vpnadmin/useradmin/user_self_new.php";
        QTest::newRow("Button4") << "Button4Click" << account + "/vpnadmin/useradmin";
        QTest::newRow("Label4") << "Label4Click" << site;
        QTest::newRow("Label6") << "Label6Click" << site;
        QTest::newRow("Label7") << "Label7Click" << QString("http://%1/FAQ/chpw.html").arg(kHelp);
        QTest::newRow("Label8") << "Label8Click" << site;
        QTest::newRow("Label9") << "Label9Click" << site;
    }

    void pages() {
        QFETCH(QString, handler);
        QFETCH(QString, address);
        auto form = makeForm();
        // Handlers are invoked by name through the meta-object system, so each must be a slot or
        // invokable; false means no such method exists.
        QVERIFY(QMetaObject::invokeMethod(form.get(), qPrintable(handler)));
        // Each handler opens exactly one address.
        QCOMPARE(opened_, std::vector<std::string>{address.toStdString()});
    }

    void pagesOpenOnClick() {
        auto form = makeForm();
        form->show();
        QTest::mouseClick(control<QPushButton>(*form, "Button3"), Qt::LeftButton);
        // Real mouse clicks on a button and on a link label reach the same handlers.
        QTest::mouseClick(control<qirvo::controls::LinkLabel>(*form, "Label4"), Qt::LeftButton);
        QCOMPARE(opened_.size(), size_t{2});
    }

    void webPanels() {
        // The real client points the panels at the content host of the build.
        QCOMPARE(qirvo::app::defaultForm1Setup(gui_).session.contentBaseAddress,
                 "http://" + std::string(qirvo::hosts::kContent));
        auto form = makeForm();
        QCOMPARE(control<qirvo::controls::WebPanel>(*form, "CppWebBrowser1")->address(),
                 QString("/openclient/bot.htm"));
        QCOMPARE(control<qirvo::controls::WebPanel>(*form, "CppWebBrowser2")->address(),
                 QString("/openclient/top.htm"));
        QVERIFY(!control<qirvo::controls::WebPanel>(*form, "CppWebBrowser1")->isLive());
        // Bottom first, then top, one after the other.
        QCOMPARE(
            control<qirvo::controls::WebPanel>(*form, "CppWebBrowser2")->navigationSerial(),
            control<qirvo::controls::WebPanel>(*form, "CppWebBrowser1")->navigationSerial() + 1);
    }

    void about() {
        auto form = makeForm();
        // Records the title and text of the box it answers.
        qirvo::test::BoxAnswerer box;
        form->N4Click();
        QVERIFY(box.answered);
        QCOMPARE(box.title, QString::fromUtf8("关于"));
        QCOMPARE(box.text, QString::fromUtf8("Qirvo普通加速器 9.0"));
    }

    void exitEndsTunnelProgramsByNameInOrder() {
        auto form = makeForm();
        QVERIFY(killed_.empty());
        // The tunnel programs are ended by name, vpn.exe before openvpn.exe.
        form->FormDestroy();
        QCOMPARE(killed_, (std::vector<std::string>{"vpn.exe", "openvpn.exe"}));
        // The exit work runs once, however often it is asked for.
        form->FormDestroy();
        // Destroying the window does not repeat the exit work either: the count stays at two.
        form.reset();
        QCOMPARE(killed_.size(), std::size_t{2});
    }

    void quitMenuClosesTheWindow() {
        auto form = makeForm();
        // N3Click closes the window: closed is emitted once and the window ends hidden.
        QSignalSpy closed(form.get(), &TForm1::closed);
        form->show();
        form->N3Click();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!form->isVisible());
    }
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
