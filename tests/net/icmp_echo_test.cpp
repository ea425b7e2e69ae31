#include "net/icmp_echo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "net/speed_test.h"
#include "support/network_namespace.h"

namespace {

using qirvo::net::EchoOutcome;
using qirvo::net::EchoResult;
using qirvo::net::EchoSocketKind;
using qirvo::net::IcmpEchoClient;
using qirvo::net::IcmpHeader;
using Clock = std::chrono::steady_clock;

// ---- Packets -------------------------------------------------------------

std::vector<unsigned char> ipv4Header(std::size_t optionWords, unsigned char protocol) {
    std::vector<unsigned char> header(20 + optionWords * 4, 0);
    header[0] = static_cast<unsigned char>(0x40 | (5 + optionWords));
    header[9] = protocol;
    return header;
}

std::vector<unsigned char> icmpMessage(unsigned char type, std::uint16_t id, std::uint16_t seq) {
    return {type,
            0,
            0,
            0,
            static_cast<unsigned char>(id >> 8),
            static_cast<unsigned char>(id),
            static_cast<unsigned char>(seq >> 8),
            static_cast<unsigned char>(seq),
            'x',
            'y'};
}

std::vector<unsigned char> joined(std::vector<unsigned char> a,
                                  const std::vector<unsigned char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The packet with its first byte (IP version and header length) replaced.
std::vector<unsigned char> withFirstByte(std::vector<unsigned char> packet, unsigned char first) {
    packet[0] = first;
    return packet;
}

TEST(IcmpPacket, ParsesWhatRawAndDatagramSocketsDeliver) {
    const auto reply = icmpMessage(0, 0xBEEF, 0x0102);
    struct Case {
        const char* name;
        std::vector<unsigned char> packet;
        bool withIpHeader;
        bool parses;
    };
    const Case cases[] = {
        {"raw, plain IP header", joined(ipv4Header(0, 1), reply), true, true},
        {"raw, IP options skipped", joined(ipv4Header(2, 1), reply), true, true},
        {"datagram, no IP header", reply, false, true},
        {"raw, not ICMP", joined(ipv4Header(0, 17), reply), true, false},
        {"raw, not IPv4", withFirstByte(joined(ipv4Header(0, 1), reply), 0x65), true, false},
        {"raw, header length below 20", withFirstByte(joined(ipv4Header(0, 1), reply), 0x44), true,
         false},
        {"raw, ICMP cut short", joined(ipv4Header(0, 1), {0, 0, 0, 0, 0xBE, 0xEF, 1}), true, false},
        {"raw, header longer than the packet", withFirstByte(joined(ipv4Header(0, 1), reply), 0x4F),
         true, false},
        {"datagram, cut short", {0, 0, 0, 0, 0xBE}, false, false},
        {"empty", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header =
            qirvo::net::parseIcmpPacket(c.packet.data(), c.packet.size(), c.withIpHeader);
        ASSERT_EQ(header.has_value(), c.parses);
        if (!c.parses) continue;
        EXPECT_EQ(header->type, 0);
        EXPECT_EQ(header->identifier, 0xBEEF);
        EXPECT_EQ(header->sequence, 0x0102);
    }
}

TEST(IcmpPacket, ChecksumIsTheOnesComplementSum) {
    // The worked example of RFC 1071: the sum is 0xddf2, so the field holds 0x220d.
    const unsigned char example[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    const std::uint16_t sum = qirvo::net::internetChecksum(example, sizeof example);
    unsigned char field[2];
    std::memcpy(field, &sum, 2);
    EXPECT_EQ(field[0], 0x22);
    EXPECT_EQ(field[1], 0x0d);

    // A message holding its own checksum sums to zero, odd length included.
    for (std::size_t size : {8U, 9U, 41U}) {
        std::vector<unsigned char> message(size);
        for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<unsigned char>(i * 37 + 11);
        message[2] = message[3] = 0;
        const std::uint16_t own = qirvo::net::internetChecksum(message.data(), size);
        std::memcpy(&message[2], &own, 2);
        EXPECT_EQ(qirvo::net::internetChecksum(message.data(), size), 0) << size;
    }
}

// ---- Loopback of this machine -------------------------------------------

TEST(IcmpEcho, LoopbackAnswersWithinAMillisecond) {
    IcmpEchoClient client;
    const std::uint16_t first = client.nextSequence();
    int underAMillisecond = 0;
    for (int i = 0; i < 4; ++i) {
        const EchoResult result = client.echo("127.0.0.1", 1000, qirvo::net::pollWait);
        if (result.outcome == EchoOutcome::SocketRefused) {
            GTEST_SKIP() << "SKIPPED: no ICMP socket for this user (ping_group_range, CAP_NET_RAW)";
        }
        ASSERT_EQ(result.outcome, EchoOutcome::Reply);
        EXPECT_GE(result.timeMs, 0);
        EXPECT_LT(result.timeMs, 1000);
        if (result.timeMs == 0) ++underAMillisecond;
    }
    // A loaded machine may stretch one round trip, not all of them.
    EXPECT_GT(underAMillisecond, 0);
    EXPECT_EQ(client.nextSequence(), static_cast<std::uint16_t>(first + 4));
}

TEST(IcmpEcho, NamesAreLookedUp) {
    IcmpEchoClient client;
    const EchoResult result = client.echo("localhost", 1000, qirvo::net::pollWait);
    if (result.outcome == EchoOutcome::SocketRefused) {
        GTEST_SKIP() << "SKIPPED: no ICMP socket for this user (ping_group_range, CAP_NET_RAW)";
    }
    EXPECT_EQ(result.outcome, EchoOutcome::Reply);
}

TEST(IcmpEcho, EmptyHostIsUnresolvable) {
    IcmpEchoClient client;
    EXPECT_EQ(client.echo("", 1000, qirvo::net::pollWait).outcome, EchoOutcome::Unresolvable);
}

// ---- Inside a namespace of the test's own -------------------------------

// In the namespace: 127.0.0.1 is there but the kernel answers no echo (the
// responder below may answer instead), and 10.231.0.2 lies behind one end of
// a veth pair whose other end has no address, so nothing ever answers it.
constexpr const char* kSilentLoopback = "127.0.0.1";
constexpr const char* kSwallowed = "10.231.0.2";

class NamespaceFixture : public ::testing::Test {
protected:
    static inline std::unique_ptr<qirvo::test::NetworkNamespace> ns_;
    static inline std::string setUpFailure_;

    static void SetUpTestSuite() {
        ns_ = std::make_unique<qirvo::test::NetworkNamespace>("icmp");
        if (!ns_->available()) return;
        const bool ok =
            ns_->ip({"link", "add", "veth-a", "type", "veth", "peer", "name", "veth-b"}) &&
            ns_->ip({"addr", "add", "10.231.0.1/24", "dev", "veth-a"}) &&
            ns_->ip({"link", "set", "veth-a", "up"}) && ns_->ip({"link", "set", "veth-b", "up"}) &&
            ns_->ip({"neigh", "add", "10.231.0.2", "lladdr", "02:00:00:00:00:02", "dev", "veth-a",
                     "nud", "permanent"}) &&
            ns_->sysctl("net.ipv4.icmp_echo_ignore_all", "1") &&
            ns_->sysctl("net.ipv4.ping_group_range", "0 2147483647");
        if (!ok) setUpFailure_ = "cannot set up links and settings in " + ns_->name();
    }
    static void TearDownTestSuite() { ns_.reset(); }

    void SetUp() override {
        if (!ns_->available()) GTEST_SKIP() << "SKIPPED: " << ns_->reason();
        ASSERT_EQ(setUpFailure_, "");
    }

    // Runs f on a thread that lives in the namespace.
    template <class F>
    void inside(F f) {
        std::thread thread([&] {
            ASSERT_TRUE(ns_->enterOnThisThread());
            f();
        });
        thread.join();
    }
};

class IcmpEchoInNamespace : public NamespaceFixture,
                            public ::testing::WithParamInterface<EchoSocketKind> {};

// The whole speed test against a host that never answers: eight time-outs,
// one about every second.
using SpeedTestInNamespace = NamespaceFixture;
TEST_F(SpeedTestInNamespace, SilentHostGivesEightTimeOutsASecondApart) {
    inside([&] {
        IcmpEchoClient client;
        std::vector<Clock::time_point> listed;
        std::vector<std::string> lines;
        const auto start = Clock::now();
        const auto end = qirvo::net::runSpeedTest(
            client, kSwallowed, qirvo::net::pollWait,
            [&](int timeMs) {
                listed.push_back(Clock::now());
                lines.push_back(qirvo::net::speedTestLine("n", timeMs));
            },
            [] {});
        EXPECT_EQ(end, qirvo::net::SpeedTestEnd::Finished);
        EXPECT_EQ(lines, std::vector<std::string>(8, "n    :=   Request timed out."));
        ASSERT_EQ(listed.size(), 8U);
        auto previous = start;
        for (const auto& at : listed) {
            EXPECT_GE(at - previous, std::chrono::milliseconds(1000));
            EXPECT_LT(at - previous, std::chrono::milliseconds(2000));
            previous = at;
        }
    });
}

TEST_P(IcmpEchoInNamespace, SilentHostTimesOutAfterTheWait) {
    inside([&] {
        IcmpEchoClient client(GetParam());
        for (const char* host : {kSwallowed, kSilentLoopback}) {
            SCOPED_TRACE(host);
            int waits = 0;
            const auto start = Clock::now();
            const EchoResult result = client.echo(host, 1000, [&](int fd, int ms) {
                ++waits;
                return qirvo::net::pollWait(fd, ms);
            });
            const auto took = Clock::now() - start;
            ASSERT_EQ(result.outcome, EchoOutcome::TimedOut);
            EXPECT_EQ(client.lastSocketKind(), GetParam());
            EXPECT_GE(result.timeMs, 1000);
            EXPECT_GE(took, std::chrono::milliseconds(1000));
            EXPECT_LT(took, std::chrono::milliseconds(2500));
            EXPECT_LT(waits, 20);  // it waits; it does not spin
        }
    });
}

TEST_P(IcmpEchoInNamespace, UnresolvableNameFailsAtOnce) {
    inside([&] {
        IcmpEchoClient client(GetParam());
        const auto start = Clock::now();
        EXPECT_EQ(client.echo("qirvo-no-such-host.invalid", 1000, qirvo::net::pollWait).outcome,
                  EchoOutcome::Unresolvable);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    });
}

TEST_P(IcmpEchoInNamespace, StoppedWaitEndsTheEcho) {
    inside([&] {
        IcmpEchoClient client(GetParam());
        const auto start = Clock::now();
        const EchoResult result = client.echo(kSwallowed, 1000, [](int, int) { return false; });
        EXPECT_EQ(result.outcome, EchoOutcome::Stopped);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
    });
}

// Answers each echo request to 127.0.0.1 with decoys: a reply carrying
// another identifier, a reply to an earlier sequence number and an error
// report quoting the request; then, when asked, the true reply.
class Responder {
public:
    Responder(const qirvo::test::NetworkNamespace& ns, bool answerTruly)
        : thread_([this, &ns, answerTruly] { run(ns, answerTruly); }) {
        while (!ready_) std::this_thread::yield();
    }
    ~Responder() {
        done_ = true;
        thread_.join();
    }
    int requestsSeen() const { return requests_; }
    bool failed() const { return failed_; }

private:
    void send(int fd, std::vector<unsigned char> message) {
        message[2] = message[3] = 0;
        const std::uint16_t sum = qirvo::net::internetChecksum(message.data(), message.size());
        std::memcpy(&message[2], &sum, 2);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to) != static_cast<ssize_t>(message.size())) {
            failed_ = true;
        }
    }

    void run(const qirvo::test::NetworkNamespace& ns, bool answerTruly) {
        if (!ns.enterOnThisThread()) {
            failed_ = true;
            ready_ = true;
            return;
        }
        const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0) failed_ = true;
        ready_ = true;
        if (fd < 0) return;
        std::array<unsigned char, 1500> packet;
        while (!done_) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 20) <= 0) continue;
            const ssize_t size = recv(fd, packet.data(), packet.size(), 0);
            if (size <= 0) continue;
            const auto header = qirvo::net::parseIcmpPacket(packet.data(), size, true);
            if (!header || header->type != qirvo::net::kIcmpEchoRequest) continue;
            ++requests_;
            const std::size_t ipLength = (packet[0] & 0x0F) * 4;
            std::vector<unsigned char> request(packet.begin() + ipLength, packet.begin() + size);
            auto reply = request;
            reply[0] = qirvo::net::kIcmpEchoReply;

