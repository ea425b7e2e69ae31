#include "windows/form4.h"

#include <QCloseEvent>

#include "controls/gbk_text.h"
#include "net/speed_test.h"

namespace qirvo::windows {

namespace {

constexpr int kClientWidth = 315;
constexpr int kClientHeight = 156;

}  // namespace

TForm4::TForm4(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ICMP(std::make_unique<net::IcmpEchoClient>()) {
    setObjectName("Form4");
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QString::fromUtf8("速度测试"));
    setFixedSize(kClientWidth, kClientHeight);
    // The main window's text size, so the eight lines fit the list.
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setGeometry(2, 2, 311, 124);
    ListBox1->setSortingEnabled(false);
    // Rows as tight as the text, so all eight lines show without scrolling.
    ListBox1->setStyleSheet("QListWidget::item { height: 14px; padding: 0; }");

    Button1 = new QPushButton(QString::fromUtf8("重新测速"), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(234, 129, 77, 24);
    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);

    // Outside the client area, present for their handlers only.
    suiImageButton1 = new QPushButton(this);
    suiImageButton1->setObjectName("suiImageButton1");
    suiImageButton1->setGeometry(kClientWidth + 20, 0, 19, 19);
    suiImageButton1->setVisible(false);
    connect(suiImageButton1, &QPushButton::clicked, this, &TForm4::suiImageButton1Click);
    suiImageButton2 = new QPushButton(this);
    suiImageButton2->setObjectName("suiImageButton2");
    suiImageButton2->setGeometry(kClientWidth + 20, 24, 19, 19);
    suiImageButton2->setVisible(false);
    connect(suiImageButton2, &QPushButton::clicked, this, &TForm4::suiImageButton2Click);
}

void TForm4::ICMPReply(const std::string& nodeName, int timeMs) {
    ListBox1->addItem(controls::fromGbk(net::speedTestLine(nodeName, timeMs)));
    ListBox1->scrollToBottom();
}

void TForm4::Button1Click() {
    ListBox1->clear();
    if (runTest) runTest();
}

void TForm4::suiImageButton1Click() { close(); }

void TForm4::suiImageButton2Click() { Button1Click(); }

void TForm4::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Nobody reads the lines of a closed window, and the main window's
    // button should not stay disabled for echoes nobody watches.
    if (event->isAccepted() && stopTest) stopTest();
}

}  // namespace qirvo::windows
