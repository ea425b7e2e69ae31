/*
 * Qt tests of the speed-test window TForm4. They cover the fixed-size window and its visible and
 * hidden controls, the text each ICMP reply adds to the list, the retest buttons that empty the
 * list before running the test, and closing through a hidden image button. Controls are found by
 * object name, and setTestHooks puts counters in place of the run and stop actions.
 */
#include "windows/form4.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "controls/gbk_text.h"

using qirvo::windows::TForm4;

namespace {

// Finds a child by type and object name. A missing control ends the run with qFatal instead of a
// null dereference later.
template <class Control>
Control* control(const TForm4& form, const char* name) {
    auto* found = form.findChild<Control*>(name);
    if (found == nullptr) qFatal("the speed-test window has no control %s", name);
    return found;
}

QListWidget* list(const TForm4& form) { return control<QListWidget>(form, "ListBox1"); }
QPushButton* button(const TForm4& form, const char* name) {
    return control<QPushButton>(form, name);
}

}  // namespace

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
        QCOMPARE(form.objectName(), QString("Form4"));
        QVERIFY(form.echoClient() != nullptr);

        QCOMPARE(button(form, "Button1")->text(), QString::fromUtf8("重新测速"));
        QVERIFY(button(form, "Button1")->isVisible());
        QVERIFY(list(form)->isVisible());
        QVERIFY(!list(form)->isSortingEnabled());
        for (QWidget* shown : {static_cast<QWidget*>(button(form, "Button1")),
                               static_cast<QWidget*>(list(form))}) {
            QVERIFY(form.rect().contains(shown->geometry()));
        }
        QVERIFY(!button(form, "suiImageButton1")->isVisible());
        QVERIFY(!button(form, "suiImageButton2")->isVisible());
    }

    // Replies are listed in arrival order, not sorted. 999 shows as ":=   999 ms", 0 as "<   1
    // ms", and 1000 as the time-out text.
    void linesInArrivalOrder() {
        TForm4 form;
        // The name is passed as GBK bytes, and the list shows it decoded.
        const std::string name = *qirvo::controls::toGbk(QString::fromUtf8("上海1"));
        form.ICMPReply(name, 999);
        form.ICMPReply(name, 0);
        form.ICMPReply(name, 1000);
        QCOMPARE(list(form)->count(), 3);
        QCOMPARE(list(form)->item(0)->text(), QString::fromUtf8("上海1    :=   999 ms"));
        QCOMPARE(list(form)->item(1)->text(), QString::fromUtf8("上海1    <   1 ms"));
        QCOMPARE(list(form)->item(2)->text(),
                 QString::fromUtf8("上海1    :=   Request timed out."));
    }

    void retestButtonsEmptyTheListThenRunTheTest_data() {
        QTest::addColumn<bool>("hiddenButton");
        QTest::newRow("重新测速") << false;
        QTest::newRow("hidden image button") << true;
    }

    // The run hook takes the list count at the moment it runs, which proves the list was emptied
    // first. The hidden suiImageButton2 acts the same as Button1 when clicked.
    void retestButtonsEmptyTheListThenRunTheTest() {
        QFETCH(bool, hiddenButton);
        TForm4 form;
        form.ICMPReply("n", 5);
        int runs = 0;
        int listedWhenRun = -1;
        form.setTestHooks(
            [&] {
                ++runs;
                listedWhenRun = list(form)->count();
            },
            {});
        button(form, hiddenButton ? "suiImageButton2" : "Button1")->click();
        QCOMPARE(runs, 1);
        QCOMPARE(listedWhenRun, 0);
    }

    // Clicking the hidden suiImageButton1 hides the form and calls the stop hook exactly once.
    void closingStopsTheTest() {
        TForm4 form;
        int stops = 0;
        form.setTestHooks({}, [&] { ++stops; });
        form.show();
        button(form, "suiImageButton1")->click();
        QVERIFY(!form.isVisible());
        QCOMPARE(stops, 1);
    }
};

QTEST_MAIN(Form4Test)
#include "form4_test.moc"
