#pragma once

#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class TForm5;
}

namespace qirvo::windows {

// The account window: shows the account text of the operator's web service.
// Closing it only hides it.
class TForm5 : public QWidget {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);
    ~TForm5() override;

    // The account text (Label1).
    void setAccountText(const QString& text);

public slots:
    void suiImageButton1Click();

protected:
    // The close button stays in the top right corner of a resized window.
    void resizeEvent(QResizeEvent* event) override;

private:
    const std::unique_ptr<Ui::TForm5> ui_;
};

}  // namespace qirvo::windows
