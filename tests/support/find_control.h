#pragma once

#include <QLatin1String>
#include <QObject>
#include <QtGlobal>

namespace qirvo::test {

// The control of the given type and object name anywhere under window, as a
// user would find it on the form. A control that is missing (or of another
// type) ends the test program with its name: every later step would only
// fail less clearly.
template <typename Control>
Control* control(const QObject& window, const char* name) {
    Control* found = window.findChild<Control*>(QLatin1String(name));
    if (found == nullptr) {
        qFatal("%s has no control named %s of the expected type", qPrintable(window.objectName()),
               name);
    }
    return found;
}

}  // namespace qirvo::test
