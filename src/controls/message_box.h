#pragma once

#include <QString>

#include "platform/gui_bridge.h"

class QWidget;

namespace qirvo::controls {

// The one message-box helper of the windows: every box of the client goes
// through here with the style its caller asks for.
platform::BoxAnswer showMessageBox(const QString& text, const platform::BoxStyle& style,
                                   QWidget* owner = nullptr);

// The application's plain message dialog: OK only, the application's title,
// no icon, owned by the active window.
void showPlainMessage(const QString& text);

// From the moment the desktop session ends (a termination signal), no box
// waits for a person any more: each text goes to standard error instead and
// the box answers as if closed (OK, or No).
void setSessionEnding();
bool sessionEnding();

// The core's view of the desktop, backed by Qt.
class QtGuiBridge : public platform::GuiBridge {
public:
    platform::BoxAnswer showMessageBox(const std::string& text,
                                       const platform::BoxStyle& style) override;
};

}  // namespace qirvo::controls
