/*
 * Sends requests to the kernel over a netlink socket and matches the kernel's answers to them by
 * sequence number, all within a bound in milliseconds. sendToKernel puts the whole buffer out as
 * one datagram addressed to the kernel. receiveFromKernel waits with poll until a monotonic
 * deadline and hands back one whole datagram that the kernel sent. exchangeAcknowledged notes each
 * message of a run in a fixed array before sending, then ticks off NLMSG_ERROR answers. dumpAnswer
 * keeps whole datagrams until its request's NLMSG_DONE arrives.
 */
#include "netlink_exchange.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace qirvo::vpn {

namespace {

// The most messages one exchange follows; the runs we send hold a dozen.
constexpr int kMaxMessages = 256;
// A datagram larger than this arrives with MSG_TRUNC, and receiveFromKernel skips it.
constexpr std::size_t kDatagramBytes = 16384;

// The monotonic clock keeps deadlines from moving when the wall clock is set; 5 s and 250000000 ns
// give 5250.
long long nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A zeroed sockaddr_nl has nl_pid 0 and no groups, which addresses the kernel; the answer is false
// with errno set.
bool sendToKernel(int fd, const unsigned char* buffer, std::size_t length) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const ssize_t sent =
            sendto(fd, buffer, length, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
        if (sent == static_cast<ssize_t>(length)) return true;
        if (sent < 0 && errno == EINTR) continue;
        // A short send counts as a failure, since part of a netlink datagram cannot be sent on its
        // own.
        if (sent >= 0) errno = EMSGSIZE;
        return false;
    }
}

// One datagram from the kernel within the time left; its length, 0 when
// the time is up, -1 (errno set) on a failure.
ssize_t receiveFromKernel(int fd, unsigned char* buffer, std::size_t size, long long deadline) {
    for (;;) {
        // The time left is worked out again on each pass, so retries after EINTR or skipped
        // datagrams never stretch the bound.
        const long long left = deadline - nowMs();
        if (left <= 0) return 0;
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return -1;
        // A poll timeout (0) loops back, and the next pass sees no time left and returns 0.
        if (ready <= 0) continue;
        sockaddr_nl from{};
        iovec part{buffer, size};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        // MSG_DONTWAIT: should the datagram poll saw be gone, EAGAIN loops back to poll instead of
        // blocking past the deadline.
        const ssize_t got = recvmsg(fd, &message, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) return -1;
        // Only the kernel is heard; a cut datagram cannot be read.
        if (from.nl_pid != 0 || (message.msg_flags & MSG_TRUNC) != 0) continue;
        // An empty datagram is skipped, because a return of 0 means the time is up.
        if (got > 0) return got;
    }
}

}  // namespace

// nl_pid 0 in bind lets the kernel pick the port id, and with no groups only answers to this
// socket's own requests arrive; bind's errno is kept across close.
int openRouteNetlink() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

NetlinkOutcome exchangeAcknowledged(int fd, const unsigned char* buffer, std::size_t length,
                                    int boundMs) {
    struct Entry {
        uint32_t sequence = 0;
        bool wantsAnswer = false;
        bool answered = false;
        int error = 0;
    };
    // A fixed array on the stack, so the exchange allocates nothing.
    Entry entries[kMaxMessages];
    int count = 0;
    int awaited = 0;
    auto* message = reinterpret_cast<const nlmsghdr*>(buffer);
    int left = static_cast<int>(length);
    for (; NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
        // More messages than kMaxMessages: nothing is sent, and the sequence is 0.
        if (count == kMaxMessages) return {EMSGSIZE, 0};
        const bool wants = (message->nlmsg_flags & NLM_F_ACK) != 0;
        entries[count++] = Entry{message->nlmsg_seq, wants, false, 0};
        if (wants) ++awaited;
    }
    // A failed send names the first message's sequence, or 0 for an empty buffer.
    if (!sendToKernel(fd, buffer, length)) return {errno, count > 0 ? entries[0].sequence : 0};

    const long long deadline = nowMs() + boundMs;
    alignas(nlmsghdr) unsigned char datagram[kDatagramBytes];
    bool refusedUnasked = false;
    // Waiting ends when every ack has come, when a message that asked for none is refused, at the
    // deadline, or on a receive failure.
    while (awaited > 0 && !refusedUnasked) {
        const ssize_t got = receiveFromKernel(fd, datagram, sizeof datagram, deadline);
        if (got <= 0) break;
        auto* answer = reinterpret_cast<const nlmsghdr*>(datagram);
        int size = static_cast<int>(got);
        for (; NLMSG_OK(answer, size); answer = NLMSG_NEXT(answer, size)) {
            // Other messages, and error messages too short to hold an nlmsgerr, are passed over.
            if (answer->nlmsg_type != NLMSG_ERROR ||
                answer->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
                continue;
            }
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(answer));
            // The first unanswered entry with the sequence takes the answer, so entries that share
            // a number are matched in run order and extra answers are dropped.
            for (int i = 0; i < count; ++i) {
                Entry& entry = entries[i];
                if (entry.sequence != answer->nlmsg_seq || entry.answered) continue;
                entry.answered = true;
                // The kernel puts a negated errno here and 0 for an acknowledgement, so -EEXIST
                // becomes EEXIST.
                entry.error = -error->error;
                if (entry.wantsAnswer) {
                    --awaited;
                } else if (entry.error != 0) {
                    refusedUnasked = true;
                }
                break;
            }
        }
    }
    // The first refused message by its place in the run is reported, not the first refusal
    // received.
    for (int i = 0; i < count; ++i) {
        if (entries[i].error != 0) return {entries[i].error, entries[i].sequence};
    }
    if (awaited > 0) {
        for (int i = 0; i < count; ++i) {
            if (entries[i].wantsAnswer && !entries[i].answered) {
                return {ETIMEDOUT, entries[i].sequence};
            }
        }
    }
    return {};
}

std::optional<std::vector<std::string>> dumpAnswer(int fd, const unsigned char* request,
                                                   std::size_t length, int boundMs) {
    // A request shorter than one header is not sent.
    if (length < sizeof(nlmsghdr) || !sendToKernel(fd, request, length)) return std::nullopt;
    const uint32_t sequence = reinterpret_cast<const nlmsghdr*>(request)->nlmsg_seq;
    const long long deadline = nowMs() + boundMs;
    std::vector<std::string> datagrams;
    alignas(nlmsghdr) unsigned char datagram[kDatagramBytes];
    for (;;) {
        const ssize_t got = receiveFromKernel(fd, datagram, sizeof datagram, deadline);
        // A timeout or a receive failure throws away the datagrams collected so far.
        if (got <= 0) return std::nullopt;
        bool ended = false;
        auto* answer = reinterpret_cast<const nlmsghdr*>(datagram);
        int size = static_cast<int>(got);
        for (; NLMSG_OK(answer, size); answer = NLMSG_NEXT(answer, size)) {
            if (answer->nlmsg_seq != sequence) continue;
            // Any NLMSG_ERROR for the request, even one carrying 0, gives nothing.
            if (answer->nlmsg_type == NLMSG_ERROR) return std::nullopt;
            if (answer->nlmsg_type == NLMSG_DONE) ended = true;
        }
        // The whole datagram is kept, with any messages of other sequences and the NLMSG_DONE
        // itself.
        datagrams.emplace_back(reinterpret_cast<const char*>(datagram),
                               static_cast<std::size_t>(got));
        if (ended) return datagrams;
    }
}

}  // namespace qirvo::vpn
