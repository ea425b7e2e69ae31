#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "child_lines.h"
#include "scoped_environment.h"

namespace qirvo::test {

// The local tunnel server (tunnel_server of the operator stack) for one
// test, or the reason this machine cannot run it.
struct TunnelServer {
    std::unique_ptr<ChildLines> process;
    std::string node;           // "ADDRESS PORT", the server list's value
    std::string tunnelAddress;  // the server's own address inside the tunnel
    std::string poolPrefix;     // "10.214.N.", the addresses clients get
    std::string networkNamespace;  // where the server runs
    std::string skipReason;     // set when the machine cannot run it
    std::string failure;        // set when it should have run and did not

    // options: tunnel_server's own (--keepalive PING RESTART, --no-exit-notify).
    static std::unique_ptr<TunnelServer> start(const std::vector<std::string>& options = {}) {
        auto server = std::make_unique<TunnelServer>();
        std::vector<std::string> words = {TUNNEL_SERVER};
        words.insert(words.end(), options.begin(), options.end());
        server->process = std::make_unique<ChildLines>(words);
        if (!server->process->started()) {
            server->failure = "cannot run " + std::string(TUNNEL_SERVER);
            return server;
        }
        // Making the namespace and starting openvpn: seconds, more on a
        // loaded machine.
        const auto line = server->process->readLine(120000);
        const std::regex ready(
            "tunnel server ready: node (\\S+ \\d+), server tunnel address "
            "((\\d+\\.\\d+\\.\\d+\\.)\\d+),.*, namespace (\\S+)");
        std::smatch match;
        if (line && std::regex_match(*line, match, ready)) {
            server->node = match[1];
            server->tunnelAddress = match[2];
            server->poolPrefix = match[3];
            server->networkNamespace = match[4];
            return server;
        }
        server->process->end(SIGTERM, 30000);
        const std::string said = line ? *line : "nothing";
        if (said.find("cannot run without root") != std::string::npos ||
            said.find("/dev/net/tun") != std::string::npos ||
            said.find("network namespace") != std::string::npos) {
            server->skipReason = said;
        } else {
            server->failure = "the tunnel server did not start: " + said;
        }
        return server;
    }

    // SIGUSR1: the openvpn server stops, the namespace stays.
    bool stopOpenvpn() {
        kill(process->pid(), SIGUSR1);
        return process->waitFor("tunnel server stopped", 60000).has_value();
    }

    // SIGUSR2: the openvpn server starts again in the same namespace.
    bool startOpenvpnAgain() {
        kill(process->pid(), SIGUSR2);
        const auto line = process->waitFor("tunnel server", 120000);
        return line && *line == "tunnel server started again";
    }

    // The server's own address, where the node points.
    std::string address() const { return node.substr(0, node.find(' ')); }

    // The host's side of the veth pair that leads to the server.
    std::string hostLink() const { return "qv" + std::to_string(process->pid()) + "h"; }
};

// One ICMP echo to address and its reply, within timeoutMs (needs root).
inline bool pingOnce(const std::string& address, int sequence, int timeoutMs) {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    icmphdr request{};
    request.type = ICMP_ECHO;
    request.un.echo.id = htons(static_cast<uint16_t>(getpid()));
    request.un.echo.sequence = htons(static_cast<uint16_t>(sequence));
    uint32_t sum = 0;
    const auto* words = reinterpret_cast<const uint16_t*>(&request);
    for (size_t i = 0; i < sizeof request / 2; ++i) sum += words[i];
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    request.checksum = static_cast<uint16_t>(~sum);
    bool answered = false;
    if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(sizeof request)) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!answered) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
            unsigned char packet[1500];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t got =
                recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (got < 20) continue;
            const size_t header = (packet[0] & 0x0f) * 4u;
            if (static_cast<size_t>(got) < header + sizeof(icmphdr)) continue;
            icmphdr reply;
            memcpy(&reply, packet + header, sizeof reply);
            answered = from.sin_addr.s_addr == to.sin_addr.s_addr && reply.type == ICMP_ECHOREPLY &&
                       reply.un.echo.id == request.un.echo.id &&
                       reply.un.echo.sequence == request.un.echo.sequence;
        }
    }
    close(fd);
    return answered;
}

// Lays out a client's folders under root as the end-to-end tests use them:
// "program" with the tunnel program (a copy of vpnProgram) and the files it
// expects beside it from clientFiles, and a private "runtime" and a "tmp".
inline void prepareClientFolders(const std::string& root, const std::string& vpnProgram,
                                 const std::string& clientFiles) {
    namespace fs = std::filesystem;
    for (const char* folder : {"program", "runtime", "tmp"})
        fs::create_directories(root + "/" + folder);
    fs::permissions(root + "/runtime", fs::perms::owner_all);
    fs::copy_file(vpnProgram, root + "/program/vpn.exe");
    for (const char* file : {"tovar.dat", "ca.crt"})
        fs::copy_file(clientFiles + "/" + file, root + "/program/" + file);
}

// The environment of a client driver whose folders prepareClientFolders laid
// out under root: its private runtime folder (instance guard, stop event)
// and temporary folder are the test's own, it draws offscreen, and it asks
// the operator's content and account services at these addresses.
inline void setClientEnvironment(ScopedEnvironment& environment, const std::string& root,
                                 const std::string& contentBase,
                                 const std::string& accountQuery) {
    environment.set("XDG_RUNTIME_DIR", root + "/runtime");
    environment.set("TMPDIR", root + "/tmp");
    environment.set("QT_QPA_PLATFORM", "offscreen");
    environment.set("QIRVO_E2E_PROGRAM_DIR", root + "/program");
    environment.set("QIRVO_E2E_CONTENT", contentBase);
    environment.set("QIRVO_E2E_ACCOUNT", accountQuery);
}

// Processes whose command name is name and whose current folder is folder.
inline std::vector<pid_t> processesIn(const std::string& name, const std::string& folder) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command != name) continue;
        std::error_code error;
        const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", error);
        std::ifstream status(entry.path() / "status");
        std::string line;
        bool zombie = false;
        while (std::getline(status, line))
            if (line.rfind("State:", 0) == 0) zombie = line.find('Z') != std::string::npos;
        if (!error && !zombie && cwd == folder) found.push_back(std::stoi(pid));
    }
    return found;
}

// "vpn.exe" and openvpn running from folder.
inline std::vector<pid_t> tunnelProcessesIn(const std::string& folder) {
    auto found = processesIn("vpn.exe", folder);
    for (pid_t pid : processesIn("openvpn", folder)) found.push_back(pid);
    return found;
}

// Asks a client driver to quit as a user would: true when its exit work was
// seen within boundMs. It is ended by signal in any case.
inline bool quitClient(ChildLines& client, int boundMs) {
    client.write("quit");
    const bool exitWorkDone = client.waitFor("exit work done", boundMs).has_value();
    client.end(SIGTERM, boundMs);
    return exitWorkDone;
}

// A client driver's lines for a failure's message, the clock's left out.
inline std::string clientLines(const ChildLines& client) {
    std::string all;
    for (const auto& line : client.seen())
        if (line.rfind("clock ", 0) != 0) all += line + "\n";
    return all;
}

}  // namespace qirvo::test
