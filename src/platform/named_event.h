#pragma once

#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace qirvo::platform {

// An event that processes of this user find by its name: manual reset (once
// set it stays set until reset), not set when it comes into being. It lives
// as long as some process holds it open; when the last holder lets go (or
// ends in any way, crash and SIGKILL included) it is gone, and the next
// createOrOpen of the name makes a fresh, unset event.
//
// It is a small file in a private folder: holders keep a shared kernel lock
// on it, its length is the state (empty: not set), and waiters sleep on a
// file-change watch rather than polling.
class NamedEvent {
public:
    // Opens the event called name, making it when nobody holds it. folder
    // empty means the user's private runtime folder; every process that
    // wants to meet at the same event must use the same folder. Nothing
    // when the name is unusable (empty, with a slash, "." or "..") or the
    // folder cannot be used.
    static std::unique_ptr<NamedEvent> createOrOpen(const std::string& name,
                                                    const std::string& folder = {});

    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    bool set();
    bool reset();
    bool isSet() const;

    // A descriptor to poll beside others, for a waiter that cannot block
    // in wait(): readable once the event may have been set since it was
    // made; isSet() then tells, and the descriptor is read empty before the
    // next poll. Invalid when the kernel gives no watch.
    UniqueFd watch() const;

    // Returns true once the event is set, false when timeoutMs passed first
    // (a negative timeout waits without limit).
    bool wait(int timeoutMs);

private:
    NamedEvent(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

    UniqueFd fd_;
    std::string path_;
};

}  // namespace qirvo::platform
