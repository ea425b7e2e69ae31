#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace qirvo::windows {

// The account window: shows the account text of the operator's web service.
// Closing it only hides it.
class TForm5 : public QWidget {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    QLabel* Label1;  // the account text
    QPushButton* suiImageButton1;

public slots:
    void suiImageButton1Click();

protected:
    // The close button stays in the top right corner of a resized window.
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace qirvo::windows
