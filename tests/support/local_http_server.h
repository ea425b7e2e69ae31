#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/loopback_port.h"

namespace qirvo::test {

// An HTTP server on an ephemeral loopback port, running on its own thread
// for the life of the object. Routes are added before start().
class LocalHttpServer {
public:
    httplib::Server server;

    void start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        // The socket listens already; wait for the loop so stop() reaches it.
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~LocalHttpServer() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }

    // "http://127.0.0.1:<port>"
    std::string baseAddress() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int port_ = 0;
    std::thread thread_;
};

// A loopback address where nothing answers: the port is held by a socket
// that never listens, so no other test can take it while this lives.
class DeadAddress {
public:
    std::uint16_t port() const { return port_.port(); }
    std::string baseAddress() const { return "http://127.0.0.1:" + std::to_string(port()); }

private:
    LoopbackPort port_{LoopbackPort::Listening::No};
};

}  // namespace qirvo::test
