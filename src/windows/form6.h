#pragma once

#include <QWidget>

namespace qirvo::windows {

// The connected window: tunnel address, connection clock and account text while the tunnel is up.
class TForm6 : public QWidget {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);
};

}  // namespace qirvo::windows
