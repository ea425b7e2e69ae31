#pragma once

#include <memory>
#include <string>

#include "platform/named_event.h"
#include "platform/unique_fd.h"

namespace qirvo::vpn {

// What asks "vpn.exe" from outside to stop, watched in the poll of whoever
// waits, with no thread of its own: the client's stop event set, or a
// termination signal (SIGTERM, SIGINT, SIGHUP; a second one ends us at
// once). The client going away altogether is seen on our standard input.
class StopRequest {
public:
    // Opens the client's event called eventName (made when missing) and
    // catches the termination signals. Nothing, with why, when either
    // cannot be had.
    static std::unique_ptr<StopRequest> open(const std::string& eventName, std::string& why);

    // Readable when a stop may have been asked for; asked() then tells.
    int fd() const { return ready_.get(); }

    // True once a stop has been asked for. Never blocks.
    bool asked();

private:
    StopRequest() = default;

    std::unique_ptr<platform::NamedEvent> event_;
    platform::UniqueFd eventWatch_;
    platform::UniqueFd signals_;
    platform::UniqueFd ready_;  // an epoll set of the two above
    bool asked_ = false;
};

}  // namespace qirvo::vpn
