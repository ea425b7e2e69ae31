/*
 * A worker thread does all the network work, and the test thread only reads counters. run() enters
 * the namespace, opens a non-blocking raw ICMP socket and loops. Each pass waits for packets or
 * the next due reply, passes every received packet to take(), and sends whatever is due through
 * send(). take() counts each request per destination, asks the rule, and queues a rewritten reply.
 * The counts and addresses are shared under lock_, while the flags and the request total are
 * atomics.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "net/icmp_echo.h"
#include "support/network_namespace.h"

namespace qirvo::test {

// Answers echo requests inside a network namespace in place of its kernel
// (the namespace has net.ipv4.icmp_echo_ignore_all=1), as a rule decides for
// each request: at once, late, or not at all. The reply goes out from the
// address the request was sent to. These kernels have no netem; this is
// how the tests make a slow or lossy host.
class EchoResponder {
public:
    // How to answer the n-th request (from 0) that reached one address:
    // after the delay, or never.
    using Rule = std::function<std::optional<std::chrono::milliseconds>(in_addr to, int n)>;

    // thread_ is declared last, so every other member exists before run() starts. The spin waits
    // for run() to set ready_ after entering the namespace and opening the socket, or after
    // failing to; failed() is meaningful from then on.
    EchoResponder(const NetworkNamespace& ns, Rule rule)
        : rule_(std::move(rule)), thread_([this, &ns] { run(ns); }) {
        while (!ready_) std::this_thread::yield();
    }
    ~EchoResponder() {
        // run() looks at done_ at least every 20 ms, so the join returns about that soon.
        done_ = true;
        thread_.join();
    }
    EchoResponder(const EchoResponder&) = delete;
    EchoResponder& operator=(const EchoResponder&) = delete;

    bool failed() const { return failed_; }
    int requestsSeen() const { return requests_; }
    // The addresses requests were sent to so far.
    std::size_t addressesSeen() const {
        std::lock_guard lock(lock_);
        return addresses_.size();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        std::vector<unsigned char> message;
        in_addr from{};
        in_addr to{};
    };

    void send(int fd, const Pending& reply) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr = reply.to;
        // The source address is chosen through IP_PKTINFO.
        alignas(cmsghdr) std::array<unsigned char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
        iovec data{const_cast<unsigned char*>(reply.message.data()), reply.message.size()};
        msghdr message{};
        message.msg_name = &to;
        message.msg_namelen = sizeof to;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        // reply.from holds the request's destination, so IP_PKTINFO makes the reply come from the
        // address that was pinged.
        info.ipi_spec_dst = reply.from;
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
        // A short or failed send marks the responder failed rather than retrying.
        if (sendmsg(fd, &message, 0) != static_cast<ssize_t>(reply.message.size())) failed_ = true;
    }

    void take(const unsigned char* packet, std::size_t size, std::vector<Pending>& queue) {
        const auto header = net::parseIcmpPacket(packet, size, true);
        if (!header || header->type != net::kIcmpEchoRequest) return;
        ++requests_;
        in_addr source{};
        in_addr destination{};
        // The raw socket delivers the IPv4 header too; bytes 12 to 15 are its source address and
        // 16 to 19 its destination.
        std::memcpy(&source, packet + 12, 4);
        std::memcpy(&destination, packet + 16, 4);
        int n = 0;
        {
            std::lock_guard lock(lock_);
            addresses_.insert(destination.s_addr);
            // The post-increment gives the first request to an address n = 0, the next n = 1, and
            // so on.
            n = counts_[destination.s_addr]++;
        }
        const auto delay = rule_(destination, n);
        if (!delay) return;
        // The low nibble of the first byte is the header length in 32-bit words: 0x45 gives 5 * 4
        // = 20 bytes to skip.
        const std::size_t ipLength = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
        // Pending is ordered due, message, from, to, so from gets the request's destination and to
        // its source.
        Pending reply{Clock::now() + *delay,
                      std::vector<unsigned char>(packet + ipLength, packet + size), destination,
                      source};
        reply.message[0] = net::kIcmpEchoReply;
        // The checksum field must be zero while the checksum is computed. Identifier, sequence and
        // payload stay as they were.
        reply.message[2] = reply.message[3] = 0;
        const std::uint16_t sum = net::internetChecksum(reply.message.data(), reply.message.size());
        std::memcpy(&reply.message[2], &sum, 2);
        queue.push_back(std::move(reply));
    }

    void run(const NetworkNamespace& ns) {
        const int fd = ns.enterOnThisThread()
                           ? socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP)
                           : -1;
        if (fd < 0) failed_ = true;
        ready_ = true;
        if (fd < 0) return;
        std::vector<Pending> queue;
        std::array<unsigned char, 1500> packet;
        while (!done_) {
            int timeoutMs = 20;  // and look at done_ again
            if (!queue.empty()) {
                const auto next = std::min_element(queue.begin(), queue.end(),
                                                   [](auto& a, auto& b) { return a.due < b.due; });
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(next->due - Clock::now());
                // If the next reply is due in 7.2 ms, ceil gives 8 and poll waits 8 ms. An overdue
                // reply clamps to 0, and one due in 50 ms clamps to 20.
                timeoutMs = std::clamp<int>(static_cast<int>(left.count()), 0, timeoutMs);
            }
            pollfd entry{fd, POLLIN, 0};
            // The poll result is not checked: the socket is non-blocking, so the recv loop below
            // simply stops when nothing is left.
            poll(&entry, 1, timeoutMs);
            for (;;) {
                const ssize_t size = recv(fd, packet.data(), packet.size(), 0);
                if (size <= 0) break;
                take(packet.data(), static_cast<std::size_t>(size), queue);
            }
            const auto now = Clock::now();
            // Every reply whose time has come goes out in this pass, and erase hands back the next
            // entry.
            for (auto it = queue.begin(); it != queue.end();) {
                if (it->due > now) {
                    ++it;
                    continue;
                }
                send(fd, *it);
                it = queue.erase(it);
            }
        }
        close(fd);
    }

    Rule rule_;
    mutable std::mutex lock_;
    std::map<in_addr_t, int> counts_;
    std::set<in_addr_t> addresses_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> done_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace qirvo::test
