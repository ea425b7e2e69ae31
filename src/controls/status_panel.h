#pragma once

#include <QLabel>

namespace qirvo::controls {

// The one-line status strip at the foot of a window: left-aligned text on a
// shaded band.
class StatusPanel : public QLabel {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget* parent = nullptr);
};

}  // namespace qirvo::controls
