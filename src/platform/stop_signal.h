#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/unique_fd.h"

namespace qirvo::platform {

// A request to stop that a waiting thread sees both as a flag and as a
// descriptor it can poll beside its own: once raised, fd() stays readable.
// Raising is safe from any thread and more than once; it never blocks.
class StopSignal {
public:
    StopSignal() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void raise() {
        raised_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_.get(), &one, sizeof one);
    }
    bool raised() const { return raised_; }
    // Readable from the first raise() on (-1 when no eventfd could be had:
    // then only the flag tells, and a waiter must not wait without limit).
    int fd() const { return wake_.get(); }

private:
    std::atomic<bool> raised_{false};
    UniqueFd wake_;
};

}  // namespace qirvo::platform
