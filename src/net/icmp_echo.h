#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace qirvo::net {

// One ICMP echo (IPv4 "ping") and how it ended.
enum class EchoOutcome {
    Reply,          // our echo reply arrived; timeMs is the round trip
    TimedOut,       // no reply of ours within the wait; timeMs is at least the wait
    Stopped,        // the caller's wait gave up before the reply or the time-out
    Unresolvable,   // the host has no IPv4 address (or is empty)
    SocketRefused,  // neither an ICMP datagram socket nor a raw one may be opened
    SendFailed,     // the request could not be sent
};

struct EchoResult {
    EchoOutcome outcome = EchoOutcome::SendFailed;
    int timeMs = 0;  // whole milliseconds on a monotonic clock, rounded down
};

// Blocks until fd is readable, timeoutMs passed (never, when negative), or
// something else the caller attends to happened (window events), then
// returns; false asks the echo to stop. It may return early for any reason: the echo waits again
// for the time that is left.
using EchoWait = std::function<bool(int fd, int timeoutMs)>;

// Waits on the descriptor alone (poll); never stops an echo.
bool pollWait(int fd, int timeoutMs);

// What the speed test needs of an echo client; tests put in their own.
class EchoClient {
public:
    virtual ~EchoClient() = default;
    virtual EchoResult echo(const std::string& host, int timeoutMs, const EchoWait& wait) = 0;
};

// Which kind of socket carries the echoes.
enum class EchoSocketKind {
    Any,       // an ICMP datagram socket where net.ipv4.ping_group_range admits
               // the user, a raw socket otherwise (root or CAP_NET_RAW)
    Datagram,  // only the unprivileged datagram socket
    Raw,       // only the raw socket
};

// An IPv4 look-up of a host that does not hold up its caller. A dotted
// address or an empty host is decided at once; a name is looked up on a
// thread of its own, which cannot be cancelled: when the look-up is dropped
// unfinished, the thread ends on its own and the shared state goes with the
// last holder. Where no thread can be had the name counts as unresolvable.
class HostLookup {
public:
    explicit HostLookup(const std::string& host);

    // True once the answer is in; never blocks.
    bool ready();
    // Readable once the answer is in; -1 when it was decided at once.
    int fd() const;
    // The address, after ready(); nothing when the host has none.
    std::optional<in_addr> address() const;

private:
    struct Pending;
    std::shared_ptr<Pending> pending_;
    bool ready_ = false;
    std::optional<in_addr> address_;
};

// One ICMP socket opened by the rules of EchoSocketKind, from which echo
// requests go to any number of hosts. Requests carry the socket's identifier
// and the sequence number the caller gives; receive() hands over only echo
// replies carrying that identifier, and the caller matches sender and
// sequence. A datagram socket's identifier is the one the kernel bound it
// to, and the kernel delivers to it only the replies to its own requests; a
// raw socket sees every echo reply to this machine and passes over those of
// other identifiers.
class EchoSocket {
public:
    EchoSocket(EchoSocketKind kind, std::uint16_t rawIdentifier);

    // False when neither kind of socket the rules allow could be opened.
    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    // Datagram or Raw once open; Any when not valid.
    EchoSocketKind kind() const { return kind_; }
    std::uint16_t identifier() const { return identifier_; }

    // Sends one echo request; false when the kernel did not take it whole.
    bool send(in_addr to, std::uint16_t sequence);

    struct Reply {
        in_addr from{};
        std::uint16_t sequence = 0;
    };
    // The next echo reply of ours that is waiting; nothing when none is.
    std::optional<Reply> receive();

private:
    platform::UniqueFd fd_;
    EchoSocketKind kind_ = EchoSocketKind::Any;
    std::uint16_t identifier_ = 0;
};

// The echo client over the kernel's sockets. Each echo opens its own socket
// and closes it when it ends, so a late reply to an earlier echo never meets
// a later one. Requests carry the client's identifier (on a datagram socket
// the kernel puts its own in) and a running sequence number; a reply counts
// only when it is an echo reply from the host asked, with that identifier
// and sequence. Everything else a raw socket sees (other programs' pings,
// our own request on loopback, error reports from routers) is passed over
// and the wait goes on until its end.
class IcmpEchoClient : public EchoClient {
public:
    explicit IcmpEchoClient(EchoSocketKind kind = EchoSocketKind::Any);

    // Resolves host (a dotted address or a name, IPv4 only), waiting for the
    // name servers through wait without a time limit of its own, then sends
    // one request and waits up to timeoutMs for the reply.
    EchoResult echo(const std::string& host, int timeoutMs, const EchoWait& wait) override;

    // The identifier of raw-socket requests.
    std::uint16_t identifier() const { return identifier_; }
    // The sequence number the next request will carry.
    std::uint16_t nextSequence() const { return sequence_; }
    // The kind of socket the last echo used (Any before the first).
    EchoSocketKind lastSocketKind() const { return lastKind_; }

private:
    EchoSocketKind kind_;
    std::uint16_t identifier_;
    std::uint16_t sequence_ = 1;
    EchoSocketKind lastKind_ = EchoSocketKind::Any;
};

// The fields of an ICMP message that matching looks at.
struct IcmpHeader {
    std::uint8_t type = 0;
    std::uint8_t code = 0;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
};

inline constexpr std::uint8_t kIcmpEchoReply = 0;
inline constexpr std::uint8_t kIcmpEchoRequest = 8;

// Reads the ICMP header out of a received packet: after the IPv4 header
// (whose length the packet states) when withIpHeader, as a raw socket
// delivers it, or at the start, as a datagram socket does. Nothing when the
// packet is too short, is not IPv4 or is not ICMP.
std::optional<IcmpHeader> parseIcmpPacket(const unsigned char* data, std::size_t size,
                                          bool withIpHeader);

// The Internet checksum (RFC 1071) of the bytes, as the two bytes to store
// in the checksum field (memory order). Over a message that holds its own
// correct checksum the result is 0.
std::uint16_t internetChecksum(const unsigned char* data, std::size_t size);

}  // namespace qirvo::net
