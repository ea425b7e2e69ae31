// The main window's start-up check for the virtual adapter and the offer to
// install its driver. While the installer runs, the rest of the creation
// and the window's showing wait; the event loop goes on.
#include "app/form1.h"
#include "controls/gbk_text.h"

namespace qirvo::app {

void TForm1::CheckVirtualAdapter() {
    // Only a list read as empty asks; one that cannot be read (-1) counts
    // as adapters present; without a count no check is made.
    const int32_t count = setup_.countTapAdapters ? setup_.countTapAdapters() : 1;
    switch (session_.checkAdapters(count, [this] { FinishCreate(); })) {
        case session::ClientSession::AdapterStep::Present:
            return FinishCreate();
        case session::ClientSession::AdapterStep::Declined:
            // The rest of the creation still runs; the client ends when the
            // event loop takes the request.
            if (setup_.requestTermination) setup_.requestTermination();
            return FinishCreate();
        case session::ClientSession::AdapterStep::Installing:
            creationPending_ = true;
            return;
    }
}

void TForm1::setVisible(bool visible) {
    // Shown while the installer still runs: the window comes once the
    // creation is complete, as it always did.
    if (visible && creationPending_) {
        showWanted_ = true;
        return;
    }
    QWidget::setVisible(visible);
}

void TForm1::apply(const session::PlainMessage& message) {
    if (setup_.showPlainMessage) setup_.showPlainMessage(controls::fromGbk(message.text));
}

}  // namespace qirvo::app
