/*
 * Shows the account text in its own window, which does not quit the application when closed. The
 * close button is moved back to the top right corner after every resize.
 */
#include "windows/form5.h"

#include "ui_form5.h"

namespace qirvo::windows {

TForm5::TForm5(QWidget* parent) : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::TForm5>()) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    ui_->Label1->setAttribute(Qt::WA_TranslucentBackground);
    connect(ui_->suiImageButton1, &QPushButton::clicked, this, &TForm5::suiImageButton1Click);
}

TForm5::~TForm5() = default;

void TForm5::setAccountText(const QString& text) { ui_->Label1->setText(text); }

void TForm5::suiImageButton1Click() { close(); }

void TForm5::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps 6 pixels from the top and right edges; for example, a 400-pixel-wide window with a
    // 20-pixel button puts it at x = 374.
    ui_->suiImageButton1->move(width() - ui_->suiImageButton1->width() - 6, 6);
}

}  // namespace qirvo::windows
