#include <QApplication>
#include <QThread>
#include <QtTest>
#include <thread>

#include "controls/message_box.h"
#include "support/box_answerer.h"

using qirvo::platform::BoxAnswer;
using qirvo::platform::BoxStyle;

class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    // A box asked for by a worker thread is shown by the GUI thread, and the
    // worker is not held up by it.
    void workerBoxIsShownOnTheGuiThread() {
        qirvo::controls::QtGuiBridge bridge;
        BoxStyle style;
        style.title = "VELDUX";
        BoxAnswer answer = BoxAnswer::Yes;
        std::thread worker([&] {
            answer = bridge.showMessageBox("\xB4\xED\xCE\xF3", style);  // 错误
        });
        worker.join();  // returns although nobody answered the box yet
        QCOMPARE(answer, BoxAnswer::Ok);

        // Shown by the event loop of the GUI thread, on a box that thread made.
        qirvo::test::BoxAnswerer box;
        QTRY_VERIFY(box.answered);
        QCOMPARE(box.shownOn, QApplication::instance()->thread());
        QCOMPARE(box.text, QString::fromUtf8("错误"));
        QCOMPARE(box.title, QString("VELDUX"));
    }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
