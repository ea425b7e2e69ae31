/*
 * Sends one ICMP echo request over IPv4 and waits for its reply without blocking the caller's own
 * event handling. A host is resolved through HostLookup, which answers a dotted or empty host at
 * once and otherwise runs getaddrinfo on a detached thread that signals by writing one byte to a
 * nonblocking pipe. IcmpEchoClient::echo then opens an EchoSocket, trying datagram before raw as
 * the kind allows, and sends a request carrying internetChecksum. It drains receive() before each
 * call to the caller's wait, until the matching reply comes or the deadline passes.
 * parseIcmpPacket reads the header fields in the layout either socket kind delivers.
 */
#include "net/icmp_echo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "platform/unique_fd.h"

namespace qirvo::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kIcmpHeaderSize = 8;
// A request is 8 header bytes plus 32 payload bytes, 40 in all.
constexpr std::size_t kPayloadSize = 32;
// Room for the largest IPv4 header and a full reply; anything longer is
// not ours and is cut by the kernel, which is fine for passing it over.
constexpr std::size_t kReceiveSize = 60 + kIcmpHeaderSize + 512;

// Used only as the identifier of raw-socket requests; a datagram socket takes its identifier from
// the kernel instead.
std::uint16_t randomIdentifier() {
    std::random_device device;
    return static_cast<std::uint16_t>(device());
}

std::optional<in_addr> lookUpIpv4(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    hints.ai_protocol = IPPROTO_ICMP;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    // Only the first result getaddrinfo returns is used.
    const in_addr address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return address;
}

enum class Resolved { Address, NoAddress, Stopped };

// Waits for the look-up through the caller's wait, without a time limit of
// its own (the windows keep answering however slow the name servers are).
Resolved resolveIpv4(const std::string& host, const EchoWait& wait, in_addr& address) {
    // The loop is entered only while a thread is pending, so the descriptor passed to wait is
    // always the pipe's read end.
    HostLookup lookup(host);
    while (!lookup.ready()) {
        if (!wait(lookup.fd(), -1)) return Resolved::Stopped;
    }
    if (!lookup.address()) return Resolved::NoAddress;
    address = *lookup.address();
    return Resolved::Address;
}

// Nonblocking, so recvfrom fails with EAGAIN once nothing is queued, and receive() treats that as
// no reply.
platform::UniqueFd openSocket(int type) {
    return platform::UniqueFd(socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP));
}

// Lets only echo replies reach a raw socket, so the pings of other programs
// wake us less often; matching below still checks every packet.
void acceptOnlyEchoReplies(int fd) {
    icmp_filter filter{};
    // A set bit blocks that ICMP type, so inverting the echo-reply bit lets only type 0 through.
    // The setsockopt result is ignored: if it fails, more packets simply reach matching.
    filter.data = ~(1U << kIcmpEchoReply);
    setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
}

// duration_cast truncates, so 12.9 ms counts as 12.
int elapsedMs(Clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

bool pollWait(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    // The poll result is discarded and true is always returned; the echo loop rechecks the clock
    // after every wait.
    poll(&entry, 1, timeoutMs);  // EINTR only shortens the wait
    return true;
}

IcmpEchoClient::IcmpEchoClient(EchoSocketKind kind)
    : kind_(kind), identifier_(randomIdentifier()) {}

// Shared by the lookup and its thread. The thread holds its own copy, so the pipe stays open even
// if the lookup is dropped first.
struct HostLookup::Pending {
    platform::UniqueFd readEnd;
    platform::UniqueFd writeEnd;
    std::mutex lock;
    std::optional<in_addr> address;
};

HostLookup::HostLookup(const std::string& host) {
    in_addr dotted{};
    if (host.empty()) {
        ready_ = true;
        return;
    }
    // A dotted address (the usual entry) needs no name server.
    if (inet_aton(host.c_str(), &dotted) != 0) {
        ready_ = true;
        address_ = dotted;
        return;
    }
    auto pending = std::make_shared<Pending>();
    int fds[2];
    // Without a pipe the lookup is ready with no address, and the host counts as unresolvable.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ready_ = true;
        return;
    }
    pending->readEnd.reset(fds[0]);
    pending->writeEnd.reset(fds[1]);
    try {
        std::thread([pending, host] {
            const std::optional<in_addr> found = lookUpIpv4(host);
            {
                std::lock_guard guard(pending->lock);
                pending->address = found;
            }
            const char done = 1;
            // One byte wakes the reader; it is written after the address is stored under the lock.
            [[maybe_unused]] const ssize_t ignored = write(pending->writeEnd.get(), &done, 1);
        }).detach();
    } catch (const std::system_error&) {
        ready_ = true;  // no thread to be had: as good as no answer
        return;
    }
    // pending_ is set only on the thread path, which is why fd() gives -1 in every other case.
    pending_ = std::move(pending);
}

