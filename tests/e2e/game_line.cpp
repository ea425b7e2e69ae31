// A game's line in the end-to-end tests: a game server that names the side
// a request came by, and a game that asks it.
//
//   game_line serve ADDRESS PORT TUNNEL-PREFIX [ADDRESS6]
//       answers UDP datagrams and TCP connections on ADDRESS:PORT (and on
//       ADDRESS6:PORT) with "tunnel" when the request's source address
//       starts with TUNNEL-PREFIX (the tunnel's pool: it came through the
//       tunnel) and "direct" otherwise, followed by " from SOURCE". Prints
//       "serving" once it listens; runs until it is ended.
//   game_line ask udp|tcp ADDRESS PORT
//       asks once and prints the answer; "failed: WHY" and exit code 1 when
//       no answer came within 3 seconds. ADDRESS may be IPv6.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// How long ask waits for the first answer after connecting, or after sending its datagram.
constexpr int kAnswerBoundMs = 3000;

// Room for either an IPv4 or an IPv6 address. length is the size of the filled form, as bind and
// connect need it.
struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Tries IPv4 first, then IPv6, and returns false if neither fits. Fields that are not filled stay
// zero because storage is zero-initialised.
bool parse(const char* text, int port, Address& address) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        address.length = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        address.length = sizeof *v6;
        return true;
    }
    return false;
}

// Any family other than AF_INET is printed as IPv6.
std::string text(const sockaddr_storage& address) {
    char buffer[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, buffer,
                  sizeof buffer);
    else
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, buffer,
                  sizeof buffer);
    return buffer;
}

std::string answerFor(const sockaddr_storage& from, const std::string& tunnelPrefix) {
    const std::string source = text(from);
    return (source.rfind(tunnelPrefix, 0) == 0 ? "tunnel" : "direct") + std::string(" from ") +
           source;
}

// Written to standard output, so a caller reading the answer line reads the failure the same way.
int fail(const std::string& why) {
    std::printf("failed: %s\n", why.c_str());
    return 1;
}

// Opens a UDP and a TCP socket for each address. kinds runs parallel to entries, index by index,
// to tell poll's results apart.
int serve(const std::vector<Address>& addresses, const std::string& tunnelPrefix) {
    std::vector<pollfd> entries;
    std::vector<int> kinds;
    for (const Address& address : addresses) {
        for (const int kind : {SOCK_DGRAM, SOCK_STREAM}) {
            const int fd = socket(address.storage.ss_family, kind | SOCK_CLOEXEC, 0);
            const int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            // Any socket, bind or listen failure ends the run before "serving" is printed, so a
            // caller waiting for that line never sees it.
            if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address.storage),
                               address.length) != 0 ||
                (kind == SOCK_STREAM && listen(fd, 16) != 0))
                return fail(std::string("listen: ") + strerror(errno));
            entries.push_back({fd, POLLIN, 0});
            kinds.push_back(kind);
        }
    }
    // Flushed so that a reader on a pipe sees it at once.
    std::printf("serving\n");
    std::fflush(stdout);
    for (;;) {
        // Waits without limit. A signal's interruption goes round again; any other poll error ends
        // the server with 1.
        if (poll(entries.data(), entries.size(), -1) < 0 && errno != EINTR) return 1;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].revents == 0) continue;
            sockaddr_storage from{};
            socklen_t size = sizeof from;
            char buffer[512];
            // The datagram's content is ignored; the answer goes back to its source address.
            if (kinds[i] == SOCK_DGRAM) {
                if (recvfrom(entries[i].fd, buffer, sizeof buffer, 0,
                             reinterpret_cast<sockaddr*>(&from), &size) < 0)
                    continue;
                const std::string answer = answerFor(from, tunnelPrefix);
                sendto(entries[i].fd, answer.data(), answer.size(), 0,
                       reinterpret_cast<sockaddr*>(&from), size);
            } else {
                // The answer is sent as soon as the connection is accepted and the connection is
                // then closed, so a TCP asker sends nothing. MSG_NOSIGNAL keeps a peer that
                // already left from ending the server with SIGPIPE.
                const int connection =
                    accept4(entries[i].fd, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
                if (connection < 0) continue;
                const std::string answer = answerFor(from, tunnelPrefix);
                send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
                close(connection);
            }
        }
    }
}

int ask(const std::string& protocol, const Address& server) {
    const bool tcp = protocol == "tcp";
    // connect on UDP fixes the peer, so recv below only takes that server's datagrams.
    const int fd = socket(server.storage.ss_family, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(strerror(errno));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&server.storage), server.length) != 0)
        return fail(strerror(errno));
    // UDP needs a datagram to draw an answer. For TCP the accept alone makes the server answer.
    if (!tcp && send(fd, "who", 3, 0) != 3) return fail(strerror(errno));
    pollfd entry{fd, POLLIN, 0};
    // Both a timeout (0) and a poll error count as no answer.
    if (poll(&entry, 1, kAnswerBoundMs) <= 0) return fail("no answer");
    char buffer[512];
    // One byte is held back for the terminator. A single recv takes one datagram, or the first
    // bytes of the TCP answer.
    const ssize_t got = recv(fd, buffer, sizeof buffer - 1, 0);
    if (got <= 0) return fail(got < 0 ? strerror(errno) : "closed");
    buffer[got] = 0;
    std::printf("%s\n", buffer);
    return 0;
}

}  // namespace

// serve needs at least four words; a fifth is an IPv6 address on the same port, and more are
// ignored. ask needs exactly four. A port that is not a number makes std::stoi throw.
int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() >= 4 && words[0] == "serve") {
        std::vector<Address> addresses(1);
        const int port = std::stoi(words[2]);
        if (!parse(words[1].c_str(), port, addresses[0])) return fail("no address");
        if (words.size() >= 5) {
            addresses.emplace_back();
            if (!parse(words[4].c_str(), port, addresses[1])) return fail("no address");
        }
        return serve(addresses, words[3]);
    }
    if (words.size() == 4 && words[0] == "ask") {
        Address server;
        if (!parse(words[2].c_str(), std::stoi(words[3]), server)) return fail("no address");
        return ask(words[1], server);
    }
    std::fprintf(stderr, "usage: game_line serve ADDRESS PORT TUNNEL-PREFIX [ADDRESS6] | "
                         "game_line ask udp|tcp ADDRESS PORT\n");
    // Exit code 2 for wrong usage, apart from the 1 of a failed serve or ask.
    return 2;
}
