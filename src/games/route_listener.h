#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "games/route_protocol.h"
#include "platform/unique_fd.h"

namespace qirvo::games {

// Where the games socket is: kGamesSocketName in platform::userRuntimeDir().
// Nothing when this user has no private runtime folder.
std::optional<std::string> gamesSocketPath();

// One request that came in on the games socket.
struct RouteRequest {
    std::uint64_t id = 0;    // to answer it by; never 0, never reused
    std::string cgroupPath;  // as qirvo-run named it (route_protocol.h)
    pid_t peer = 0;          // the process that asked, as the kernel told it
};

// The client's end of the games socket (route_protocol.h): a listening
// Unix stream socket and the connections it accepted, all behind one
// descriptor to watch (an epoll set), with no thread of its own. Used from
// one thread, the one that watches fd().
//
// A connection from a process of another uid is closed at once, unread.
// At most kMaxConnections are open; one more is closed at once. A
// connection that sends more than kMaxRequestLineBytes without a line end,
// or a line that is no request, is closed without an answer; so is one that
// ends before its answer (its answer() then says false).
class RouteListener {
public:
    using OnRequest = std::function<void(const RouteRequest&)>;

    static constexpr std::size_t kMaxConnections = 64;

    // Listens at path, made with mode 0600: it is bound under a name of its
    // own beside it and renamed to path, so a socket left by a client that
    // crashed is replaced, and no one can connect before the mode is set.
    // A socket at path that a live listener answers is left alone: that is
    // an error. The error is one line of plain words.
    static std::variant<std::unique_ptr<RouteListener>, std::string> listen(const std::string& path,
                                                                            OnRequest onRequest);

    // Closes every connection unanswered and removes path when it is still
    // the socket made here.
    ~RouteListener();
    RouteListener(const RouteListener&) = delete;
    RouteListener& operator=(const RouteListener&) = delete;

    // Readable when there is something to process().
    int fd() const { return epoll_.get(); }

    // Accepts connections and reads what came, without blocking; calls
    // onRequest once for each whole request. onRequest may answer at once
    // or later. Call it each time fd() is readable (platform::EventLoop::
    // whenReadable); what one call leaves keeps fd() readable.
    void process();

    // Answers a request and closes its connection. False when there is no
    // such request waiting (answered before, or its connection has gone).
    bool answer(std::uint64_t id, const RouteAnswer& answer);

    // Connections open, asked or not yet.
    std::size_t connections() const { return connections_.size(); }

private:
    struct Connection {
        platform::UniqueFd socket;
        pid_t peer = 0;
        std::string received;
        bool asked = false;  // its request was handed on; only its end is watched now
    };

    RouteListener(std::string path, platform::UniqueFd socket, platform::UniqueFd epoll,
                  dev_t device, ino_t inode, OnRequest onRequest);
    void acceptAll();
    void readFrom(std::uint64_t id);
    void drop(std::uint64_t id);

    std::string path_;
    platform::UniqueFd socket_;
    platform::UniqueFd epoll_;
    dev_t device_;
    ino_t inode_;
    OnRequest onRequest_;
    std::uint64_t lastId_ = 0;
    std::map<std::uint64_t, Connection> connections_;
};

}  // namespace qirvo::games