bool HostLookup::ready() {
    if (ready_) return true;
    char done;
    // The nonblocking read fails until the thread's byte arrives. The lock then ensures the stored
    // address is seen.
    if (read(pending_->readEnd.get(), &done, 1) != 1) return false;
    std::lock_guard guard(pending_->lock);
    address_ = pending_->address;
    ready_ = true;
    return true;
}

int HostLookup::fd() const { return pending_ ? pending_->readEnd.get() : -1; }

std::optional<in_addr> HostLookup::address() const { return address_; }

EchoSocket::EchoSocket(EchoSocketKind kind, std::uint16_t rawIdentifier) {
    if (kind != EchoSocketKind::Raw) {
        fd_ = openSocket(SOCK_DGRAM);
        // Binding takes a free identifier from the kernel now, so that it is
        // known before the first request goes out.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        socklen_t length = sizeof local;
        if (fd_.valid() &&
            (bind(fd_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
             getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)) {
            // Closing here lets an Any socket fall through to the raw attempt below.
            fd_.reset();
        }
        if (fd_.valid()) {
            kind_ = EchoSocketKind::Datagram;
            // The port comes back in network order.
            identifier_ = ntohs(local.sin_port);
            return;
        }
    }
    if (kind != EchoSocketKind::Datagram) {
        fd_ = openSocket(SOCK_RAW);
        if (fd_.valid()) {
            kind_ = EchoSocketKind::Raw;
            identifier_ = rawIdentifier;
            acceptOnlyEchoReplies(fd_.get());
        }
    }
}

bool EchoSocket::send(in_addr to, std::uint16_t sequence) {
    // Zero-initialised, so the code byte and the checksum field are both 0 while the checksum is
    // computed.
    std::array<unsigned char, kIcmpHeaderSize + kPayloadSize> request{};
    request[0] = kIcmpEchoRequest;
    const std::uint16_t identifierOnWire = htons(identifier_);
    const std::uint16_t sequenceOnWire = htons(sequence);
    std::memcpy(&request[4], &identifierOnWire, 2);
    std::memcpy(&request[6], &sequenceOnWire, 2);
    for (std::size_t i = kIcmpHeaderSize; i < request.size(); ++i) {
        // The payload is letters cycling from offset: byte 8 is 'i', byte 25 is 'z', byte 26 is
        // 'a' again.
        request[i] = static_cast<unsigned char>('a' + i % 26);
    }
    const std::uint16_t checksum = internetChecksum(request.data(), request.size());
    std::memcpy(&request[2], &checksum, 2);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = to;
    ssize_t rc;
    // A send interrupted by a signal is retried; a partial or failed send returns false.
    do {
        rc = sendto(fd_.get(), request.data(), request.size(), 0,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc < 0 && errno == EINTR);
    return rc == static_cast<ssize_t>(request.size());
}

std::optional<EchoSocket::Reply> EchoSocket::receive() {
    std::array<unsigned char, kReceiveSize> packet;
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size = recvfrom(fd_.get(), packet.data(), packet.size(), 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;  // nothing more for now (or an error report: not an echo reply)
        }
        const std::optional<IcmpHeader> header = parseIcmpPacket(
            packet.data(), static_cast<std::size_t>(size), kind_ == EchoSocketKind::Raw);
        // Only the type and identifier are checked here; the sender and sequence are left to the
        // caller.
        if (header && header->type == kIcmpEchoReply && header->identifier == identifier_) {
            return Reply{from.sin_addr, header->sequence};
        }
    }
}

EchoResult IcmpEchoClient::echo(const std::string& host, int timeoutMs, const EchoWait& wait) {
    in_addr target{};
    switch (resolveIpv4(host, wait, target)) {
        case Resolved::Address:
            break;
        case Resolved::NoAddress:
            return {EchoOutcome::Unresolvable, 0};
        case Resolved::Stopped:
            return {EchoOutcome::Stopped, 0};
    }

    // A socket of its own for each echo, closed when it ends.
    EchoSocket socket(kind_, identifier_);
    if (!socket.valid()) return {EchoOutcome::SocketRefused, 0};
    lastKind_ = socket.kind();

    // The sequence wraps from 65535 to 0.
    const std::uint16_t sequence = sequence_++;
    const Clock::time_point sent = Clock::now();
    if (!socket.send(target, sequence)) return {EchoOutcome::SendFailed, 0};

    const Clock::time_point deadline = sent + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Everything that arrived is looked at before the clock is.
        while (const std::optional<EchoSocket::Reply> reply = socket.receive()) {
            if (reply->sequence == sequence && reply->from.s_addr == target.s_addr) {
                return {EchoOutcome::Reply, elapsedMs(sent)};
            }
        }
        // Rounding up keeps 0.3 ms left from becoming a zero wait.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            // elapsedMs rounds down, so max keeps the reported time at least timeoutMs.
            return {EchoOutcome::TimedOut, std::max(elapsedMs(sent), timeoutMs)};
        }
        // The wait may return early for any reason; the loop then recomputes what is left.
        if (!wait(socket.fd(), static_cast<int>(left.count()))) return {EchoOutcome::Stopped, 0};
    }
}

