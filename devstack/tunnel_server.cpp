// The operator's tunnel server on this machine: an openvpn server that
// checks account names and passwords with tunnel_verify, in a network
// namespace of its own joined to this host by a veth pair, so that the
// client's packets really cross the tunnel. Needs root (or CAP_NET_ADMIN
// and CAP_SYS_ADMIN) and /dev/net/tun.
//
// Usage: tunnel_server [--pki DIR] [--keepalive PING RESTART] [--no-exit-notify]
//                      [--push OPTION]...
// DIR holds ca.crt, server.crt and server.key (by default ../devstack/pki
// from this program's folder, where the build makes them). --keepalive sets
// the server's (and its clients') ping and restart times in seconds, 2 and
// 10 by default; operators often run 10 and 120. --no-exit-notify stops the
// server without telling its clients, as a server that crashed or that the
// network lost. --push gives the clients an option more, as operators push
// "redirect-gateway def1" or "route NET MASK net_gateway" (a test's clients
// then run in a network namespace of their own, never on this host). Once
// the server listens it prints one line:
//   tunnel server ready: node ADDRESS PORT, server tunnel address ADDRESS, pool NET/24, namespace
//   NAME
// SIGUSR1 stops the openvpn server and leaves the namespace (the client then
// loses its tunnel; "tunnel server stopped" follows), SIGUSR2 starts it
// again ("tunnel server started again"); SIGTERM, SIGINT, SIGHUP, or the end
// of the program that started this one, stop everything and remove the
// namespace and the veth pair. A line starting "tunnel server: cannot" tells why it could not
// start; the exit code is then 77 when this machine lacks what it needs (root, the tun device,
// network namespaces) and 1 otherwise.
#include <fcntl.h>
#include <ifaddrs.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devstack_process.h"
#include "platform/io_channel.h"
#include "platform/process.h"
#include "platform/termination_signals.h"
#include "platform/unique_fd.h"

namespace {

namespace fs = std::filesystem;
using qirvo::devstack::runProgram;
using qirvo::platform::UniqueFd;

constexpr int kMissingOnThisMachine = 77;
constexpr int kTunnelPort = 1194;
constexpr int kStartBoundMs = 60000;
constexpr int kStopBoundMs = 10000;

int g_signalWrite = -1;

// SIGUSR1 and SIGUSR2 reach the main loop as a byte each, in their order.
void onUsrSignal(int number) {
    const int saved = errno;
    const char byte = number == SIGUSR1 ? '1' : '2';
    [[maybe_unused]] ssize_t n = write(g_signalWrite, &byte, 1);
    errno = saved;
}

struct ServerOptions {
    std::string pki;
    int ping = 2;
    int restart = 10;
    bool exitNotify = true;
    std::vector<std::string> pushed;
};

// Empty when the command line reads, else why not.
std::string readOptions(int argc, char** argv, ServerOptions& options) {
    const auto seconds = [](const char* text, int& into) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end == text || *end != '\0' || value < 1 || value > 3600) return false;
        into = static_cast<int>(value);
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--pki" && i + 1 < argc) {
            options.pki = argv[++i];
        } else if (word == "--keepalive" && i + 2 < argc) {
            if (!seconds(argv[i + 1], options.ping) || !seconds(argv[i + 2], options.restart))
                return "--keepalive takes two numbers of seconds";
            i += 2;
        } else if (word == "--no-exit-notify") {
            options.exitNotify = false;
        } else if (word == "--push" && i + 1 < argc) {
            const std::string pushed = argv[++i];
            if (pushed.find_first_of("\"\n\\") != std::string::npos)
                return "--push takes an option without quotes, backslashes or line ends";
            options.pushed.push_back(pushed);
        } else {
            return "read the option " + word;
        }
    }
    return {};
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    return fs::path(std::string(path, static_cast<size_t>(n))).parent_path();
}

// A third octet for our two /24 ranges (10.213.N.0 for the veth pair,
// 10.214.N.0 for the tunnel pool) that no address of this host uses, so
// that runs side by side do not meet.
int freeSubnet() {
    std::vector<bool> taken(256, false);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
            const uint32_t address =
                ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
            if ((address >> 24) == 10 &&
                (((address >> 16) & 0xff) == 213 || ((address >> 16) & 0xff) == 214))
                taken[(address >> 8) & 0xff] = true;
        }
        freeifaddrs(list);
    }
    const int start = static_cast<int>(getpid() % 200) + 20;
    for (int i = 0; i < 200; ++i) {
        const int candidate = (start - 20 + i) % 200 + 20;
        if (!taken[candidate]) return candidate;
    }
    return -1;
}

// The namespace, the veth pair and the run folder, removed again in any
// case.
class Network {
public:
    explicit Network(int subnet)
        : id_(std::to_string(getpid())),
          namespace_("qirvo" + id_),
          hostSide_("qv" + id_ + "h"),
          serverSide_("qv" + id_ + "s"),
          net_("10.213." + std::to_string(subnet)),
          pool_("10.214." + std::to_string(subnet)) {}

