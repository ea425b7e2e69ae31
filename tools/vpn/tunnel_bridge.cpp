#include "tunnel_bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "ambient_capability.h"
#include "line_splitter.h"
#include "management_text.h"
#include "client_commands.h"
#include "games_in_tunnel.h"
#include "network_restart.h"
#include "openvpn_routes.h"
#include "platform/io_channel.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "push_reply.h"
#include "tunnel_notices.h"

namespace qirvo::vpn {

using platform::UniqueFd;

namespace {

// How long openvpn gets to close its tunnel after SIGTERM.
constexpr int kGracefulStopMs = 10000;

// In game mode openvpn takes none of the routes and name servers the
// server pushes: everything but the games keeps the machine's own.
constexpr const char* kIgnoredInGameMode[] = {"redirect-gateway", "redirect-private", "route ",
                                              "route-ipv6", "dhcp-option", "dns ",
                                              "block-outside-dns"};

int64_t nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The listening socket, whose name goes as soon as openvpn has connected
// and in any case when we end.
class ManagementListener {
public:
    bool open(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return false;
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd_.valid()) return false;
        unlink(path.c_str());  // left by a former run of ours that was killed
        // The folder is ours alone; the mode keeps the socket so as well.
        const mode_t old = umask(0177);
        const bool bound =
            bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        umask(old);
        if (!bound) return false;
        path_ = path;
        return listen(fd_.get(), 4) == 0;
    }
    ~ManagementListener() { close(); }

    int fd() const { return fd_.get(); }
    void close() {
        fd_.reset();
        if (!path_.empty()) unlink(path_.c_str());
        path_.clear();
    }

    // The next connection, when it comes from process peer; others are
    // dropped.
    UniqueFd acceptFrom(pid_t peer) {
        UniqueFd connection(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) return {};
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
            credentials.pid != peer) {
            return {};
        }
        return connection;
    }

private:
    UniqueFd fd_;
    std::string path_;
};

