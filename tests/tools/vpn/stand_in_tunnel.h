/*
 * Gives tests a small network of their own. TunDevice makes a tun device inside a test namespace.
 * TunPump copies packets between two such devices on a thread. SideResponder answers on a fixed
 * port from a namespace. TunPump and SideResponder each own a background thread that waits in poll
 * on an eventfd; their destructors write to it and then join. A TunPump holds references to its
 * devices and keeps polling their descriptors, so it must be destroyed before either TunDevice
 * closes.
 */
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/network_namespace.h"

namespace qirvo::test {

// A tun device made in a namespace of the test's own, gone when the test
// lets go of it (nothing else holds it open). Where it cannot be made,
// valid() is false.
class TunDevice {
public:
    TunDevice(const NetworkNamespace& ns, const std::string& name) {
        // The device is made in the namespace of the thread that asks.
        std::thread([&] {
            if (!ns.enterOnThisThread()) return;
            fd_ = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
            if (fd_ < 0) return;
            ifreq request{};
            request.ifr_flags = IFF_TUN | IFF_NO_PI;
            // The request is value-initialised and only IFNAMSIZ - 1 bytes are copied, so the name
            // always ends in a zero byte; a longer name is cut short.
            std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
            // When the device cannot be attached, the descriptor is dropped, so valid() reports
            // false.
            if (ioctl(fd_, TUNSETIFF, &request) != 0) close();
        }).join();
    }
    ~TunDevice() { close(); }
    TunDevice(const TunDevice&) = delete;
    TunDevice& operator=(const TunDevice&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Closing the last descriptor removes the device.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Resetting to -1 makes a second close(), or the destructor after close(), do nothing.
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Two tun devices, one in each namespace, whose packets a thread carries
// across as they come: what openvpn and its server do, without crypto.
class TunPump {
public:
    TunPump(const TunDevice& a, const TunDevice& b)
        : stop_(eventfd(0, EFD_CLOEXEC)), thread_([this, &a, &b] { run(a.fd(), b.fd()); }) {}
    ~TunPump() {
        const uint64_t one = 1;
        // Adding one to the eventfd counter makes stop_ readable, which wakes the poll in run().
        [[maybe_unused]] auto n = write(stop_, &one, sizeof one);
        thread_.join();
        close(stop_);
    }
    TunPump(const TunPump&) = delete;
    TunPump& operator=(const TunPump&) = delete;

private:
    void run(int a, int b) {
        char packet[65536];
        for (;;) {
            pollfd entries[] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop_, POLLIN, 0}};
            // A failed poll, for example one interrupted by a signal, is simply retried.
            if (poll(entries, 3, -1) < 0) continue;
            // The stop check comes before any packet handling, so packets still waiting at that
            // moment are left unread.
            if (entries[2].revents != 0) return;
            for (int i = 0; i < 2; ++i) {
                if ((entries[i].revents & POLLIN) == 0) continue;
                // With IFF_NO_PI each read yields one whole IP packet with no header. The
                // 65536-byte buffer holds the largest one.
                const ssize_t got = read(entries[i].fd, packet, sizeof packet);
                if (got <= 0) continue;
                // A failed or short write drops the packet; nothing retries it.
                [[maybe_unused]] const ssize_t sent = write(entries[1 - i].fd, packet, got);
            }
        }
    }

    int stop_;
    std::thread thread_;
};

// Answers on port kPort of each of its addresses, over UDP and TCP, with
// its side's name and the address the request came from ("tunnel from
// 10.8.0.2"), so a test sees which way a request went and how it left.
class SideResponder {
public:
    static constexpr uint16_t kPort = 7777;

    SideResponder(const NetworkNamespace& ns, std::string side, std::vector<std::string> addresses)
        : side_(std::move(side)), stop_(eventfd(0, EFD_CLOEXEC)) {
        // The addresses are copied into the thread, which outlives the argument. ns is used only
        // before ready_ is set, while the constructor is still waiting.
        thread_ = std::thread([this, &ns, addresses] { run(ns, addresses); });
        while (!ready_) std::this_thread::yield();
    }
    ~SideResponder() {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = write(stop_, &one, sizeof one);
        thread_.join();
        close(stop_);
    }
    SideResponder(const SideResponder&) = delete;
    SideResponder& operator=(const SideResponder&) = delete;

