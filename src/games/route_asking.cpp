/*
 * Makes one route request to the games socket listener and waits for its one-line answer, all
 * against a single deadline fixed on entry. askToRoute connects a non-blocking Unix stream socket,
 * checks the listener's uid, sends the request line as the socket takes it, then reads until a
 * line end, turning each failure into NoClient or NoAnswer. waitFor is the only place it blocks,
 * in poll, so no step outlasts the bound.
 */
#include "games/route_asking.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "games/route_protocol.h"
#include "platform/io_channel.h"
#include "platform/unique_fd.h"

namespace qirvo::games {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = RouteOutcome::Kind;

// Waits until fd has what events asks for, or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    // The time left is worked out again each pass, so a retry after EINTR never stretches the
    // wait; each poll is capped at 60000 ms to fit an int, so a two-hour bound polls in 60-second
    // slices.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Under a millisecond left truncates to 0 and counts as passed.
        if (left <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(std::min<long long>(left, 60000)));
        // POLLERR or POLLHUP also count as ready; the caller's next send or read then finds the
        // failure.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

RouteOutcome outcome(Kind kind, std::string detail) {
    return RouteOutcome{kind, std::move(detail)};
}

}  // namespace

RouteOutcome askToRoute(const std::string& socketPath, std::string_view cgroupPath,
                        std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and the path must be strictly shorter than sun_path, so a terminating
    // zero always follows it.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        return outcome(Kind::NoClient, "no usable socket path: " + socketPath);
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());

    const platform::UniqueFd socket(
        ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid())
        return outcome(Kind::NoClient, std::string("no socket: ") + std::strerror(errno));
    if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A full backlog: a client that has not taken the connections before
        // this one counts as one that does not answer.
        if (errno == EAGAIN) return outcome(Kind::NoAnswer, "the client takes no more connections");
        // A missing file (ENOENT) or a socket file with no listener (ECONNREFUSED) ends here.
        return outcome(Kind::NoClient,
                       "nobody listens on " + socketPath + " (" + std::strerror(errno) + ")");
    }

    ucred peer{};
    socklen_t size = sizeof peer;
    // Checked before anything is sent, so the cgroup path never goes to another user's listener.
    if (getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != geteuid()) {
        return outcome(Kind::NoAnswer, "the listener on " + socketPath + " is not this user's");
    }

    const std::string request = routeRequestLine(cgroupPath);
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n =
            send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitFor(socket.get(), POLLOUT, deadline))
                return outcome(Kind::NoAnswer, "the client did not take the request");
        } else if (n < 0 && errno != EINTR) {
            return outcome(Kind::NoAnswer, "the client went away before the request");
        }
    }

    std::string received;
    for (;;) {
        // Only the first line counts; anything after its line end is ignored.
        const std::size_t end = received.find('\n');
        if (end != std::string::npos) {
            const auto answer = readRouteAnswer(std::string_view(received).substr(0, end));
            if (!answer) return outcome(Kind::NoAnswer, "the client answered something else");
            if (answer->routed) return outcome(Kind::Routed, {});
            return outcome(Kind::NotRouted, answer->reason);
        }
        // Once that many bytes have come without a line end, the answer is refused.
        if (received.size() >= kMaxAnswerLineBytes)
            return outcome(Kind::NoAnswer, "the client answered something else");
        if (!waitFor(socket.get(), POLLIN, deadline)) {
            return outcome(Kind::NoAnswer, "the client did not answer within " +
                                               std::to_string(bound.count()) + " ms");
        }
        char buffer[512];
        const ssize_t got = platform::readSome(socket.get(), buffer, sizeof buffer);
        // Readable yet nothing to take: back to waiting under the same deadline. A read of 0 is
        // the peer's end of file.
        if (got < 0 && errno == EAGAIN) continue;
        if (got <= 0)
            return outcome(Kind::NoAnswer, "the client closed the connection without an answer");
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace qirvo::games
