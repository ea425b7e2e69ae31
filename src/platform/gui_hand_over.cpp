/*
 * Moves routines from any thread to the GUI thread. post appends to a mutex-guarded queue and adds
 * one to an eventfd counter, and runPosted clears that counter and drains the queue in order.
 */
#include "platform/gui_hand_over.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace qirvo::platform {

GuiHandOver::GuiHandOver() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void GuiHandOver::post(std::function<void()> routine) {
    {
        std::lock_guard lock(lock_);
        posted_.push_back(std::move(routine));
    }
    const uint64_t one = 1;
    if (wake_.valid()) {
        [[maybe_unused]] const ssize_t written = write(wake_.get(), &one, sizeof one);
    }
}

void GuiHandOver::runPosted() {
    uint64_t count = 0;
    if (wake_.valid()) {
        [[maybe_unused]] const ssize_t got = read(wake_.get(), &count, sizeof count);
    }
    for (;;) {
        std::function<void()> routine;
        {
            std::lock_guard lock(lock_);
            if (posted_.empty()) return;
            routine = std::move(posted_.front());
            posted_.pop_front();
        }
        // Runs outside the lock, so a routine may call post without deadlocking.
        routine();
    }
}

}  // namespace qirvo::platform