            auto otherIdentifier = reply;
            otherIdentifier[4] ^= 0x5A;
            send(fd, otherIdentifier);
            auto earlierSequence = reply;
            earlierSequence[7] = static_cast<unsigned char>(earlierSequence[7] - 1);
            send(fd, earlierSequence);
            // Destination unreachable, quoting the request's IP header and
            // first eight bytes: an error report, not an echo reply.
            std::vector<unsigned char> unreachable = {3, 1, 0, 0, 0, 0, 0, 0};
            unreachable.insert(unreachable.end(), packet.begin(), packet.begin() + ipLength + 8);
            send(fd, unreachable);
            if (answerTruly) send(fd, reply);
        }
        close(fd);
    }

    std::atomic<bool> ready_{false};
    std::atomic<bool> done_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

TEST_P(IcmpEchoInNamespace, DecoysAreNotTakenForOurReply) {
    Responder responder(*ns_, false);
    inside([&] {
        IcmpEchoClient client(GetParam());
        const EchoResult result = client.echo(kSilentLoopback, 1000, qirvo::net::pollWait);
        EXPECT_EQ(result.outcome, EchoOutcome::TimedOut);
        EXPECT_GE(result.timeMs, 1000);
    });
    EXPECT_EQ(responder.requestsSeen(), 1);
    EXPECT_FALSE(responder.failed());
}

