#pragma once

#include <QWidget>

namespace qirvo::windows {

// The account window: shows the account text of the operator's web service.
class TForm5 : public QWidget {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);
};

}  // namespace qirvo::windows
