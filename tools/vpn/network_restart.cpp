/*
 * Joins the routing socket and the resume watch under one epoll set, and passes their events to
 * NetworkChangeWatch. tunnelUp turns the device name and the server's address text into an index
 * and a host-order address; readable drains both sources and puts every event to the watch.
 */
#include "network_restart.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/epoll.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tunnel_bridge.h"

namespace qirvo::vpn {

namespace {

bool add(int set, int fd) {
    epoll_event entry{};
    entry.events = EPOLLIN;
    entry.data.fd = fd;
    // A source with no descriptor is not added, and false is returned.
    return fd >= 0 && epoll_ctl(set, EPOLL_CTL_ADD, fd, &entry) == 0;
}

}  // namespace

NetworkRestart::NetworkRestart(bool watch) {
    if (!watch) return;
    ready_.reset(epoll_create1(EPOLL_CLOEXEC));
    if (!ready_.valid()) {
        say(std::string("vpn.exe: network changes are not watched: ") + strerror(errno));
        return;
    }
    events_ = RouteEventSocket::open();
    // The resume source is still set up when the routing socket could not be added.
    if (!add(ready_.get(), events_.fd())) {
        say(std::string("vpn.exe: network changes are not watched: ") + strerror(errno));
    }
    resume_ = std::make_unique<ResumeWatch>();
    add(ready_.get(), resume_->fd());
}

void NetworkRestart::tunnelUp(std::string_view device, std::string_view serverAddress) {
    // if_nametoindex gives 0 for an unknown name, which the watch takes as unknown.
    const int index = static_cast<int>(if_nametoindex(std::string(device).c_str()));
    in_addr server{};
    // Text that is no IPv4 address leaves 0, which counts as unknown.
    if (inet_pton(AF_INET, std::string(serverAddress).c_str(), &server) != 1) server.s_addr = 0;
    const int serverLink = events_.valid() ? routeLinkIndex(serverAddress) : 0;
    watch_.tunnelUp(device, index, ntohl(server.s_addr), serverLink);
}

void NetworkRestart::tunnelRestarting() { watch_.tunnelRestarting(); }

bool NetworkRestart::readable(int64_t nowMs) {
    // The set is readable while one of its sources is: taking what they
    // hold is all it needs.
    std::vector<NetworkEvent> events = events_.take();
    // Several wake-ups since the last read count as one event.
    if (resume_ && resume_->takeWakeUp()) events.emplace_back(ResumeEvent{});
    bool restart = false;
    // Every event is looked at: each moves the watch on.
    for (const auto& event : events) restart = watch_.restartFor(event, nowMs) || restart;
    return restart;
}

}  // namespace qirvo::vpn
