/*
 * Gives the status strip its look: left-aligned, vertically centred text on a light-to-darker blue
 * band.
 */
#include "controls/status_panel.h"

namespace qirvo::controls {

StatusPanel::StatusPanel(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAutoFillBackground(true);
    // The selector is the class name with "::" written as "--", as Qt style sheets need for
    // namespaced classes, so the rule reaches only this class and its subclasses.
    setStyleSheet(
        "qirvo--controls--StatusPanel { color: #10305a;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e8f1fb, stop:1 #b9d0ea); }");
}

}  // namespace qirvo::controls
