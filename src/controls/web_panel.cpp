#include "controls/web_panel.h"

namespace qirvo::controls {

WebPanel::WebPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setStyleSheet("qirvo--controls--WebPanel { background: #ffffff; }");
}

void WebPanel::navigate(const QString& address) { address_ = address; }

}  // namespace qirvo::controls
