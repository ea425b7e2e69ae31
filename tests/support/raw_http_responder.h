#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "support/loopback_port.h"

namespace qirvo::test {

// A loopback server that answers every connection with the same bytes, as
// they stand, and then closes it: for exact requests and for answers no
// well-behaved server sends. An empty answer is none: the first connection
// is held unanswered for the life of the object. It keeps each request's
// text (the head and the body its Content-Length declares) for the test to
// read.
class RawHttpResponder {
public:
    explicit RawHttpResponder(std::string answer)
        : answer_(std::move(answer)), thread_([this] { serve(); }) {}
    ~RawHttpResponder() {
        stop_.store(true);
        thread_.join();
    }
    RawHttpResponder(const RawHttpResponder&) = delete;
    RawHttpResponder& operator=(const RawHttpResponder&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    std::string baseAddress() const { return "http://127.0.0.1:" + std::to_string(port()); }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Readable within a short wait; the loops below look at stop_ between
    // waits.
    static bool readable(int fd) {
        pollfd entry{fd, POLLIN, 0};
        return poll(&entry, 1, 20) > 0;
    }

    // The request's head and declared body, or what came of them before the
    // client closed or the server stopped.
    std::string readRequest(int connection) {
        std::string request;
        std::size_t wanted = std::string::npos;
        while (!stop_.load() && request.size() < wanted) {
            if (!readable(connection)) continue;
            char buffer[4096];
            const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0) break;
            request.append(buffer, static_cast<std::size_t>(count));
            const std::size_t headEnd = request.find("\r\n\r\n");
            if (headEnd != std::string::npos && wanted == std::string::npos) {
                std::size_t bodyLength = 0;
                const std::size_t at = request.find("\r\nContent-Length: ");
                if (at != std::string::npos && at < headEnd) {
                    bodyLength = std::stoul(request.substr(at + 18));
                }
                wanted = headEnd + 4 + bodyLength;
            }
        }
        return request;
    }

    void serve() {
        while (!stop_.load()) {
            if (!readable(listener_.fd())) continue;
            const platform::UniqueFd connection(
                accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection.valid()) continue;
            std::string request = readRequest(connection.get());
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(std::move(request));
            }
            if (answer_.empty()) {
                while (!stop_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return;
            }
            std::string_view rest = answer_;
            while (!rest.empty()) {
                const ssize_t sent = send(connection.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
                if (sent <= 0) break;
                rest.remove_prefix(static_cast<std::size_t>(sent));
            }
        }
    }

    const std::string answer_;
    const LoopbackPort listener_{LoopbackPort::Listening::Yes};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace qirvo::test
