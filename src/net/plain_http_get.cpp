/*
 * Performs an HTTP GET using only the C library. The host is resolved (a literal address directly,
 * a name on a detached thread bounded by the connect deadline), each address is tried with a
 * non-blocking connect, the request is sent, and replies are read with poll until AnswerReader
 * decides the outcome. All waits share two deadlines fixed at the start: one for connecting,
 * capped by the total, and one for the whole exchange. AnswerReader buffers every byte, parses the
 * head once its blank line arrives, then checks the body against the announced length or the size
 * cap.
 */
#include "net/plain_http_get.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/unique_fd.h"

namespace qirvo::net {

namespace {

using Clock = std::chrono::steady_clock;

// Lets unique_ptr release a getaddrinfo list with freeaddrinfo, so every return path frees it.
struct AddressListFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

// AI_NUMERICSERV is always added because the service is a decimal port string; any getaddrinfo
// failure gives null and its error code is dropped.
AddressList lookUp(const std::string& host, const std::string& service, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return nullptr;
    return AddressList(list);
}

// A name is looked up on a thread of its own, so that a resolver that does
// not answer keeps to the deadline; a look-up still running then ends by
// itself and its answer is dropped.
AddressList resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
    const std::string service = std::to_string(port);
    // AI_NUMERICHOST never consults a resolver, so a literal IPv4 or IPv6 address costs no thread.
    if (AddressList numeric = lookUp(host, service, AI_NUMERICHOST)) return numeric;

    // Shared through shared_ptr by this thread and the look-up thread, so it lives until whichever
    // ends last; the mutex guards finished and list.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        AddressList list;
    };
    const auto lookup = std::make_shared<Lookup>();
    try {
        // host and service are captured by value, since the caller's strings may be gone before
        // the thread ends.
        std::thread([lookup, host, service] {
            AddressList list = lookUp(host, service, 0);
            std::lock_guard lock(lookup->mutex);
            lookup->list = std::move(list);
            lookup->finished = true;
            lookup->done.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        // When no thread can be started, the look-up runs here and is not bounded by the deadline.
        return lookUp(host, service, 0);
    }
    std::unique_lock lock(lookup->mutex);
    // At the deadline finished is still false and list still empty, so null is returned; a later
    // answer is stored in the shared state and freed with it.
    lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; });
    return std::move(lookup->list);
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// Waits until fd has one of the events (or an error to report) or the
// deadline passes; false for the deadline and for a failed wait.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    // Each retry after EINTR recomputes the timeout from the deadline, so interruptions do not
    // lengthen the total wait.
    for (;;) {
        const int timeout = millisecondsUntil(deadline);
        if (timeout == 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, timeout);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// The first of the addresses that takes a connection before the deadline.
platform::UniqueFd connectTo(const addrinfo* list, Clock::time_point deadline) {
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        // Non-blocking so the connect can be bounded by poll; SOCK_CLOEXEC keeps the socket from
        // being inherited across exec.
        platform::UniqueFd fd(socket(entry->ai_family,
                                     entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                     entry->ai_protocol));
        if (!fd.valid()) continue;
        if (connect(fd.get(), entry->ai_addr, entry->ai_addrlen) == 0) return fd;
        if (errno != EINPROGRESS) continue;
        // A passed deadline or a failed wait ends the whole search, not just this address.
        if (!waitFor(fd.get(), POLLOUT, deadline)) return {};
        int error = 0;
        socklen_t length = sizeof error;
        // Writability only means the attempt finished; SO_ERROR tells whether it succeeded, and a
        // refused attempt falls through to the next address.
        if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
            return fd;
        }
    }
    return {};
}

