#pragma once

#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "net/icmp_echo.h"

namespace qirvo::windows {

// The speed-test window: lists the echo times to the chosen node. The test
// itself is the main window's; this window shows its lines and asks for it
// again.
class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);

    QListWidget* ListBox1;
    QPushButton* Button1;          // "重新测速"
    QPushButton* suiImageButton1;  // closes the window; lies outside the client area
    QPushButton* suiImageButton2;  // same as "重新测速"; lies outside the client area

    // The echo client of the test (the kernel's ICMP sockets unless a test
    // puts its own in).
    std::unique_ptr<net::EchoClient> ICMP;

    // Set by the main window: runs its test, and stops a running one when
    // this window is closed.
    std::function<void()> runTest;
    std::function<void()> stopTest;

    // Appends the line of one echo: node name (GBK) as the main window shows
    // it now, and the measured time.
    void ICMPReply(const std::string& nodeName, int timeMs);

public slots:
    void Button1Click();
    void suiImageButton1Click();
    void suiImageButton2Click();

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace qirvo::windows
