#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <stdexcept>

#include "platform/unique_fd.h"

namespace qirvo::test {

// A TCP socket bound to an ephemeral loopback port, which no other test can
// take while it lives. A listening one completes connections in the kernel
// whether or not they are ever accepted; one that does not listen refuses
// them.
class LoopbackPort {
public:
    enum class Listening { No, Yes };

    explicit LoopbackPort(Listening listening)
        : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (!fd_.valid() || bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            (listening == Listening::Yes && listen(fd_.get(), 8) != 0) ||
            getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot hold a loopback port");
        }
        port_ = ntohs(address.sin_port);
    }

    int fd() const { return fd_.get(); }
    std::uint16_t port() const { return port_; }

private:
    platform::UniqueFd fd_;
    std::uint16_t port_ = 0;
};

}  // namespace qirvo::test
