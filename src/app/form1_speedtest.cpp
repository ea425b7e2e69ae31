// The main window's speed test: eight echoes to the chosen node, listed in
// the speed-test window.
#include "app/box_text.h"
#include "app/form1.h"
#include "net/speed_test.h"
#include "serverlist/server_choice.h"
#include "windows/form4.h"

namespace qirvo::app {

void TForm1::ConnectSpeedTestWindow() {
    if (form4_ == nullptr) return;
    form4_->runTest = [this] { suiImageButton5Click(); };
    form4_->stopTest = [this] { StopSpeedTest(); };
}

void TForm1::suiImageButton5Click() {
    if (speedTestRunning_) {
        // "重新测速" while the echoes run: the running test starts over with
        // the node as it is now, instead of a second test running inside
        // the first one's wait.
        speedTestRestart_ = true;
        return;
    }
    speedTestRunning_ = true;
    speedTestStop_ = false;
    do {
        speedTestRestart_ = false;
        RunSpeedTest();
    } while (speedTestRestart_ && !speedTestStop_);
    speedTestRunning_ = false;
    suiImageButton5->setEnabled(true);
}

void TForm1::StopSpeedTest() {
    if (speedTestRunning_) speedTestStop_ = true;
}

void TForm1::RunSpeedTest() {
    if (serverlist::isPromptNode(displayedName(IPAddrTxt))) {
        IPAddrTxt->setFocus();
        return;
    }
    if (form4_ == nullptr) return;

    form4_->ListBox1->clear();
    form4_->move(pos() + QPoint(200, 100));
    form4_->show();
    form4_->raise();

    Button1Click();
    const std::string host = net::echoHost(session_.CurrentNodeValue());

    suiImageButton5->setEnabled(false);
    platform::GuiBridge* gui = setup_.gui;
    if (gui != nullptr) gui->processPendingMessages();

    // The echo waits on its socket and the window events together, so both
    // windows paint and answer while it is out; a retest or a closed window
    // ends the wait.
    const net::EchoWait wait = [this, gui](int fd, int timeoutMs) {
        if (gui != nullptr) {
            gui->waitReadableOrEvents(fd, timeoutMs);
        } else {
            net::pollWait(fd, timeoutMs);
        }
        return !speedTestRestart_ && !speedTestStop_;
    };
    // An unresolvable host, a refused socket or a failed send ends the test
    // without a word; the lines already listed stay.
    net::runSpeedTest(
        *form4_->ICMP, host, wait,
        [this](int timeMs) { form4_->ICMPReply(displayedName(IPAddrTxt), timeMs); },
        [gui] {
            if (gui != nullptr) gui->processPendingMessages();
        });
}

}  // namespace qirvo::app
