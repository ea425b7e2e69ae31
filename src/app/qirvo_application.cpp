/*
 * Sets up the application object: its name, its icon, and quitting left to the main window. Event
 * dispatch turns an exception that escapes a handler into a message box, so the event loop keeps
 * running.
 */
#include "app/qirvo_application.h"

#include <QIcon>
#include <exception>
#include <stdexcept>

#include "app/app_title.h"
#include "controls/gbk_text.h"
#include "controls/message_box.h"
#include "controls/resources.h"

namespace qirvo::app {

QirvoApplication::QirvoApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromUtf8(kAppTitle));
    setWindowIcon(controls::picture("qirvo.png"));
    // The main window alone decides when the client ends: windows hidden to
    // the tray must not end it.
    setQuitOnLastWindowClosed(false);
}

bool QirvoApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // showCurrentException rethrows the exception caught here, so it must be called from
        // inside this catch block.
        showCurrentException();
        return false;
    }
}

void QirvoApplication::showCurrentException() {
    QString message;
    try {
        // Rethrowing the active exception is the only way to learn its type; with no exception
        // active, this calls std::terminate.
        throw;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message.clear();
    }
    platform::BoxStyle style;
    // A title that GBK cannot store becomes empty rather than failing.
    style.title = controls::toGbk(applicationName()).value_or(std::string());
    controls::showMessageBox(message, style);
}

}  // namespace qirvo::app
