// "vpn.exe", the tunnel program the client starts: it takes the client's
// command line, asks for the account name and password on its standard
// output and reads them from its standard input, and runs openvpn with
// them, reporting the tunnel's state in the lines the client reads.
// See tunnel_bridge.h for how openvpn is driven.
//
// Installed for users, it holds CAP_NET_ADMIN as a file capability and
// trusts nothing from its caller then (ambient_capability.h): openvpn comes
// from a fixed path, with a cleared environment; only the client's own
// options are taken; the configuration is read and checked here
// (config_check.h) and openvpn reads that checked text from its standard
// input, never the file again; and --script-security 1 comes last.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ambient_capability.h"
#include "config_check.h"
#include "credential_answer.h"
#include "platform/io_channel.h"
#include "platform/named_event.h"
#include "platform/private_dir.h"
#include "platform/program_lookup.h"
#include "platform/termination_signals.h"
#include "platform/unique_fd.h"
#include "platform/whole_file.h"
#include "tunnel/tunnel_program_texts.h"
#include "tunnel_bridge.h"
#include "tunnel_notices.h"
#include "vpn_arguments.h"

namespace {

using namespace qirvo;
using namespace qirvo::vpn;

// openvpn as run with a capability: never looked up on the caller's PATH.
const char* const kFixedOpenvpn = QIRVO_OPENVPN_PROGRAM;
// All the environment openvpn gets then.
const char* const kCleanPath = "/usr/sbin:/usr/bin:/sbin:/bin";
// A client configuration is a few kilobytes; anything near this is not one.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

int refuse(const std::string& why) {
    say("vpn.exe: " + why);
    return 1;
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The configuration's text, read and checked once, in a descriptor of our
// own that openvpn gets as its standard input. Invalid when refused; why
// says so.
platform::UniqueFd checkedConfig(const std::string& path, std::string& why) {
    std::string text;
    const platform::WholeFileRules rules{.maxBytes = kMaxConfigBytes};
    if (platform::readWholeFile(path, rules, text) != platform::WholeFileResult::Read) {
        why = "cannot read the configuration file " + path +
              " (a regular file of at most 1 MiB this user may read)";
        return {};
    }
    if (const auto refusal = checkConfigText(text)) {
        why = "the configuration file " + path + " is refused: " + describeRefusal(*refusal);
        return {};
    }
    platform::UniqueFd copy(memfd_create("vpn-config", MFD_CLOEXEC));
    if (!copy.valid() || !writeAll(copy.get(), text) || lseek(copy.get(), 0, SEEK_SET) != 0) {
        why = std::string("cannot hold the configuration for openvpn: ") + strerror(errno);
        return {};
    }
    return copy;
}

// One read of standard input, waiting also for the stop and termination
// descriptors. Nothing when we were stopped or the input ended.
std::optional<std::string> readAnswer(int stopFd, int terminationFd, bool& stopped) {
    pollfd entries[3] = {
        {STDIN_FILENO, POLLIN, 0}, {stopFd, POLLIN, 0}, {terminationFd, POLLIN, 0}};
    for (;;) {
        if (poll(entries, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (entries[1].revents != 0 || entries[2].revents != 0) {
            stopped = true;
            return std::nullopt;
        }
        if (entries[0].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = platform::readSome(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        return std::string(buffer, static_cast<size_t>(got));
    }
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const ParsedArguments parsed =
        parseVpnArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.arguments) {
        say("vpn.exe: " + parsed.error);
        say(kVpnUsage);
        return 2;
    }
    const VpnArguments& arguments = *parsed.arguments;
    const bool guarded = runsWithRightsOfItsOwn();
    if (guarded) {
        dropEffectiveCapabilities();
        const std::string refused = refusedCapableOption(arguments.openvpnOptions);
        if (!refused.empty()) {
            say("vpn.exe: " + refused);
            return 2;
        }
    }

    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return refuse("cannot read the working folder");
    BridgeSetup setup;
    setup.workDir = cwd;
#ifdef QIRVO_VPN_WITHOUT_NETWORK_WATCH
    // Built so for a test that shows what the watch is for.
    setup.watchNetwork = false;
#endif
    const std::string config = resolveInFolder(cwd, arguments.configFile);
    platform::UniqueFd configCopy;
    if (guarded) {
        std::string why;
        configCopy = checkedConfig(config, why);
        if (!configCopy.valid()) return refuse(why);
        setup.openvpnInput = configCopy.get();
        setup.openvpnOptions = {"--auth-user-pass", "--config", "stdin"};
        setup.scriptsOff = true;
    } else {
        if (access(config.c_str(), R_OK) != 0)
            return refuse("cannot read the configuration file " + config + ": " + strerror(errno));
        setup.openvpnOptions = {"--auth-user-pass", "--config", config};
    }
    for (size_t i = 0; i < arguments.openvpnOptions.size(); ++i) {
        std::string word = arguments.openvpnOptions[i];
        if (i > 0 && arguments.openvpnOptions[i - 1] == "--ca") {
            word = resolveInFolder(cwd, word);
            if (access(word.c_str(), R_OK) != 0)
                return refuse("cannot read the CA file " + word + ": " + strerror(errno));
        }
        setup.openvpnOptions.push_back(word);
    }

    // The stop event lives as long as we do: the thread waiting on it is
    // never joined, and the process's end lets go of the event.
    auto* stopEvent = platform::NamedEvent::createOrOpen(arguments.stopEventName).release();
    if (stopEvent == nullptr)
        return refuse("cannot open the stop event \"" + arguments.stopEventName + "\"");
    int stopPipe[2];
    if (pipe2(stopPipe, O_CLOEXEC) != 0) return refuse("cannot make a pipe");
    std::thread([stopEvent, writeEnd = stopPipe[1]] {
        if (stopEvent->wait(-1)) {
            [[maybe_unused]] ssize_t n = write(writeEnd, "s", 1);
        } else {
            // Ending the process still stops the tunnel.
            say("vpn.exe: cannot watch the stop event");
        }
    }).detach();
    setup.stopFd = stopPipe[0];
    setup.terminationFd = platform::installTerminationSignals();

    // The prompt goes out in one write: the client looks for it whole in
    // one read.
    const std::string prompt(tunnel::kCredentialPrompt);
    if (write(STDOUT_FILENO, prompt.data(), prompt.size()) < 0) return 1;
    bool stopped = false;
    const struct {
        const char* what;
        std::string* into;
    } answers[] = {{"account name", &setup.userName}, {"password", &setup.password}};
    for (const auto& answer : answers) {
        const auto read = readAnswer(setup.stopFd, setup.terminationFd, stopped);
        if (stopped) return 0;
        if (!read) return refuse(std::string("standard input ended before the ") + answer.what);
        CredentialAnswer checked = readCredentialAnswer(*read, answer.what);
        if (!checked.text) return refuse(checked.error);
        *answer.into = std::move(*checked.text);
    }
    if (setup.userName.empty()) {
        say(std::string(kEmptyUserNameNotice));
        return 1;
    }

    if (guarded) {
        setup.openvpnProgram = kFixedOpenvpn;
    } else {
        setup.openvpnProgram = platform::findProgram("openvpn", "").value_or("");
        if (setup.openvpnProgram.empty()) return refuse("openvpn was not found on the PATH");
    }
    const auto folder = platform::userRuntimeDir();
    if (!folder) return refuse("no private folder for the management socket");
    setup.managementSocket = *folder + "/vpn-management-" + std::to_string(getpid());
    if (guarded) {
        clearenv();
        setenv("PATH", kCleanPath, 1);
    }
    return runTunnelBridge(setup);
}
