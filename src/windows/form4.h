#pragma once

#include <QWidget>

namespace qirvo::windows {

// The speed-test window: lists the echo times to the chosen node.
class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
};

}  // namespace qirvo::windows
