#pragma once

#include <QObject>
#include <functional>

#include "platform/gui_hand_over.h"

namespace qirvo::windows {

// The platform's hand-over from other threads to the GUI thread, watched by
// this window's event loop: changes posted from any thread run on the GUI
// thread, one after another, in the order they were posted. Changes still
// waiting when the object goes are dropped, so the owner must stop its
// posting threads before it goes.
class PostedChanges : public QObject {
    Q_OBJECT
public:
    explicit PostedChanges(QObject* parent = nullptr);

    // Safe from any thread.
    void post(std::function<void()> change) { handOver_.post(std::move(change)); }

private:
    platform::GuiHandOver handOver_;
};

}  // namespace qirvo::windows