    ~Network() {
        if (!made_) return;
        std::string ignored;
        runProgram({"ip", "link", "del", hostSide_}, ignored);
        runProgram({"ip", "netns", "del", namespace_}, ignored);
    }

    // Empty when done, else why not.
    std::string make() {
        std::string output;
        if (runProgram({"ip", "netns", "add", namespace_}, output) != 0)
            return "make the network namespace " + namespace_ + ": " + output;
        made_ = true;
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "link", "add", hostSide_, "type", "veth", "peer", "name", serverSide_, "netns",
             namespace_},
            {"ip", "addr", "add", hostAddress() + "/30", "dev", hostSide_},
            {"ip", "link", "set", hostSide_, "up"},
            {"ip", "-n", namespace_, "addr", "add", serverAddress() + "/30", "dev", serverSide_},
            {"ip", "-n", namespace_, "link", "set", serverSide_, "up"},
            {"ip", "-n", namespace_, "link", "set", "lo", "up"},
        };
        for (const auto& step : steps) {
            if (runProgram(step, output) != 0) return step[1] + " " + step[2] + ": " + output;
        }
        return {};
    }

    const std::string& name() const { return namespace_; }
    std::string hostAddress() const { return net_ + ".1"; }
    std::string serverAddress() const { return net_ + ".2"; }
    std::string poolNet() const { return pool_ + ".0"; }
    std::string serverTunnelAddress() const { return pool_ + ".1"; }

private:
    std::string id_, namespace_, hostSide_, serverSide_, net_, pool_;
    bool made_ = false;
};

std::string serverConfig(const Network& network, const ServerOptions& options,
                         const std::string& verifier, const std::string& runFolder) {
    const std::string& pki = options.pki;
    std::string pushes;
    for (const std::string& option : options.pushed) pushes += "push \"" + option + "\"\n";
    return "# The local operator's tunnel server.\n"
           "dev tun\n"
           "proto udp\n"
           "local " +
           network.serverAddress() +
           "\n"
           "port " +
           std::to_string(kTunnelPort) +
           "\n"
           "topology subnet\n"
           "server " +
           network.poolNet() +
           " 255.255.255.0\n"
           "ca " +
           pki +
           "/ca.crt\n"
           "cert " +
           pki +
           "/server.crt\n"
           "key " +
           pki +
           "/server.key\n"
           "dh none\n"
           // Clients bring an account, no certificate.
           "verify-client-cert none\n"
           "username-as-common-name\n"
           "duplicate-cn\n"
           "script-security 2\n"
           "auth-user-pass-verify " +
           verifier +
           " via-file\n"
           "tmp-dir " +
           runFolder +
           "\n"
           // By default a client notices a lost server within seconds, and
           // at once when the server stops.
           "keepalive " +
           std::to_string(options.ping) + " " + std::to_string(options.restart) + "\n" +
           (options.exitNotify ? "explicit-exit-notify 1\n" : "") + pushes + "verb 3\n";
}

class Server {
public:
    // Empty when the server listens, else why not.
    std::string start(const Network& network, const std::string& configPath,
                      const std::string& logPath) {
        auto output = qirvo::platform::makeOutputChannel();
        if (!output) return "make a channel";
        log_.close();
        log_.open(logPath, std::ios::app);
        pending_.clear();
        qirvo::platform::ProcessStart request;
        request.program = "/usr/bin/env";
        request.arguments = {"env",          "ip",      "netns",    "exec",
                             network.name(), "openvpn", "--config", configPath};
        request.standardOutput = output->theirs.get();
        request.standardError = output->theirs.get();
        request.parentDeathSignal = SIGTERM;
        process_ = qirvo::platform::Process::start(request);
        if (!process_) return std::string("run openvpn: ") + strerror(errno);
        output->theirs.reset();
        output_ = std::move(output->ours);
        // Listening once openvpn says its set-up is complete.
        std::string last;
        if (!readUntil("Initialization Sequence Completed", kStartBoundMs, last)) {
            stop();
            return "start openvpn (last words: " + last + ")";
        }
        return {};
    }

    int outputFd() const { return output_.get(); }
    bool running() const { return output_.valid(); }

    // Copies what openvpn wrote to its log; false once its output ended.
    bool drain() {
        std::string last;
        return readUntil("", 0, last);
    }