bool sendAll(int fd, std::string_view text, Clock::time_point deadline) {
    while (!text.empty()) {
        // MSG_NOSIGNAL makes a peer that has closed give EPIPE instead of SIGPIPE.
        const ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            text.remove_prefix(static_cast<std::size_t>(sent));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(fd, POLLOUT, deadline)) return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<PlainGetOutcome> AnswerReader::take(std::string_view bytes) {
    received_.append(bytes);
    if (!head_) {
        const std::size_t end = received_.find("\r\n\r\n");
        if (end == std::string::npos) {
            // Without the blank line the head cannot be judged here once it exceeds the limit.
            if (received_.size() > kMaxHeadBytes) return leftToLibrary();
            return std::nullopt;
        }
        head_ = parseResponseHead(std::string_view(received_).substr(0, end));
        // A failed parse, a framing this reader does not handle, 1xx and 3xx all go to libcurl.
        if (!head_ || head_->otherFraming || head_->status / 100 == 1 ||
            head_->status / 100 == 3) {
            return leftToLibrary();
        }
        // Any other non-2xx status, such as 404 or 500, is final without reading a body.
        if (head_->status / 100 != 2) return ended(DownloadResult::HttpError);
        // A 204 has no body, whatever its head announces.
        if (head_->status == 204) head_->contentLength = 0;
        bodyStart_ = end + 4;
    }
    // Counted over all bytes received so far, so body bytes that arrived with the head are
    // included.
    const std::size_t bodyBytes = received_.size() - bodyStart_;
    if (head_->contentLength) {
        // An announced length over the cap fails before the body arrives: 5000 with a cap of 4096
        // is TooLarge at once.
        if (*head_->contentLength > maxBytes_) return ended(DownloadResult::TooLarge);
        // Bytes past the announced length are cut off by ok: a length of 10 with 12 body bytes
        // keeps the first 10.
        if (bodyBytes >= *head_->contentLength) return ok(*head_->contentLength);
    } else if (bodyBytes > maxBytes_) {
        return ended(DownloadResult::TooLarge);
    }
    return std::nullopt;
}

PlainGetOutcome AnswerReader::closed() {
    if (!head_) {
        return received_.empty() ? ended(DownloadResult::TransferFailed) : leftToLibrary();
    }
    // Fewer bytes than announced.
    if (head_->contentLength) return ended(DownloadResult::TransferFailed);
    // Without a length the close marks the end, so everything after the head is the body.
    return ok(received_.size() - bodyStart_);
}

PlainGetOutcome AnswerReader::ended(DownloadResult result) { return {false, result, {}}; }

PlainGetOutcome AnswerReader::leftToLibrary() { return {true, DownloadResult::TransferFailed, {}}; }

PlainGetOutcome AnswerReader::ok(std::size_t bodyBytes) {
    return {false, DownloadResult::Ok, received_.substr(bodyStart_, bodyBytes)};
}

PlainGetOutcome plainHttpGet(const PlainHttpAddress& address, const DownloadLimits& limits) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point done = start + std::chrono::milliseconds(limits.totalTimeoutMs);
    // The connect deadline is capped by the total one, so a longer connect limit cannot stretch
    // the run.
    const Clock::time_point connected =
        std::min(done, start + std::chrono::milliseconds(limits.connectTimeoutMs));
    // TransferFailed with an empty body, not left to libcurl.
    const PlainGetOutcome failed;

    // The look-up shares the connect deadline, so resolving and connecting together stay within
    // connectTimeoutMs.
    const AddressList addresses = resolve(address.host, address.port, connected);
    if (!addresses) return failed;
    const platform::UniqueFd connection = connectTo(addresses.get(), connected);
    if (!connection.valid() || !sendAll(connection.get(), plainGetRequest(address), done)) {
        return failed;
    }
    AnswerReader reader(limits.maxBytes);
    char buffer[16 * 1024];
    for (;;) {
        // Running out of time gives TransferFailed, whatever has arrived.
        if (!waitFor(connection.get(), POLLIN, done)) return failed;
        const ssize_t count = recv(connection.get(), buffer, sizeof buffer, 0);
        if (count == 0) return reader.closed();
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return failed;
        }
        if (auto outcome = reader.take(std::string_view(buffer, static_cast<std::size_t>(count)))) {
            return std::move(*outcome);
        }
    }
}

}  // namespace qirvo::net
