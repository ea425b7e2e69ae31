#pragma once

#include <QPixmap>

namespace qirvo::controls {

// One of the client's pictures (application icon, tray images), by its name
// under ":/qirvo/" ("qirvo.png"), read by the PNG reader built into Qt. A
// null pixmap when there is no such picture. Unlike QPixmap(path) or
// QIcon(path), it never loads Qt's image format plugins to guess the
// format: those are loaded at once, the JPEG library with them, and made the
// first window wait for them at start-up.
QPixmap picture(const char* name);

}  // namespace qirvo::controls
