// "vpn.exe", the tunnel program the client starts: it takes the client's
// command line, asks for the account name and password on its standard
// output and reads them from its standard input, and runs openvpn with
// them, reporting the tunnel's state in the lines the client reads.
// See tunnel_bridge.h for how openvpn is driven.
//
// Installed for users, it holds CAP_NET_ADMIN as a file capability and
// trusts nothing from its caller then (ambient_capability.h): openvpn comes
// from a fixed path, with a cleared environment; only the client's own
// options are taken; the configuration is read only from the operator's
// file (operator_file.h) and checked against an allowed list
// (config_check.h), and openvpn reads the checked entries from its standard
// input, never the file; and --script-security 1 comes last.
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ambient_capability.h"
#include "config_check.h"
#include "credential_answer.h"
#include "operator_file.h"
#include "platform/io_channel.h"
#include "platform/private_dir.h"
#include "platform/program_lookup.h"
#include "platform/unique_fd.h"
#include "platform/whole_file.h"
#include "stop_request.h"
#include "tunnel/tunnel_program_texts.h"
#include "tunnel_bridge.h"
#include "tunnel_notices.h"
#include "vpn_arguments.h"

namespace {

using namespace qirvo;
using namespace qirvo::vpn;
using platform::UniqueFd;

// openvpn as run with a capability: never looked up on the caller's PATH.
const char* const kFixedOpenvpn = QIRVO_OPENVPN_PROGRAM;
// All the environment openvpn gets then.
const char* const kCleanPath = "/usr/sbin:/usr/bin:/sbin:/bin";
// A client configuration is a few kilobytes; anything near this is not one.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

// A step that cannot go on: the line said, and the exit code.
struct Refusal {
    std::string line;
    int code = 1;
};

// Nobody may read our memory (the password) or attach to us, whatever the
// kernel's rule for programs with file capabilities; a client that closes
// its end of a pipe we write to does not end us.
void protectProcess() {
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    signal(SIGPIPE, SIG_IGN);
}

std::optional<VpnArguments> readArguments(int argc, char** argv, bool guarded, Refusal& refusal) {
    ParsedArguments parsed = parseVpnArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.arguments) {
        refusal = {"vpn.exe: " + parsed.error + "\n" + kVpnUsage, 2};
        return std::nullopt;
    }
    if (guarded) {
        const std::string refused = refusedCapableOption(parsed.arguments->openvpnOptions);
        if (!refused.empty()) {
            refusal = {"vpn.exe: " + refused, 2};
            return std::nullopt;
        }
    }
    return std::move(parsed.arguments);
}

// With a capability, the operator's file only, checked, in a descriptor of
// our own that openvpn gets as its standard input. Without one, openvpn
// reads the file itself, as before.
bool prepareConfiguration(const std::string& config, bool guarded, BridgeSetup& setup,
                          UniqueFd& checkedCopy, Refusal& refusal) {
    if (!guarded) {
        if (access(config.c_str(), R_OK) != 0) {
            refusal = {"vpn.exe: cannot read the configuration file " + config + ": " +
                       strerror(errno)};
            return false;
        }
        setup.openvpnOptions = {"--auth-user-pass", "--config", config};
        return true;
    }
    std::string why;
    const auto text = readOperatorFile(config, kMaxConfigBytes, why);
    if (!text) {
        refusal = {"vpn.exe: " + why};
        return false;
    }
    const CheckedConfig checked = checkConfigText(*text);
    if (checked.refusal) {
        refusal = {"vpn.exe: the configuration file " + config +
                   " is refused: " + describeRefusal(*checked.refusal)};
        return false;
    }
    checkedCopy.reset(memfd_create("vpn-config", MFD_CLOEXEC));
    if (!checkedCopy.valid() || !platform::writeAll(checkedCopy.get(), checked.text) ||
        lseek(checkedCopy.get(), 0, SEEK_SET) != 0) {
        refusal = {std::string("vpn.exe: cannot hold the configuration for openvpn: ") +
                   strerror(errno)};
        return false;
    }
    setup.openvpnInput = checkedCopy.get();
    setup.openvpnOptions = {"--auth-user-pass", "--config", "stdin"};
    setup.scriptsOff = true;
    return true;
}

