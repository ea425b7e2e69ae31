// The main window's speed test: "测速" forwards to the session, and the
// speed-test window lists what it reports.
#include "app/box_text.h"
#include "app/form1.h"
#include "ui_form1.h"
#include "windows/form4.h"

namespace qirvo::app {

void TForm1::ConnectSpeedTestWindow() {
    if (form4_ == nullptr) return;
    // The speed-test window's own start and stop buttons run the same paths as the main window, so
    // a restart there re-reads the boxes.
    form4_->setTestHooks([this] { suiImageButton5Click(); }, [this] { StopSpeedTest(); });
}

void TForm1::suiImageButton5Click() {
    // Without a speed-test window no echo client is passed.
    session_.testSpeed(displayedName(ui_->AreaTxt), displayedName(ui_->IPAddrTxt),
                       form4_ != nullptr ? form4_->echoClient() : nullptr);
}

void TForm1::StopSpeedTest() { session_.stopSpeedTest(); }

void TForm1::apply(const session::SpeedTestStarted&) {
    form4_->clearLines();
    // Placed 200 right and 100 down from the main window, as the account window is.
    form4_->move(pos() + QPoint(200, 100));
    form4_->show();
    form4_->raise();
    // Disabled until SpeedTestEnded, so this button cannot start a second test while one runs.
    ui_->suiImageButton5->setEnabled(false);
}

void TForm1::apply(const session::SpeedTestReply& reply) {
    if (form4_ != nullptr) form4_->ICMPReply(displayedName(ui_->IPAddrTxt), reply.timeMs);
}

void TForm1::apply(const session::SpeedTestEnded& ended) {
    ui_->suiImageButton5->setEnabled(true);
    // A repeated run takes the line and node chosen in the boxes at that moment.
    if (ended.again) suiImageButton5Click();
}

}  // namespace qirvo::app
