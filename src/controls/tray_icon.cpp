#include "controls/tray_icon.h"

#include <QApplication>
#include <QMenu>
#include <QWidget>

namespace qirvo::controls {

TrayIcon::TrayIcon(QWidget* mainWindow, const QIcon& icon, QObject* parent)
    : QObject(parent), icon_(icon), mainWindow_(mainWindow) {
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Single clicks and other activation reasons are ignored.
                if (reason == QSystemTrayIcon::DoubleClick) emit doubleClicked();
            });
}

void TrayIcon::ShowApplication() {
    // showNormal both shows a hidden window and restores a minimised one.
    mainWindow_->showNormal();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void TrayIcon::HideApplication() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // On X11 the tray icon and its balloon are top-level widgets of
        // their own: hiding them would take away the way back.
        const bool trayPart = window->windowType() == Qt::ToolTip ||
                              qstrcmp(window->metaObject()->className(), "QSystemTrayIconSys") == 0;
        // Open menus, such as the tray's popup, are left alone.
        if (window->isVisible() && window->isWindow() && !qobject_cast<QMenu*>(window) &&
            !trayPart) {
            window->hide();
        }
    }
}

void TrayIcon::setIconPicture(const QIcon& icon) { icon_.setIcon(icon); }

void TrayIcon::setHint(const QString& hint) { icon_.setToolTip(hint); }

void TrayIcon::setPopupMenu(QMenu* menu) { icon_.setContextMenu(menu); }

bool TrayIcon::available() const {
    return standIn_ ? standIn_->available : QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::showBalloon(const QString& title, const QString& text, int timeoutMs) {
    if (standIn_) return standIn_->available && standIn_->balloon && standIn_->balloon(title, text);
    // The icon must have been shown with show() for a balloon to be attempted.
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages() ||
        !icon_.isVisible()) {
        return false;
    }
    icon_.showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
    return true;
}

}  // namespace qirvo::controls