// The options after the configuration, a CA file named in our folder
// resolved there.
bool addCallerOptions(const VpnArguments& arguments, const std::string& folder,
                      BridgeSetup& setup, Refusal& refusal) {
    const auto& options = arguments.openvpnOptions;
    for (size_t i = 0; i < options.size(); ++i) {
        std::string word = options[i];
        if (i > 0 && options[i - 1] == "--ca") {
            word = resolveInFolder(folder, word);
            if (access(word.c_str(), R_OK) != 0) {
                refusal = {"vpn.exe: cannot read the CA file " + word + ": " + strerror(errno)};
                return false;
            }
        }
        setup.openvpnOptions.push_back(word);
    }
    return true;
}

// One read of the client's channel, unless a stop is asked for first.
// Nothing when we were stopped or the input ended.
std::optional<std::string> readAnswer(StopRequest& stop, bool& stopped) {
    pollfd entries[2] = {{STDIN_FILENO, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    for (;;) {
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (entries[1].revents != 0 && stop.asked()) {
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

// The prompt, in one write (the client looks for it whole in one read),
// then the account name and the password as the next two reads.
bool askCredentials(StopRequest& stop, BridgeSetup& setup, bool& stopped, Refusal& refusal) {
    const std::string prompt(tunnel::kCredentialPrompt);
    if (write(STDOUT_FILENO, prompt.data(), prompt.size()) < 0) {
        refusal = {};
        return false;
    }
    const struct {
        const char* what;
        std::string* into;
    } answers[] = {{"account name", &setup.userName}, {"password", &setup.password}};
    for (const auto& answer : answers) {
        const auto read = readAnswer(stop, stopped);
        if (stopped) return false;
        if (!read) {
            refusal = {std::string("vpn.exe: standard input ended before the ") + answer.what};
            return false;
        }
        CredentialAnswer checked = readCredentialAnswer(*read, answer.what);
        if (!checked.text) {
            refusal = {"vpn.exe: " + checked.error};
            return false;
        }
        *answer.into = std::move(*checked.text);
    }
    if (setup.userName.empty()) {
        refusal = {std::string(kEmptyUserNameNotice)};
        return false;
    }
    return true;
}

// openvpn's program, and the private folder for its management socket;
// with a capability, the environment is cleared last.
bool prepareOpenvpn(bool guarded, BridgeSetup& setup, Refusal& refusal) {
    if (guarded) {
        setup.openvpnProgram = kFixedOpenvpn;
    } else {
        setup.openvpnProgram = platform::findProgram("openvpn", "").value_or("");
        if (setup.openvpnProgram.empty()) {
            refusal = {"vpn.exe: openvpn was not found on the PATH"};
            return false;
        }
    }
    const auto folder = platform::userRuntimeDir();
    if (!folder) {
        refusal = {"vpn.exe: no private folder for the management socket"};
        return false;
    }
    setup.managementSocket = *folder + "/vpn-management-" + std::to_string(getpid());
    if (guarded) {
        clearenv();
        setenv("PATH", kCleanPath, 1);
    }
    return true;
}

int refuse(const Refusal& refusal) {
    if (!refusal.line.empty()) say(refusal.line);
    return refusal.code;
}

}  // namespace

int main(int argc, char** argv) {
    protectProcess();
    const bool guarded = runsWithRightsOfItsOwn();
    if (guarded) dropEffectiveCapabilities();

    Refusal refusal;
    const auto arguments = readArguments(argc, argv, guarded, refusal);
    if (!arguments) return refuse(refusal);

    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return refuse({"vpn.exe: cannot read the working folder"});
    BridgeSetup setup;
    setup.workDir = cwd;
#ifdef QIRVO_VPN_WITHOUT_NETWORK_WATCH
    // Built so for a test that shows what the watch is for.
    setup.watchNetwork = false;
#endif
    UniqueFd checkedCopy;
    if (!prepareConfiguration(resolveInFolder(cwd, arguments->configFile), guarded, setup,
                              checkedCopy, refusal) ||
        !addCallerOptions(*arguments, cwd, setup, refusal)) {
        return refuse(refusal);
    }

    std::string why;
    const auto stop = StopRequest::open(arguments->stopEventName, why);
    if (!stop) return refuse({"vpn.exe: " + why});
    setup.stop = stop.get();
    setup.clientFd = STDIN_FILENO;
    setup.gamesOnly = arguments->gamesOnly;

    bool stopped = false;
    if (!askCredentials(*stop, setup, stopped, refusal)) return stopped ? 0 : refuse(refusal);
    if (!prepareOpenvpn(guarded, setup, refusal)) return refuse(refusal);
    return runTunnelBridge(setup);
}
