#pragma once

#include <QFrame>
#include <QString>

namespace qirvo::controls {

// A place on a window where an operator page is shown. It remembers the
// address it was pointed at.
class WebPanel : public QFrame {
    Q_OBJECT
public:
    explicit WebPanel(QWidget* parent = nullptr);

    void navigate(const QString& address);
    QString address() const { return address_; }

private:
    QString address_;
};

}  // namespace qirvo::controls
