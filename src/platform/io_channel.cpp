/*
 * Builds one-way AF_UNIX socket pairs for a child's output and input, and wraps the read, write
 * and poll calls made on them, retrying when EINTR interrupts. The output channel is a stream with
 * writing shut on our end. The message channel is SOCK_SEQPACKET, so each send is one record, with
 * reading shut on our end.
 */
#include "platform/io_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qirvo::platform {

namespace {

std::optional<ChannelEnds> makeSocketPair(int type, int oursShut, int theirsShut) {
    int fds[2];
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
    ChannelEnds ends{UniqueFd(fds[0]), UniqueFd(fds[1])};
    // One-way: the child can neither read what it writes nor write into its
    // own input.
    shutdown(ends.ours.get(), oursShut);
    shutdown(ends.theirs.get(), theirsShut);
    return ends;
}

}  // namespace

std::optional<ChannelEnds> makeOutputChannel() {
    return makeSocketPair(SOCK_STREAM, SHUT_WR, SHUT_RD);
}

std::optional<ChannelEnds> makeMessageChannel() {
    return makeSocketPair(SOCK_SEQPACKET, SHUT_RD, SHUT_WR);
}

bool writeMessage(int fd, const char* data, size_t size) {
    for (;;) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // A short send counts as a failure: the rest of the message is not sent.
        return sent >= 0 && static_cast<size_t>(sent) == size;
    }
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        // Falls back to write for a descriptor that is not a socket, such as a pipe or a file,
        // where send fails with ENOTSOCK.
        if (n < 0 && errno == ENOTSOCK) n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

ssize_t readSome(int fd, char* data, size_t size) {
    for (;;) {
        const ssize_t got = read(fd, data, size);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

bool readReady(int fd) {
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        // A timeout of 0 makes this a check rather than a wait.
        const int n = poll(&entry, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        // A descriptor poll cannot watch is "ready": the read reports why.
        return n != 0;
    }
}

void shutdownReading(int fd) { shutdown(fd, SHUT_RD); }

}  // namespace qirvo::platform
