#include "windows/form4.h"

#include <QTest>

#include "controls/gbk_text.h"

using qirvo::windows::TForm4;

class Form4Test : public QObject {
    Q_OBJECT

private slots:
    void window() {
        TForm4 form;
        form.show();
        QCOMPARE(form.windowTitle(), QString::fromUtf8("速度测试"));
        QCOMPARE(form.size(), QSize(315, 156));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(
            !(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(!form.isModal());
        QVERIFY(!form.testAttribute(Qt::WA_QuitOnClose));
        QVERIFY(form.ICMP != nullptr);

        QCOMPARE(form.Button1->text(), QString::fromUtf8("重新测速"));
        QVERIFY(form.Button1->isVisible());
        QVERIFY(form.ListBox1->isVisible());
        QVERIFY(!form.ListBox1->isSortingEnabled());
        for (QWidget* shown :
             {static_cast<QWidget*>(form.Button1), static_cast<QWidget*>(form.ListBox1)}) {
            QVERIFY(form.rect().contains(shown->geometry()));
        }
        QVERIFY(!form.suiImageButton1->isVisible());
        QVERIFY(!form.suiImageButton2->isVisible());
    }

    void linesInArrivalOrder() {
        TForm4 form;
        const std::string name = *qirvo::controls::toGbk(QString::fromUtf8("上海1"));
        form.ICMPReply(name, 999);
        form.ICMPReply(name, 0);
        form.ICMPReply(name, 1000);
        QCOMPARE(form.ListBox1->count(), 3);
        QCOMPARE(form.ListBox1->item(0)->text(), QString::fromUtf8("上海1    :=   999 ms"));
        QCOMPARE(form.ListBox1->item(1)->text(), QString::fromUtf8("上海1    <   1 ms"));
        QCOMPARE(form.ListBox1->item(2)->text(),
                 QString::fromUtf8("上海1    :=   Request timed out."));
    }

    void retestButtonsEmptyTheListThenRunTheTest_data() {
        QTest::addColumn<bool>("hiddenButton");
        QTest::newRow("重新测速") << false;
        QTest::newRow("hidden image button") << true;
    }

    void retestButtonsEmptyTheListThenRunTheTest() {
        QFETCH(bool, hiddenButton);
        TForm4 form;
        form.ICMPReply("n", 5);
        int runs = 0;
        int listedWhenRun = -1;
        form.runTest = [&] {
            ++runs;
            listedWhenRun = form.ListBox1->count();
        };
        if (hiddenButton) {
            form.suiImageButton2->click();
        } else {
            form.Button1->click();
        }
        QCOMPARE(runs, 1);
        QCOMPARE(listedWhenRun, 0);
    }

    void closingStopsTheTest() {
        TForm4 form;
        int stops = 0;
        form.stopTest = [&] { ++stops; };
        form.show();
        form.suiImageButton1->click();
        QVERIFY(!form.isVisible());
        QCOMPARE(stops, 1);
    }
};

QTEST_MAIN(Form4Test)
#include "form4_test.moc"