void wipe(std::string& secret) {
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

class Bridge {
public:
    explicit Bridge(BridgeSetup& setup)
        : setup_(setup), networkRestart_(setup.watchNetwork), games_(setup.gamesOnly) {}

    int run() {
        if (!listener_.open(setup_.managementSocket)) {
            say("vpn.exe: cannot make the management socket " + setup_.managementSocket + ": " +
                strerror(errno));
            return 1;
        }
        auto output = platform::makeOutputChannel();
        UniqueFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!output || !nothing.valid()) {
            say("vpn.exe: cannot make the channels to openvpn");
            return 1;
        }
        platform::ProcessStart request;
        request.program = setup_.openvpnProgram;
        request.arguments = {"openvpn"};
        request.arguments.insert(request.arguments.end(), setup_.openvpnOptions.begin(),
                                 setup_.openvpnOptions.end());
        request.arguments.insert(request.arguments.end(), {"--dev", kDeviceName, "--dev-type", "tun"});
        if (setup_.gamesOnly) {
            for (const char* option : kIgnoredInGameMode)
                request.arguments.insert(request.arguments.end(), {"--pull-filter", "ignore", option});
        }
        for (const char* word :
             {"--management", "", "unix", "--management-client", "--management-query-passwords"}) {
            request.arguments.push_back(*word ? word : setup_.managementSocket);
        }
        if (setup_.scriptsOff)
            request.arguments.insert(request.arguments.end(), {"--script-security", "1"});
        request.workDir = setup_.workDir;
        request.standardInput = setup_.openvpnInput >= 0 ? setup_.openvpnInput : nothing.get();
        request.standardOutput = output->theirs.get();
        request.standardError = output->theirs.get();
        request.parentDeathSignal = SIGTERM;
        int startError = 0;
        {
            const AmbientNetAdmin netAdmin;
            openvpn_ = platform::Process::start(request);
            startError = errno;
        }
        if (!openvpn_) {
            say("vpn.exe: cannot run " + setup_.openvpnProgram + ": " + strerror(startError));
            return 1;
        }
        output->theirs.reset();
        output_ = std::move(output->ours);
        return loop();
    }

private:
    int loop() {
        for (;;) {
            pollfd entries[8];
            int count = 0;
            const auto watch = [&](int fd) {
                if (fd >= 0) entries[count++] = {fd, POLLIN, 0};
                return fd >= 0 ? count - 1 : -1;
            };
            const int output = watch(output_.get());
            const int listener = watch(listener_.fd());
            const int management = watch(management_.get());
            const int stop = watch(setup_.stop->fd());
            const int client = watch(setup_.clientFd);
            const int network = watch(networkRestart_.fd());
            const int routes = watch(routes_.fd());
            if (output < 0) return finish();
            if (poll(entries, count, -1) < 0) {
                if (errno == EINTR) continue;
                say(std::string("vpn.exe: poll: ") + strerror(errno));
                return stopOpenvpn(1);
            }
            const auto ready = [&](int index) {
                return index >= 0 && (entries[index].revents & (POLLIN | POLLHUP | POLLERR));
            };
            if (ready(stop) && setup_.stop->asked()) return stopOpenvpn(0);
            if (ready(client) && !readClient()) {
                say("vpn.exe: the client has gone, the tunnel stops");
                return stopOpenvpn(0);
            }
            if (ready(routes)) routes_.take(openvpn_->pid());
            // Before the management lines: the routes openvpn set up before
            // it reports the tunnel up are its own, not a change.
            if (ready(network) && networkRestart_.readable(nowMs())) restartForNetwork();
            if (ready(listener)) acceptManagement();
            if (ready(management)) readManagement();
            if (ready(output)) readOutput();
        }
    }

    // Something came from the client: its commands, or the end of our
    // input (it ended in whatever way, crashed or killed): false then.
    bool readClient() {
        char buffer[4096];
        const ssize_t got = platform::readSome(setup_.clientFd, buffer, sizeof buffer);
        if (got <= 0) return false;
        for (const ClientCommand& command :
             readClientCommands(std::string_view(buffer, static_cast<size_t>(got)))) {
            switch (command.kind) {
                case ClientCommand::Kind::Game:
                    sayAll(games_.addGame(command.path));
                    break;
                case ClientCommand::Kind::Traffic:
                    say(tunnelBytesNotice(bytesIn_, bytesOut_));
                    sayAll(games_.traffic());
                    break;
                case ClientCommand::Kind::Unknown:
                    say("vpn.exe: unknown command from the client: " + command.path);
                    break;
            }
        }
        return true;
    }

    static void sayAll(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) say(line);
    }

    void readOutput() {
        char buffer[4096];
        const ssize_t got = platform::readSome(output_.get(), buffer, sizeof buffer);
        if (got <= 0) {
            const std::string rest = outputLines_.takeRest();
            if (!rest.empty()) forward(rest);
            output_.reset();
            return;
        }
        outputLines_.feed(std::string_view(buffer, static_cast<size_t>(got)),
                          [this](std::string_view line) { forward(line); });
    }

    // openvpn's log lines go on as they are, except its echo of our
    // management commands: one of them names the account.
    void forward(std::string_view line) {
        if (line.find("MANAGEMENT: CMD ") != std::string_view::npos) return;
        if (auto farEnd = farEndOfPushReply(line)) farEnd_ = std::move(*farEnd);
        say(std::string(line));
    }

    void acceptManagement() {
        UniqueFd connection = listener_.acceptFrom(openvpn_->pid());
        if (!connection.valid()) return;
        management_ = std::move(connection);
        // Nobody else may come in now; the socket's name goes.
        listener_.close();
        send("state on\nbytecount 1\n");
    }

    void readManagement() {
        char buffer[4096];
        const ssize_t got = platform::readSome(management_.get(), buffer, sizeof buffer);
        if (got <= 0) {
            management_.reset();
            return;
        }
        managementLines_.feed(std::string_view(buffer, static_cast<size_t>(got)),
                              [this](std::string_view line) { onManagementLine(line); });
    }

    void onManagementLine(std::string_view text) {
        const ManagementLine line = readManagementLine(text);
        switch (line.note) {
            case ManagementNote::NeedAuth: {
                // Asked again after a restart: the same answers.
                std::string commands = authCommands(setup_.userName, setup_.password);
                send(commands);
                wipe(commands);
                break;
            }
            case ManagementNote::AuthFailed:
                say(std::string(kAuthFailedNotice));
                break;
            case ManagementNote::Connected: {
                if (line.localAddress.empty()) break;
                const auto found = findInterfaceAddress(line.localAddress);
                const std::string device = found ? found->device : "tun";
                const std::string netmask = found ? found->netmask : "255.255.255.255";
                say(addressNotice(line.localAddress, netmask, device));
                networkRestart_.tunnelUp(device, line.remoteAddress);
                // The client acts on a state from the line after the one
                // that brought it; openvpn may stay quiet for long now.
                say(upNotice(device));
                say(farEndNotice(farEnd_.empty() ? firstAddressOfSubnet(line.localAddress, netmask)
                                                 : farEnd_));
                sayAll(games_.tunnelUp(device, line.localAddress));
                break;
            }
            case ManagementNote::Reconnecting:
                networkRestart_.tunnelRestarting();
                games_.tunnelDown();
                farEnd_.clear();
                say(restartNotice(line.reason));
                break;
            case ManagementNote::ByteCount:
                bytesIn_ = line.bytesIn;
                bytesOut_ = line.bytesOut;
                break;
            case ManagementNote::Other:
                break;
        }
    }

    void restartForNetwork() {
        say("vpn.exe: the network has changed, the tunnel restarts");
        networkRestart_.tunnelRestarting();
        send("signal SIGUSR1\n");
    }

    void send(const std::string& command) {
        if (!management_.valid()) return;
        if (!platform::writeMessage(management_.get(), command.data(), command.size()))
            management_.reset();
    }

    // openvpn has closed its output: it is ending or has ended.
    int finish() {
        games_.tunnelDown();
        uint32_t code = platform::kStillActive;
        if (!openvpn_->waitForExit(std::chrono::milliseconds(kGracefulStopMs))) {
            openvpn_->terminate(1);
            code = 1;
        } else if (!openvpn_->exitCode(code) || code == platform::kStillActive) {
            code = 1;
        }
        removeLeftRoutes();
        return static_cast<int>(code);
    }

    // SIGTERM lets openvpn take its addresses and routes away and tell the
    // server; one that does not end in time is killed. The route of games
    // goes first, while the tunnel's device is still there.
    int stopOpenvpn(int code) {
        games_.tunnelDown();
        kill(openvpn_->pid(), SIGTERM);
        const int64_t deadline = nowMs() + kGracefulStopMs;
        while (output_.valid()) {
            const int64_t left = deadline - nowMs();
            if (left <= 0) break;
            pollfd entry{output_.get(), POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left)) > 0) readOutput();
        }
        if (output_.valid()) openvpn_->terminate(1);
        finish();
        return code;
    }

    // What openvpn added outside its device and did not take away itself,
    // killed or crashed, goes now.
    void removeLeftRoutes() {
        const int removed = routes_.removeLeft(openvpn_->pid());
        if (removed > 0)
            say("vpn.exe: removed " + std::to_string(removed) + " route(s) openvpn left behind");
    }

    BridgeSetup& setup_;
    ManagementListener listener_;
    std::unique_ptr<platform::Process> openvpn_;
    UniqueFd output_;
    UniqueFd management_;
    LineSplitter outputLines_;
    LineSplitter managementLines_;
    NetworkRestart networkRestart_;
    // Listening before openvpn starts, so that no route of its is missed.
    OpenvpnRoutes routes_;
    GamesInTunnel games_;
    std::string farEnd_;  // the server's address inside the tunnel, from the log
    uint64_t bytesIn_ = 0;
    uint64_t bytesOut_ = 0;
};

}  // namespace

void say(const std::string& line) {
    // Nobody may read us any more; we go on all the same.
    platform::writeAll(STDOUT_FILENO, line + "\n");
}

int runTunnelBridge(BridgeSetup& setup) {
    const int code = Bridge(setup).run();
    wipe(setup.userName);
    wipe(setup.password);
    return code;
}

}  // namespace qirvo::vpn