std::optional<IcmpHeader> parseIcmpPacket(const unsigned char* data, std::size_t size,
                                          bool withIpHeader) {
    std::size_t offset = 0;
    if (withIpHeader) {
        constexpr std::size_t kMinIpHeader = 20;
        constexpr unsigned char kProtocolIcmp = 1;
        if (size < kMinIpHeader || (data[0] >> 4) != 4) return std::nullopt;
        // The low nibble counts 32-bit words: a first byte of 0x45 gives an offset of 20.
        offset = static_cast<std::size_t>(data[0] & 0x0F) * 4;
        if (offset < kMinIpHeader || data[9] != kProtocolIcmp) return std::nullopt;
    }
    // This also covers options, up to an offset of 60.
    if (size < offset + kIcmpHeaderSize) return std::nullopt;
    const unsigned char* icmp = data + offset;
    IcmpHeader header;
    header.type = icmp[0];
    header.code = icmp[1];
    // Fields are read big-endian, byte by byte.
    header.identifier = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
    header.sequence = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
    return header;
}

std::uint16_t internetChecksum(const unsigned char* data, std::size_t size) {
    std::uint32_t sum = 0;
    // Words are summed in memory order. A ones'-complement sum does not depend on byte order, so
    // the result can be stored as it is.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        std::uint16_t word;
        std::memcpy(&word, data + i, 2);
        sum += word;
    }
    if (size % 2 != 0) {
        std::uint16_t last = 0;
        // An odd last byte goes into the word's first memory byte, with the second left zero.
        std::memcpy(&last, data + size - 1, 1);
        sum += last;
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

}  // namespace qirvo::net
