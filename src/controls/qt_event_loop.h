#pragma once

#include <QObject>
#include <memory>

#include "platform/event_loop.h"
#include "platform/gui_hand_over.h"

class QSocketNotifier;

namespace qirvo::controls {

// The core's event loop, backed by Qt's loop on the GUI thread: timers are
// single-shot QTimers, watches QSocketNotifiers, and the hand-over from
// other threads a platform::GuiHandOver whose descriptor is watched here.
// Create it on the GUI thread; it must outlive every handle it gave out.
class QtEventLoop : public platform::EventLoop {
public:
    QtEventLoop();
    ~QtEventLoop() override;

    std::unique_ptr<platform::LoopWatch> after(std::chrono::milliseconds delay,
                                               std::function<void()> routine) override;
    std::unique_ptr<platform::LoopWatch> whenReadable(int fd,
                                                      std::function<void()> routine) override;
    void post(std::function<void()> routine) override;

private:
    platform::GuiHandOver handOver_;
    std::unique_ptr<QSocketNotifier> wake_;
};

}  // namespace qirvo::controls
