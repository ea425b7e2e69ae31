#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qirvo::platform {

// A timer or a descriptor watch of an event loop. Destroying the handle
// cancels it: its routine never runs after that, so a routine may capture
// whatever owns the handle.
class LoopWatch {
public:
    virtual ~LoopWatch() = default;
};

// What the core needs from the GUI thread's event loop, so it can wait for
// time and descriptors without blocking or nesting the loop. The windows
// install one backed by Qt's loop; core tests install one over poll().
//
// after() and whenReadable() are called on the loop's thread and their
// routines run there. post() may be called from any thread: it is the one
// way work reaches the loop's thread, in the order it was posted.
class EventLoop {
public:
    virtual ~EventLoop() = default;

    // Runs routine once, after delay.
    virtual std::unique_ptr<LoopWatch> after(std::chrono::milliseconds delay,
                                             std::function<void()> routine) = 0;

    // Runs routine each time fd is readable (or at its end, or an error),
    // until the handle is destroyed. The routine must read, or drop the
    // handle, or it runs again at once.
    virtual std::unique_ptr<LoopWatch> whenReadable(int fd, std::function<void()> routine) = 0;

    // Runs routine on the loop's thread, after every routine posted before
    // it. Any thread.
    virtual void post(std::function<void()> routine) = 0;
};

}  // namespace qirvo::platform
