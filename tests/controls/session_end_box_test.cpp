// Once the desktop session ends, no box waits for a person.
#include <QApplication>
#include <QtTest>

#include "controls/message_box.h"

class SessionEndBoxTest : public QObject {
    Q_OBJECT

private slots:
    void boxesGoToStandardErrorAndAnswerAsClosed() {
        qirvo::controls::setSessionEnding();
        QVERIFY(qirvo::controls::sessionEnding());
        // Any box that did come up would be closed here and fail the test.
        bool boxCameUp = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                boxCameUp = true;
                box->close();
            }
        });
        watch.start(10);
        qirvo::controls::showPlainMessage("Unable to write to qirvo.ini");
        qirvo::platform::BoxStyle question;
        question.buttons = qirvo::platform::BoxButtons::YesNo;
        QCOMPARE(qirvo::controls::showMessageBox("?", question), qirvo::platform::BoxAnswer::No);
        QVERIFY(!boxCameUp);
    }
};

QTEST_MAIN(SessionEndBoxTest)
#include "session_end_box_test.moc"
