#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "platform/unique_fd.h"

namespace qirvo::platform {

// The hand-over from any thread to the GUI thread: routines wait in order
// under a plain mutex, and an eventfd, readable while any wait, wakes the
// GUI thread's loop, which watches it. Nothing of the GUI toolkit is
// touched by the posting thread.
class GuiHandOver {
public:
    GuiHandOver();
    GuiHandOver(const GuiHandOver&) = delete;
    GuiHandOver& operator=(const GuiHandOver&) = delete;

    // Any thread: queues routine and wakes the watcher.
    void post(std::function<void()> routine);

    // The descriptor to watch for reading; -1 when none could be made (then
    // post() still queues, and runPosted() still runs what waits).
    int wakeFd() const { return wake_.get(); }

    // GUI thread: clears the wake-up and runs every routine waiting, in
    // order, those posted meanwhile included.
    void runPosted();

private:
    std::mutex lock_;
    std::deque<std::function<void()>> posted_;
    UniqueFd wake_;
};

}  // namespace qirvo::platform
