// The connected window and the account window: what they show at start and
// what their buttons do.
#include <QtTest>

#include "qirvo_hosts.h"
#include "windows/form5.h"
#include "windows/form6.h"

using qirvo::windows::TForm5;
using qirvo::windows::TForm6;

class Form5Form6Test : public QObject {
    Q_OBJECT

private slots:
    void connectedWindowAtStart() {
        TForm6 form;
        QCOMPARE(form.windowTitle(), QString::fromUtf8("Qirvovpn加速器 9.0"));
        QCOMPARE(form.size(), QSize(344, 208));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
        QCOMPARE(form.Label1->text(), QString::fromUtf8("IP地址："));
        QCOMPARE(form.Label2->text(), QString::fromUtf8("连接时间"));
        QCOMPARE(form.Label2->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(form.Label3->size(), QSize(145, 83));
        QVERIFY(!form.Label3->wordWrap());
        QCOMPARE(form.suiImagePanel1->text(), QString::fromUtf8("  断开"));
        QCOMPARE(form.suiImagePanel1->size(), QSize(239, 17));
        QCOMPARE(form.Button1->text(), QString::fromUtf8("断  开"));
        QVERIFY(!form.BitBtn2->isVisibleTo(&form));
    }

    void connectedWindowPages() {
        TForm6 form;
        std::vector<std::string> opened;
        qirvo::windows::Form6Hooks hooks;
        hooks.openAddress = [&opened](const std::string& address) { opened.push_back(address); };
        form.setHooks(hooks);
        form.BitBtn3->click();
        form.BitBtn1->click();
        form.BitBtn2Click();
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
        hooks.disconnectPauseMs = 200;
        form.setHooks(hooks);
        form.show();
        QElapsedTimer clock;
        clock.start();
        form.Button1->click();
        QCOMPARE(steps, QStringList{"disconnect"});
        QVERIFY(form.isVisible());
        QTRY_COMPARE(steps, (QStringList{"disconnect", "show application"}));
        QVERIFY(clock.elapsed() >= 200);
        QVERIFY(!form.isVisible());
    }

    void accountWindow() {
        TForm5 form;
        auto* label = form.findChild<QLabel*>("Label1");
        auto* close = form.findChild<QPushButton*>("suiImageButton1");
        QVERIFY(label && close);
        QCOMPARE(form.objectName(), QString("Form5"));
        QCOMPARE(form.windowTitle(), QString::fromUtf8("帐户信息"));
        QCOMPARE(form.size(), QSize(272, 255));
        QCOMPARE(label->text(), QString::fromUtf8("这里显示用户信息"));
        QCOMPARE(label->size(), QSize(185, 89));
        QVERIFY(!label->wordWrap());
        QCOMPARE(close->size(), QSize(19, 19));
        form.show();
        QCOMPARE(close->geometry().right(), form.width() - 7);
        close->click();
        QVERIFY(!form.isVisible());
    }
};

QTEST_MAIN(Form5Form6Test)
#include "form5_form6_test.moc"
