#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <cstdint>
#include <set>
#include <vector>

#include "controls/panel_protocol.h"

namespace qirvo::controls {

class HelperChannel;
class WebPanel;

// The program that draws the live web panels ("qirvo-webpanel", beside the
// client), shared by every live panel of the process. It runs while at
// least one of them is shown: the first panel shown starts it (once the
// event loop has drawn the window), the last one hidden ends it. Started,
// it is told each panel's address in the order the panels were pointed at
// them, and it answers with the windows the panels embed.
//
// A helper that cannot start, ends on its own or leaves a ping unanswered
// for pingTimeout is ended and told about in one line on standard error;
// the panels stay empty frames until they are shown again. Without an X11
// display (the offscreen platform, a Wayland session) the helper is not
// started at all and the panels stay empty.
class WebPanelHelper : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QString program;  // empty: "qirvo-webpanel" in the client's folder
        QStringList arguments;
        std::chrono::milliseconds pingInterval{2000};
        std::chrono::milliseconds pingTimeout{5000};
        // The bound for the first answer, while the helper loads the engine.
        std::chrono::milliseconds startTimeout{30000};
        // Start the helper on any platform (tests with a helper of their own).
        bool withoutDisplay = false;
    };

    static WebPanelHelper& shared();
    // For tests: takes effect from the next start.
    void setSetup(Setup setup) { setup_ = std::move(setup); }

    bool isRunning() const { return channel_ != nullptr; }
    qint64 processId() const;
    // Helpers started and not yet collected: the running one and those
    // still ending.
    int helpersAlive() const;

    // Called by the panels.
    std::uint64_t attach(WebPanel* panel);
    void detach(WebPanel* panel);
    // A panel shown with no helper running asks for one; it is started
    // once a shown panel has been drawn, so that starting it (a process that
    // loads the web engine) never competes with the window's own mapping and
    // first drawing.
    void panelShown(WebPanel* panel);
    void panelDrawn(WebPanel* panel);
    void panelHidden(WebPanel* panel);
    // Sent while the helper runs, dropped otherwise.
    void send(const panel_protocol::Message& message);

signals:
    void started();
    // The helper ended, as asked or not.
    void ended();

private:
    explicit WebPanelHelper(QObject* parent);
    ~WebPanelHelper() override;
    void start();
    void stop();
    // Lets the helper go: asked to end by itself, or killed at once.
    enum class Ending { Asked, Killed };
    void end(Ending ending);
    void helperEnded(HelperChannel* channel, std::uint32_t code);
    void fail(const QString& why);
    void handle(const panel_protocol::Message& message);
    void tick();
    void releasePanels();

    Setup setup_;
    std::unique_ptr<HelperChannel> channel_;
    std::vector<std::unique_ptr<HelperChannel>> ending_;
    QTimer pingTimer_;
    QElapsedTimer pingSent_;
    std::uint64_t pingSerial_ = 0;
    bool pingOutstanding_ = false;
    bool answered_ = false;
    bool startWanted_ = false;  // shown since the last start; not yet drawn
    bool startQueued_ = false;
    std::vector<WebPanel*> panels_;
    std::set<WebPanel*> shown_;
    std::uint64_t nextNumber_ = 1;
};

}  // namespace qirvo::controls
