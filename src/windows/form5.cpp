#include "windows/form5.h"

namespace qirvo::windows {

namespace {

constexpr int kWidth = 272;
constexpr int kHeight = 255;

}  // namespace

TForm5::TForm5(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("Form5");
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QString::fromUtf8("帐户信息"));
    resize(kWidth, kHeight);

    Label1 = new QLabel(QString::fromUtf8("这里显示用户信息"), this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(24, 40, 185, 89);
    Label1->setWordWrap(false);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setAttribute(Qt::WA_TranslucentBackground);

    suiImageButton1 = new QPushButton(QString::fromUtf8("×"), this);
    suiImageButton1->setObjectName("suiImageButton1");
    suiImageButton1->resize(19, 19);
    connect(suiImageButton1, &QPushButton::clicked, this, &TForm5::suiImageButton1Click);
}

void TForm5::suiImageButton1Click() { close(); }

void TForm5::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    suiImageButton1->move(width() - suiImageButton1->width() - 6, 6);
}

}  // namespace qirvo::windows
