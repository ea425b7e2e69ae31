#include "games/route_listener.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/io_channel.h"
#include "platform/private_dir.h"

namespace qirvo::games {

namespace {

constexpr std::uint64_t kListeningId = 0;

std::optional<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// True when a listener answers at path.
bool someoneListens(const sockaddr_un& address) {
    const platform::UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.valid()) return false;
    // A full backlog (EAGAIN) is a live listener too.
    return connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
           errno == EAGAIN;
}

std::string failure(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool watch(int epoll, int fd, std::uint64_t id, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = id;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

}  // namespace

std::optional<std::string> gamesSocketPath() {
    const auto folder = platform::userRuntimeDir();
    if (!folder) return std::nullopt;
    return *folder + "/" + std::string(kGamesSocketName);
}

std::variant<std::unique_ptr<RouteListener>, std::string> RouteListener::listen(
    const std::string& path, OnRequest onRequest) {
    const std::string fresh = path + "." + std::to_string(getpid()) + ".new";
    const auto address = socketAddress(path);
    const auto freshAddress = socketAddress(fresh);
    if (!address || !freshAddress) return "the socket path is too long: " + path;
    if (someoneListens(*address)) return "another client already listens on " + path;

    platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) return failure("cannot make a socket for", path);
    unlink(fresh.c_str());  // left by an earlier run of the same process id
    if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&*freshAddress),
             sizeof *freshAddress) != 0) {
        return failure("cannot bind", fresh);
    }
    // Nobody can connect before listen(); the mode is set before that.
    struct stat status {};
    if (chmod(fresh.c_str(), 0600) != 0 || lstat(fresh.c_str(), &status) != 0 ||
        ::listen(socket.get(), static_cast<int>(kMaxConnections)) != 0 ||
        rename(fresh.c_str(), path.c_str()) != 0) {
        const std::string why = failure("cannot set up", path);
        unlink(fresh.c_str());
        return why;
    }
    platform::UniqueFd epoll(epoll_create1(EPOLL_CLOEXEC));
    if (!epoll.valid() || !watch(epoll.get(), socket.get(), kListeningId, EPOLLIN)) {
        const std::string why = failure("cannot watch", path);
        unlink(path.c_str());
        return why;
    }
    return std::unique_ptr<RouteListener>(new RouteListener(path, std::move(socket),
                                                            std::move(epoll), status.st_dev,
                                                            status.st_ino, std::move(onRequest)));
}

RouteListener::RouteListener(std::string path, platform::UniqueFd socket, platform::UniqueFd epoll,
                             dev_t device, ino_t inode, OnRequest onRequest)
    : path_(std::move(path)),
      socket_(std::move(socket)),
      epoll_(std::move(epoll)),
      device_(device),
      inode_(inode),
      onRequest_(std::move(onRequest)) {}

RouteListener::~RouteListener() {
    // Only our own socket's name: another client may have taken the path.
    struct stat status {};
    if (lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_)
        unlink(path_.c_str());
}

void RouteListener::process() {
    // One look: what is left (more than fit, or a connection the kernel
    // would not hand over now) keeps fd() readable for the next call, so a
    // call never spins here.
    epoll_event events[16];
    const int count = epoll_wait(epoll_.get(), events, 16, 0);
    for (int i = 0; i < count; ++i) {
        if (events[i].data.u64 == kListeningId) {
            acceptAll();
        } else {
            readFrom(events[i].data.u64);
        }
    }
}

void RouteListener::acceptAll() {
    for (;;) {
        platform::UniqueFd connection(
            accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection.valid()) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != geteuid() || connections_.size() >= kMaxConnections) {
            continue;  // closed unread
        }
        const std::uint64_t id = ++lastId_;
        if (!watch(epoll_.get(), connection.get(), id, EPOLLIN | EPOLLRDHUP)) continue;
        connections_.emplace(id, Connection{std::move(connection), peer.pid, {}, false});
    }
}

void RouteListener::readFrom(std::uint64_t id) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) return;
    Connection& connection = found->second;
    if (connection.asked) {
        // Only the end of one that asked is watched: it has gone.
        drop(id);
        return;
    }
    char buffer[1024];
    for (;;) {
        const ssize_t got = platform::readSome(connection.socket.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EAGAIN) return;
        if (got <= 0) {
            drop(id);
            return;
        }
        connection.received.append(buffer, static_cast<std::size_t>(got));
        const std::size_t end = connection.received.find('\n');
        if (end == std::string::npos) {
            if (connection.received.size() < kMaxRequestLineBytes) continue;
            drop(id);
            return;
        }
        const auto path = readRouteRequest(std::string_view(connection.received).substr(0, end));
        if (!path || end + 1 > kMaxRequestLineBytes || end + 1 != connection.received.size()) {
            drop(id);
            return;
        }
        // From now on only its end is watched (EPOLLHUP comes unasked): a
        // peer that shuts down its writing still gets its answer.
        epoll_event event{};
        event.data.u64 = id;
        if (epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, connection.socket.get(), &event) != 0) {
            drop(id);
            return;
        }
        connection.asked = true;
        const RouteRequest request{id, *path, connection.peer};
        onRequest_(request);  // may answer, and so end the connection, at once
        return;
    }
}

bool RouteListener::answer(std::uint64_t id, const RouteAnswer& answer) {
    const auto found = connections_.find(id);
    if (found == connections_.end() || !found->second.asked) return false;
    // One short line into an empty socket buffer: it does not block.
    const bool sent = platform::writeAll(found->second.socket.get(), routeAnswerLine(answer));
    drop(id);
    return sent;
}

void RouteListener::drop(std::uint64_t id) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) return;
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, found->second.socket.get(), nullptr);
    connections_.erase(found);
}

}  // namespace qirvo::games