    void stop() {
        if (!process_) return;
        kill(process_->pid(), SIGTERM);
        std::string last;
        if (output_.valid()) readUntil("\x01", kStopBoundMs, last);
        uint32_t code = 0;
        if (process_->exitCode(code) && code == qirvo::platform::kStillActive)
            process_->terminate(1);
        output_.reset();
        process_.reset();
    }

private:
    // Reads openvpn's output into the log until a line holds wanted (true),
    // the output ends (false) or boundMs passes (true when wanted is empty).
    bool readUntil(const std::string& wanted, int boundMs, std::string& last) {
        for (;;) {
            pollfd entry{output_.get(), POLLIN, 0};
            const int n = poll(&entry, 1, boundMs);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return wanted.empty();
            char buffer[4096];
            const ssize_t got = qirvo::platform::readSome(output_.get(), buffer, sizeof buffer);
            if (got <= 0) {
                output_.reset();
                return false;
            }
            const std::string text(buffer, static_cast<size_t>(got));
            log_ << text << std::flush;
            pending_ += text;
            for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                last = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (!wanted.empty() && last.find(wanted) != std::string::npos) return true;
            }
            if (wanted.empty()) boundMs = 0;
        }
    }

    std::unique_ptr<qirvo::platform::Process> process_;
    UniqueFd output_;
    std::ofstream log_;
    std::string pending_;
};

int cannot(const std::string& what, int code = 1) {
    say("tunnel server: cannot " + what);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // A test that started us and died must not leave the namespace behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int termination = qirvo::platform::installTerminationSignals();
    int usrSignals[2];
    if (termination < 0 || pipe2(usrSignals, O_CLOEXEC | O_NONBLOCK) != 0)
        return cannot("make pipes");
    g_signalWrite = usrSignals[1];
    signal(SIGUSR1, onUsrSignal);
    signal(SIGUSR2, onUsrSignal);
    signal(SIGPIPE, SIG_IGN);
    ServerOptions options;
    if (const std::string wrong = readOptions(argc, argv, options); !wrong.empty())
        return cannot(wrong);

    if (geteuid() != 0) return cannot("run without root", kMissingOnThisMachine);
    {
        UniqueFd tun(open("/dev/net/tun", O_RDWR | O_CLOEXEC));
        if (!tun.valid())
            return cannot(std::string("open /dev/net/tun: ") + strerror(errno),
                          kMissingOnThisMachine);
    }

    const std::string folder = programFolder();
    if (options.pki.empty()) options.pki = folder + "/../devstack/pki";
    options.pki = fs::weakly_canonical(options.pki);
    const std::string& pki = options.pki;
    const std::string verifier = folder + "/tunnel_verify";
    for (const std::string& file : {pki + "/ca.crt", pki + "/server.crt", pki + "/server.key"}) {
        if (access(file.c_str(), R_OK) != 0) return cannot("read " + file);
    }
    if (access(verifier.c_str(), X_OK) != 0) return cannot("run " + verifier);

    const int subnet = freeSubnet();
    if (subnet < 0) return cannot("find a free private subnet");
    Network network(subnet);
    if (const std::string failed = network.make(); !failed.empty())
        return cannot(failed, kMissingOnThisMachine);

    const fs::path runFolder =
        fs::path(folder) / ".." / "devstack" / ("run-" + std::to_string(getpid()));
    std::error_code error;
    fs::create_directories(runFolder, error);
    fs::permissions(runFolder, fs::perms::owner_all, error);
    struct RemoveFolder {
        fs::path path;
        ~RemoveFolder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } removeRunFolder{runFolder};
    const std::string configPath = (runFolder / "server.conf").string();
    std::ofstream(configPath) << serverConfig(network, options, verifier, runFolder.string());

    Server server;
    const std::string logPath = (runFolder / ".." / "tunnel-server.log").string();
    if (const std::string failed = server.start(network, configPath, logPath); !failed.empty())
        return cannot(failed);
    say("tunnel server ready: node " + network.serverAddress() + " " + std::to_string(kTunnelPort) +
        ", server tunnel address " + network.serverTunnelAddress() + ", pool " + network.poolNet() +
        "/24, namespace " + network.name());

    for (;;) {
        pollfd entries[3] = {{termination, POLLIN, 0}, {usrSignals[0], POLLIN, 0}, {-1, POLLIN, 0}};
        if (server.running()) entries[2].fd = server.outputFd();
        if (poll(entries, 3, -1) < 0 && errno != EINTR) break;
        if (entries[0].revents != 0) break;
        char signalByte;
        while (entries[1].revents != 0 && read(usrSignals[0], &signalByte, 1) == 1) {
            if (signalByte == '1') {
                server.stop();
                say("tunnel server stopped: openvpn ended, namespace kept");
            } else if (server.running()) {
                say("tunnel server started again: it was running");
            } else if (const std::string failed = server.start(network, configPath, logPath);
                       failed.empty()) {
                say("tunnel server started again");
            } else {
                say("tunnel server: cannot " + failed);
            }
        }
        if (entries[2].revents != 0 && !server.drain()) say("tunnel server: openvpn ended");
    }
    server.stop();
    return 0;
}
