#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "net/icmp_echo.h"

namespace Ui {
class TForm4;
}

namespace qirvo::windows {

// The speed-test window: lists the echo times to the chosen node. The test
// itself is the main window's; this window shows its lines and asks for it
// again.
class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    // Set by the main window: runs its test, and stops a running one when
    // this window is closed.
    void setTestHooks(std::function<void()> runTest, std::function<void()> stopTest);

    // The echo client of the test (ICMP): the kernel's ICMP sockets unless a
    // test puts its own in.
    net::EchoClient* echoClient() const { return ICMP.get(); }
    void setEchoClient(std::unique_ptr<net::EchoClient> client) { ICMP = std::move(client); }

    // Empties the list before a new test.
    void clearLines();
    // Appends the line of one echo: node name (GBK) as the main window shows
    // it now, and the measured time.
    void ICMPReply(const std::string& nodeName, int timeMs);

public slots:
    void Button1Click();
    void suiImageButton1Click();  // closes the window; lies outside the client area
    void suiImageButton2Click();  // same as "重新测速"; lies outside the client area

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const std::unique_ptr<Ui::TForm4> ui_;
    std::unique_ptr<net::EchoClient> ICMP;
    std::function<void()> runTest_;
    std::function<void()> stopTest_;
};

}  // namespace qirvo::windows
