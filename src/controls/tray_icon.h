#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace qirvo::controls {

// The notification-area icon, with just what the windows use of it.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(QWidget* mainWindow, const QIcon& icon, QObject* parent = nullptr);

    // Shows the main window again (restored from minimised) and brings it
    // forward.
    void ShowApplication();
    // Hides every window of the application; only the tray icon stays.
    void HideApplication();

    void setIconPicture(const QIcon& icon);
    QIcon iconPicture() const { return icon_.icon(); }
    void setHint(const QString& hint);
    QString hint() const { return icon_.toolTip(); }
    void setPopupMenu(QMenu* menu);

    // Returns false when the desktop has no tray or cannot show messages.
    bool showBalloon(const QString& title, const QString& text, int timeoutMs);

    // Whether the desktop has a tray to hide to. Without one a hidden
    // window could not be found again.
    bool available() const;

    // For tests: a desktop with or without a tray, whose balloons go to the
    // given routine (which says whether it could show one).
    struct StandIn {
        bool available = true;
        std::function<bool(const QString& title, const QString& text)> balloon;
    };
    void setStandIn(StandIn standIn) { standIn_ = std::move(standIn); }

    void show() { icon_.show(); }

signals:
    void doubleClicked();

private:
    QSystemTrayIcon icon_;
    QWidget* mainWindow_;
    std::optional<StandIn> standIn_;
};

}  // namespace qirvo::controls
