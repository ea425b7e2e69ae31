#pragma once

#include <QFrame>
#include <QString>
#include <QVariant>
#include <functional>

class QWebEngineView;

namespace qirvo::controls {

// A place on a window where an operator page is shown. A live panel shows
// the page with the web engine; an inert one (for tests that have no use
// for pages) stays an empty frame. Both remember the address they were
// pointed at. Neither is a tab stop: Tab moves past the panel and the page
// in it, a click still gives the page the keyboard.
//
// Loading runs in the background: navigate() returns at once, and a server
// that never answers delays nothing but the panel's own page. Pages that
// cannot be loaded are left to the engine's own error page.
class WebPanel : public QFrame {
    Q_OBJECT
public:
    explicit WebPanel(bool live, QWidget* parent = nullptr);

    void navigate(const QString& address);
    QString address() const { return address_; }
    // Where the last navigate() of this panel stands among those of all
    // panels of the process, counting from 1; 0 before the first.
    int navigationSerial() const { return navigationSerial_; }

    bool isLive() const { return view_ != nullptr; }
    QWebEngineView* view() const { return view_; }

    // Runs a script in the shown page's top-level document; done, when
    // given, gets the script's value. Nothing happens on an inert panel.
    void runScript(const QString& script, const std::function<void(const QVariant&)>& done = {});

signals:
    // A page finished loading in the panel (ok false: it failed and the
    // engine shows its error page).
    void documentComplete(bool ok);
    // The page asked for a new window (a link with a target of its own):
    // the panel opens none; the address is the window's to open.
    void newWindowRequested(const QString& address);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString address_;
    int navigationSerial_ = 0;
    QWebEngineView* view_ = nullptr;
};

}  // namespace qirvo::controls
