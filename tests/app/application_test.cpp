/*
 * Checks that an exception thrown from an event handler ends in a message box and leaves the event
 * loop running. Thrower throws when it gets a posted User event. The data-driven test covers two
 * cases: a std::exception, whose text should become the box text, and a thrown int, which should
 * give an empty text. main builds the QirvoApplication before qExec, so every posted event passes
 * through it.
 */
#include <QTimer>
#include <QtTest>
#include <stdexcept>

#include "app/qirvo_application.h"
#include "support/box_answerer.h"

namespace {

// Throws from its event handler, as a faulty window handler would.
class Thrower : public QObject {
public:
    bool standard = true;

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        // The exception's what() text is the box text the test expects; the int thrown below
        // carries no text, so its row expects an empty QString.
        if (standard) throw std::runtime_error("磁盘已满");
        throw 42;
    }
};

}  // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void handlerExceptionIsShownAndTheLoopGoesOn_data() {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("message");
        QTest::newRow("standard exception") << true << QString::fromUtf8("磁盘已满");
        QTest::newRow("anything else") << false << QString();
    }

    void handlerExceptionIsShownAndTheLoopGoesOn() {
        QFETCH(bool, standard);
        QFETCH(QString, message);
        Thrower thrower;
        thrower.standard = standard;
        qirvo::test::BoxAnswerer box;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTRY_VERIFY(box.answered);
        QCOMPARE(box.text, message);
        QCOMPARE(box.title, QString::fromUtf8("Qirvo普通加速器 9.0"));

        // The event loop still delivers events afterwards.
        bool delivered = false;
        // A zero-delay single shot fires only if the loop still dispatches events after the throw.
        QTimer::singleShot(0, [&delivered] { delivered = true; });
        QTRY_VERIFY(delivered);
    }
};

int main(int argc, char** argv) {
    qirvo::app::QirvoApplication application(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "application_test.moc"
