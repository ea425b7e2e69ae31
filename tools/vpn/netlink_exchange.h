#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qirvo::vpn {

// Requests to the kernel over a netlink socket, and their answers. What
// answers what is told by the sequence number; only the kernel is heard.

// A NETLINK_ROUTE socket (close-on-exec), -1 when the kernel gives none.
// Safe in a forked child of a threaded program: it allocates nothing.
int openRouteNetlink();

// The outcome of a run of requests: error is 0 when every request was done,
// else the error the kernel answered the first refused one with (by its
// place in the run), and sequence is that request's number; ETIMEDOUT when
// answers were missing after the bound.
struct NetlinkOutcome {
    int error = 0;
    uint32_t sequence = 0;
};

// Sends the messages in buffer (one or more, back to back, as one
// datagram) and waits for the answer to each one that asks for an
// acknowledgement (NLM_F_ACK), at most boundMs in all. A refusal of a
// message that asked for none (a batch's begin) ends the wait at once.
// Allocates nothing: a forked child may call it.
NetlinkOutcome exchangeAcknowledged(int fd, const unsigned char* buffer, std::size_t length,
                                    int boundMs);

// Sends one dump request and collects the datagrams of its answer until
// its end (NLMSG_DONE), at most boundMs in all. Nothing when the request
// could not go, the kernel refused it, or the answer did not end in time.
std::optional<std::vector<std::string>> dumpAnswer(int fd, const unsigned char* request,
                                                   std::size_t length, int boundMs);

}  // namespace qirvo::vpn
