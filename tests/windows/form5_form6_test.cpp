// The connected window and the account window: what they show at start and
// what their buttons do.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "qirvo_hosts.h"
#include "windows/form5.h"
#include "windows/form6.h"

using qirvo::windows::TForm5;
using qirvo::windows::TForm6;

namespace {

// Finds a named descendant of the given type. A missing or mistyped control aborts the whole run
// through qFatal, so callers never get null. The default QWidget lets size, palette and parent be
// checked on any control.
template <class Control = QWidget>
Control* control(const QWidget& form, const char* name) {
    // findChild searches recursively by default, so controls inside a group box, such as Label3 in
    // GroupBox1, are found too.
    auto* found = form.findChild<Control*>(name);
    if (found == nullptr) qFatal("%s has no control %s", qPrintable(form.objectName()), name);
    return found;
}

// Reading the text requires the control to be a QLabel; suiImagePanel1 is read this way, so it
// must be one.
QString text(const QWidget& form, const char* label) { return control<QLabel>(form, label)->text(); }
void click(const QWidget& form, const char* button) { control<QPushButton>(form, button)->click(); }

}  // namespace

class Form5Form6Test : public QObject {
    Q_OBJECT

private slots:
    // Each slot builds its own form, so no state carries from one check to the next.
    void connectedWindowAtStart() {
        TForm6 form;
        QCOMPARE(form.windowTitle(), QString::fromUtf8("Qirvovpn加速器 9.0"));
        QCOMPARE(form.size(), QSize(344, 208));
        // A minimum equal to the maximum pins the window at the 344x208 checked above.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
        QCOMPARE(form.objectName(), QString("Form6"));
        QCOMPARE(text(form, "Label1"), QString::fromUtf8("IP地址："));
        QCOMPARE(text(form, "Label2"), QString::fromUtf8("连接时间"));
        QCOMPARE(control(form, "Label2")->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(control(form, "Label3")->size(), QSize(145, 83));
        QVERIFY(!control<QLabel>(form, "Label3")->wordWrap());
        QCOMPARE(text(form, "suiImagePanel1"), QString::fromUtf8("  断开"));
        QCOMPARE(control(form, "suiImagePanel1")->size(), QSize(239, 17));
        QCOMPARE(control<QPushButton>(form, "Button1")->text(), QString::fromUtf8("断  开"));
        // isVisibleTo against the form tests the hidden flag even though the form itself is never
        // shown here.
        QVERIFY(!control(form, "BitBtn2")->isVisibleTo(&form));
        QVERIFY(control(form, "Label3")->parentWidget() == control(form, "GroupBox1"));
    }

    void connectedWindowShowsWhatItIsGiven() {
        TForm6 form;
        // Each setter must replace its label's text exactly as given, with no prefix added, as the
        // comparisons below require.
        form.showAddress("10.8.0.6");
        form.showClock("00:01:02");
        form.showAccountText(QString::fromUtf8("帐户：abc"));
        form.showStatus(QString::fromUtf8("  连接成功"));
        QCOMPARE(text(form, "Label1"), QString("10.8.0.6"));
        QCOMPARE(text(form, "Label2"), QString("00:01:02"));
        QCOMPARE(text(form, "Label3"), QString::fromUtf8("帐户：abc"));
        QCOMPARE(text(form, "suiImagePanel1"), QString::fromUtf8("  连接成功"));
    }

    void connectedWindowPages() {
        TForm6 form;
        std::vector<std::string> opened;
        qirvo::windows::Form6Hooks hooks;
        hooks.openAddress = [&opened](const std::string& address) { opened.push_back(address); };
        form.setHooks(hooks);
        // The clicks run in the order BitBtn3, BitBtn1, BitBtn2, which is the order the expected
        // list below must match. BitBtn2 is hidden at start but still reports its address.
        click(form, "BitBtn3");
        click(form, "BitBtn1");
        click(form, "BitBtn2");
        const std::string account = std::string("http://") + qirvo::hosts::kAccount + ":9000";
        QCOMPARE(opened, (std::vector<std::string>{
                             account + "/vpnadmin/useradmin/user_self_new.php",
                             account + "/vpnadmin/useradmin",
                             std::string("http://") + qirvo::hosts::kOfficial + "/"}));
    }

    void connectedWindowDisconnectWaitsThenLeadsBack() {
        TForm6 form;
        QStringList steps;
        qirvo::windows::Form6Hooks hooks;
        hooks.disconnect = [&steps] { steps << "disconnect"; };
        hooks.showApplication = [&steps] { steps << "show application"; };
        // With a 200 ms pause, showApplication may run only after at least 200 ms, which the
        // elapsed check below asserts.
        hooks.disconnectPauseMs = 200;
        form.setHooks(hooks);
        form.show();
        QElapsedTimer clock;
        clock.start();
        click(form, "Button1");
        // Right after the click only disconnect has run and the form is still visible, so the
        // pause must not block the click.
        QCOMPARE(steps, QStringList{"disconnect"});
        QVERIFY(form.isVisible());
        // QTRY_COMPARE keeps running the event loop until the second step appears or its timeout
        // passes.
        QTRY_COMPARE(steps, (QStringList{"disconnect", "show application"}));
        QVERIFY(clock.elapsed() >= 200);
        QVERIFY(!form.isVisible());
    }

    void accountWindow() {
        TForm5 form;
        auto* label = form.findChild<QLabel*>("Label1");
        auto* close = form.findChild<QPushButton*>("suiImageButton1");
        // Here a missing control fails only this slot, instead of aborting the run as control()
        // would.
        QVERIFY(label && close);
        QCOMPARE(form.objectName(), QString("Form5"));
        QCOMPARE(form.windowTitle(), QString::fromUtf8("帐户信息"));
        QCOMPARE(form.size(), QSize(272, 255));
        QCOMPARE(label->text(), QString::fromUtf8("这里显示用户信息"));
        QCOMPARE(label->size(), QSize(185, 89));
        QVERIFY(!label->wordWrap());
        QCOMPARE(close->size(), QSize(19, 19));
        form.show();
        // right() is x + width - 1. With the form 272 wide, the close button's right edge is at
        // 265, so it spans 247..265, checked after show() has laid the form out.
        QCOMPARE(close->geometry().right(), form.width() - 7);
        close->click();
        QVERIFY(!form.isVisible());
    }
};

// Creates the application object and runs each private slot in turn.
QTEST_MAIN(Form5Form6Test)
#include "form5_form6_test.moc"
