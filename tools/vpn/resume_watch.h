#pragma once

#include <thread>

#include "platform/unique_fd.h"

namespace qirvo::vpn {

// Listens on the system bus for logind's PrepareForSleep(false), sent when
// the machine has woken up, on a thread of its own. Only the signal of the
// program that owns logind's name (org.freedesktop.login1) counts, as the
// bus tells it; the same signal from anyone else is not heard. Where there is no
// system bus (or no logind on it) nothing is watched and nothing is said.
// Ending the object ends the thread and lets go of the bus.
class ResumeWatch {
public:
    ResumeWatch();
    ~ResumeWatch();
    ResumeWatch(const ResumeWatch&) = delete;
    ResumeWatch& operator=(const ResumeWatch&) = delete;

    // Readable once the machine has woken up.
    int fd() const { return woke_.get(); }

    // True when it woke up since the last call; never blocks.
    bool takeWakeUp();

private:
    void run();

    platform::UniqueFd woke_;  // read end; the thread writes a byte per wake-up
    platform::UniqueFd wokeWrite_;
    platform::UniqueFd end_;  // readable when the thread is to end
    platform::UniqueFd endWrite_;
    std::thread thread_;
};

}  // namespace qirvo::vpn
