/*
 * Gathers the two ways a stop is asked for, the named event's watch descriptor and the
 * termination-signal descriptor, into one epoll set that the caller polls. open builds them in
 * order and gives up on the first that fails. asked then empties both and checks the event,
 * keeping the answer once it is true.
 */
#include "stop_request.h"

#include <sys/epoll.h>
#include <unistd.h>

#include "platform/termination_signals.h"

namespace qirvo::vpn {

namespace {

// Reads until read returns nothing more; true when any bytes came, so several signals at once
// count as one stop.
bool drain(int fd) {
    bool any = false;
    char bytes[256];
    while (read(fd, bytes, sizeof bytes) > 0) any = true;
    return any;
}

}  // namespace

std::unique_ptr<StopRequest> StopRequest::open(const std::string& eventName, std::string& why) {
    std::unique_ptr<StopRequest> request(new StopRequest);
    request->event_ = platform::NamedEvent::createOrOpen(eventName);
    if (!request->event_) {
        why = "cannot open the stop event \"" + eventName + "\"";
        return nullptr;
    }
    request->eventWatch_ = request->event_->watch();
    request->signals_ = platform::UniqueFd(platform::installTerminationSignals());
    request->ready_ = platform::UniqueFd(epoll_create1(EPOLL_CLOEXEC));
    if (!request->eventWatch_.valid() || !request->signals_.valid() || !request->ready_.valid()) {
        why = "cannot watch the stop event \"" + eventName + "\"";
        return nullptr;
    }
    for (int fd : {request->eventWatch_.get(), request->signals_.get()}) {
        epoll_event entry{};
        entry.events = EPOLLIN;
        entry.data.fd = fd;
        if (epoll_ctl(request->ready_.get(), EPOLL_CTL_ADD, fd, &entry) != 0) {
            why = "cannot watch the stop event \"" + eventName + "\"";
            return nullptr;
        }
    }
    return request;
}

bool StopRequest::asked() {
    // Once true, it stays true and the descriptors are no longer emptied.
    if (asked_) return true;
    // The event is asked after the watch was set up: a set() before it is
    // seen here, one after it wakes the poll.
    const bool signalled = drain(signals_.get());
    drain(eventWatch_.get());
    asked_ = signalled || event_->isSet();
    return asked_;
}

}  // namespace qirvo::vpn
