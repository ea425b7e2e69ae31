#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <thread>

#include "controls/message_box.h"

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

        QString text;
        QString title;
        QThread* shownOn = nullptr;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            poll.stop();
            text = box->text();
            title = box->windowTitle();
            shownOn = QThread::currentThread();
            box->accept();
        });
        poll.start(10);
        QTRY_VERIFY(shownOn != nullptr);
        QCOMPARE(shownOn, QApplication::instance()->thread());
        QCOMPARE(text, QString::fromUtf8("错误"));
        QCOMPARE(title, QString("VELDUX"));
    }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
