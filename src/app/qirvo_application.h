#pragma once

#include <QApplication>

namespace qirvo::app {

// The application object. An exception that escapes a window handler is
// shown in a message box and the event loop goes on, as the client's users
// are used to; it never ends the process.
class QirvoApplication : public QApplication {
    Q_OBJECT
public:
    QirvoApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the message of the exception being handled (an empty message for
    // one that is not a standard exception).
    static void showCurrentException();
};

}  // namespace qirvo::app
