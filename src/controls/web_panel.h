#pragma once

#include <QFrame>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>

namespace qirvo::controls {

// A place on a window where an operator page is shown. The page of a live
// panel is drawn by the web panel helper (see web_panel_helper.h) in a
// window of its own, embedded in this frame while the panel's window is
// shown; an inert panel (for tests that have no use for pages) stays an
// empty frame. Both remember the address they were pointed at. Neither is a
// tab stop: Tab moves past the panel and the page in it.
//
// Loading runs in the background: navigate() returns at once, and a server
// that never answers delays nothing but the panel's own page. Pages that
// cannot be loaded are left to the engine's own error page. Nothing of the
// page moves or resizes the frame.
class WebPanel : public QFrame {
    Q_OBJECT
public:
    // An inert panel, as a form makes it; setLive() may make it live.
    explicit WebPanel(QWidget* parent = nullptr);
    ~WebPanel() override;

    // Whether the helper draws the panel's pages. Only before the panel's
    // first navigate(), runScript() or showing: later calls change nothing.
    void setLive(bool live);

    void navigate(const QString& address);
    QString address() const { return address_; }
    // Where the last navigate() of this panel stands among those of all
    // panels of the process, counting from 1; 0 before the first.
    int navigationSerial() const { return navigationSerial_; }

    bool isLive() const { return live_; }
    // The helper's window for this panel, while it is embedded; 0 otherwise.
    quintptr embeddedWindow() const { return embeddedWindow_; }

    // Runs a script in the shown page's top-level document; done, when
    // given, gets the script's value as text. Nothing happens on an inert
    // panel or while no helper runs, and done is then never called.
    void runScript(const QString& script, const std::function<void(const QVariant&)>& done = {});

signals:
    // A page finished loading in the panel (ok false: it failed and the
    // engine shows its error page).
    void documentComplete(bool ok);
    // The page asked for a new window (a link with a target of its own):
    // the panel opens none; the address is the window's to open.
    void newWindowRequested(const QString& address);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class WebPanelHelper;
    std::uint64_t number();
    void embed(quintptr window);
    void release();
    void scriptDone(std::uint64_t id, const QString& value);

    bool live_ = false;
    bool used_ = false;  // number() was asked for: live_ holds from then on
    QString address_;
    int navigationSerial_ = 0;
    std::uint64_t number_ = 0;
    quintptr embeddedWindow_ = 0;
    QWidget* container_ = nullptr;
    std::uint64_t nextScript_ = 1;
    std::map<std::uint64_t, std::function<void(const QVariant&)>> scripts_;
};

}  // namespace qirvo::controls
