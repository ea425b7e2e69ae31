#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <cstdint>
#include <map>

#include "controls/panel_protocol.h"

class QWebEngineProfile;
class QWebEngineView;

namespace qirvo::webpanel {

// The helper's panels: one frameless web view per panel number, made on the
// first "navigate" for it, sharing one profile that keeps nothing on disk.
// Reads the client's lines from `in` and writes its own to `out`; when the
// client closes its end, the application quits.
class PanelViews : public QObject {
    Q_OBJECT
public:
    PanelViews(int in, int out);
    ~PanelViews() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readChannel();
    void handle(const controls::panel_protocol::Message& message);
    QWebEngineView* view(std::uint64_t panel);
    void send(const controls::panel_protocol::Message& message);

    int in_;
    int out_;
    QSocketNotifier notifier_;
    controls::panel_protocol::LineBuffer lines_;
    QWebEngineProfile* profile_;
    std::map<std::uint64_t, QWebEngineView*> views_;
};

}  // namespace qirvo::webpanel