TEST_P(IcmpEchoInNamespace, TrueReplyAfterDecoysIsTaken) {
    Responder responder(*ns_, true);
    inside([&] {
        IcmpEchoClient client(GetParam());
        for (int i = 0; i < 3; ++i) {
            const EchoResult result = client.echo(kSilentLoopback, 1000, qirvo::net::pollWait);
            EXPECT_EQ(result.outcome, EchoOutcome::Reply);
            EXPECT_LT(result.timeMs, 1000);
        }
    });
    EXPECT_EQ(responder.requestsSeen(), 3);
    EXPECT_FALSE(responder.failed());
}

INSTANTIATE_TEST_SUITE_P(Sockets, IcmpEchoInNamespace,
                         ::testing::Values(EchoSocketKind::Datagram, EchoSocketKind::Raw),
                         [](const auto& info) {
                             return info.param == EchoSocketKind::Raw ? "Raw" : "Datagram";
                         });

// Which socket the client takes depends on what the namespace admits.
TEST(IcmpEchoSocketChoice, DatagramWhereAdmittedRawOtherwise) {
    qirvo::test::NetworkNamespace ns("icmpsock");
    if (!ns.available()) GTEST_SKIP() << "SKIPPED: " << ns.reason();
    struct Case {
        const char* range;
        EchoSocketKind asked;
        EchoOutcome outcome;
        EchoSocketKind used;
    };
    const Case cases[] = {
        {"0 2147483647", EchoSocketKind::Any, EchoOutcome::Reply, EchoSocketKind::Datagram},
        {"1 0", EchoSocketKind::Any, EchoOutcome::Reply, EchoSocketKind::Raw},
        {"1 0", EchoSocketKind::Datagram, EchoOutcome::SocketRefused, EchoSocketKind::Any},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        ASSERT_TRUE(ns.sysctl("net.ipv4.ping_group_range", c.range));
        std::thread thread([&] {
            ASSERT_TRUE(ns.enterOnThisThread());
            IcmpEchoClient client(c.asked);
            EXPECT_EQ(client.echo("127.0.0.1", 1000, qirvo::net::pollWait).outcome, c.outcome);
            EXPECT_EQ(client.lastSocketKind(), c.used);
        });
        thread.join();
    }
}

}  // namespace