    bool failed() const { return failed_; }
    // Requests that reached it, by family.
    int requests(int family) const { return family == AF_INET6 ? requests6_ : requests4_; }

private:
    static std::string textOf(const sockaddr_storage& from) {
        char text[INET6_ADDRSTRLEN] = {};
        if (from.ss_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(from).sin6_addr, text,
                      sizeof text);
        } else {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(from).sin_addr, text,
                      sizeof text);
        }
        return text;
    }

    // The text is tried as IPv4, then as IPv6. Text that is neither leaves ss_family at zero, so
    // socket() fails and failed_ is set. The descriptor is returned even when negative, and poll
    // ignores negative entries.
    int bound(const std::string& address, int type) {
        sockaddr_storage at{};
        socklen_t length = 0;
        auto& v4 = reinterpret_cast<sockaddr_in&>(at);
        auto& v6 = reinterpret_cast<sockaddr_in6&>(at);
        if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
            v4.sin_family = AF_INET;
            v4.sin_port = htons(kPort);
            length = sizeof v4;
        } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(kPort);
            length = sizeof v6;
        }
        const int fd = socket(at.ss_family, type | SOCK_CLOEXEC, 0);
        const int on = 1;
        // SO_REUSEADDR lets a later responder bind the same port while earlier TCP connections
        // linger.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), length) != 0 ||
            (type == SOCK_STREAM && listen(fd, 16) != 0)) {
            failed_ = true;
        }
        return fd;
    }

    void count(const sockaddr_storage& from) {
        if (from.ss_family == AF_INET6) {
            ++requests6_;
        } else {
            ++requests4_;
        }
    }

    void run(const NetworkNamespace& ns, const std::vector<std::string>& addresses) {
        std::vector<pollfd> entries;
        std::vector<int> types;
        // A failure to enter the namespace is recorded, but binding still goes ahead.
        if (!ns.enterOnThisThread()) failed_ = true;
        for (const auto& address : addresses) {
            for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
                entries.push_back({bound(address, type), POLLIN, 0});
                types.push_back(type);
            }
        }
        // The stop eventfd is always the last entry; entries and types stay index-aligned for the
        // sockets before it.
        entries.push_back({stop_, POLLIN, 0});
        ready_ = true;
        for (;;) {
            if (poll(entries.data(), entries.size(), -1) < 0) continue;
            if (entries.back().revents != 0) break;
            // i + 1 < size skips the stop entry at the end.
            for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
                if ((entries[i].revents & POLLIN) == 0) continue;
                sockaddr_storage from{};
                socklen_t length = sizeof from;
                char request[512];
                if (types[i] == SOCK_DGRAM) {
                    // A datagram longer than 512 bytes is truncated. Its content is never looked
                    // at: the sender's address alone forms the answer.
                    if (recvfrom(entries[i].fd, request, sizeof request, 0,
                                 reinterpret_cast<sockaddr*>(&from), &length) < 0) {
                        continue;
                    }
                    count(from);
                    const std::string answer = side_ + " from " + textOf(from);
                    sendto(entries[i].fd, answer.data(), answer.size(), 0,
                           reinterpret_cast<sockaddr*>(&from), length);
                } else {
                    // A TCP peer gets its answer as soon as it is accepted, without its request
                    // being read, and is then closed.
                    const int peer = accept4(entries[i].fd, reinterpret_cast<sockaddr*>(&from),
                                             &length, SOCK_CLOEXEC);
                    if (peer < 0) continue;
                    count(from);
                    const std::string answer = side_ + " from " + textOf(from);
                    send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
                    close(peer);
                }
            }
        }
        for (std::size_t i = 0; i + 1 < entries.size(); ++i) close(entries[i].fd);
    }

    std::string side_;
    int stop_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> requests4_{0};
    std::atomic<int> requests6_{0};
    std::thread thread_;
};

}  // namespace qirvo::test
