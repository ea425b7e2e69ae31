#include "windows/form4.h"

#include <QCloseEvent>

#include "controls/gbk_text.h"
#include "net/speed_test.h"
#include "ui_form4.h"

namespace qirvo::windows {

TForm4::TForm4(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TForm4>()),
      ICMP(std::make_unique<net::IcmpEchoClient>()) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    // The main window's text size, so the eight lines fit the list.
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    connect(ui_->Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(ui_->suiImageButton1, &QPushButton::clicked, this, &TForm4::suiImageButton1Click);
    connect(ui_->suiImageButton2, &QPushButton::clicked, this, &TForm4::suiImageButton2Click);
}

TForm4::~TForm4() = default;

void TForm4::setTestHooks(std::function<void()> runTest, std::function<void()> stopTest) {
    runTest_ = std::move(runTest);
    stopTest_ = std::move(stopTest);
}

void TForm4::clearLines() { ui_->ListBox1->clear(); }

void TForm4::ICMPReply(const std::string& nodeName, int timeMs) {
    ui_->ListBox1->addItem(controls::fromGbk(net::speedTestLine(nodeName, timeMs)));
    ui_->ListBox1->scrollToBottom();
}

void TForm4::Button1Click() {
    clearLines();
    if (runTest_) runTest_();
}

void TForm4::suiImageButton1Click() { close(); }

void TForm4::suiImageButton2Click() { Button1Click(); }

void TForm4::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Nobody reads the lines of a closed window, and the main window's
    // button should not stay disabled for echoes nobody watches.
    if (event->isAccepted() && stopTest_) stopTest_();
}

}  // namespace qirvo::windows
