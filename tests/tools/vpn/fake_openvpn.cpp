// Stands in for openvpn behind "vpn.exe" in tests, without a tun device.
// It connects to the management socket it is given (--management PATH unix
// --management-client) and follows the scenario in the file named by
// $QIRVO_FAKE_OPENVPN_SCENARIO ("scenario" in its current folder when the
// variable is not set, as when "vpn.exe" cleared the environment), one step
// a line:
//   log TEXT     a line on standard output
//   mgmt TEXT    a line to the management interface
//   auth         asks for the credentials and waits for both commands
//   caps         logs its CapEff and CapAmb lines of /proc/self/status
//   env          records the name of each variable of its environment ("env NAME")
//   wait-term    waits for SIGTERM, logs openvpn's exit line, exits 0
//   serve TEXT   reads management commands until SIGTERM (then as
//                wait-term); "signal SIGUSR1" restarts: the restart's log
//                line, the RECONNECTING state and then TEXT to the
//                management interface
//   exit CODE    exits with CODE
// It records its arguments ("arg ..."), its pid, every management command
// ("cmd ...") and, given "--config stdin", each line of the configuration it
// reads there ("conf ...") in the file named by $QIRVO_FAKE_OPENVPN_RECORD
// ("record" in its current folder when not set), and
// echoes each command to its output as openvpn does ("MANAGEMENT: CMD").
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

std::FILE* record = nullptr;
int management = -1;
volatile sig_atomic_t terminated = 0;

void note(const std::string& line) {
    if (record == nullptr) return;
    std::fprintf(record, "%s\n", line.c_str());
    std::fflush(record);
}

void log(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void toManagement(const std::string& line) {
    const std::string text = line + "\r\n";
    if (write(management, text.data(), text.size()) < 0) log("management write failed");
}

// The next command line from the management client.
std::string command() {
    std::string line;
    char c;
    while (read(management, &c, 1) == 1) {
        if (c == '\n') break;
        line += c;
    }
    note("cmd " + line);
    const bool secret = line.rfind("password ", 0) == 0;
    log("MANAGEMENT: CMD '" + (secret ? std::string("password [...]") : line) + "'");
    return line;
}

}  // namespace

const char* fromEnvironment(const char* name, const char* otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : otherwise;
}

int main(int argc, char** argv) {
    record = std::fopen(fromEnvironment("QIRVO_FAKE_OPENVPN_RECORD", "record"), "a");
    note("pid " + std::to_string(getpid()));
    std::string socketPath;
    bool configOnInput = false;
    for (int i = 0; i < argc; ++i) {
        note(std::string("arg ") + argv[i]);
        if (std::strcmp(argv[i], "--management") == 0 && i + 1 < argc) socketPath = argv[i + 1];
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc &&
            std::strcmp(argv[i + 1], "stdin") == 0) {
            configOnInput = true;
        }
    }
    if (configOnInput) {
        for (std::string line; std::getline(std::cin, line);) note("conf " + line);
    }
    const std::string scenario = fromEnvironment("QIRVO_FAKE_OPENVPN_SCENARIO", "scenario");
    // SIGTERM waits, blocked, for the step that waits for it.
    signal(SIGTERM, [](int) { terminated = 1; });
    sigset_t term, none;
    sigemptyset(&term);
    sigemptyset(&none);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);

    management = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (connect(management, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        log("cannot connect to the management socket " + socketPath);
        return 1;
    }
    log("MANAGEMENT: Connected to management server at " + socketPath);
    note("connected");
    toManagement(">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info");

    std::ifstream steps(scenario);
    for (std::string step; std::getline(steps, step);) {
        const size_t blank = step.find(' ');
        const std::string verb = step.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : step.substr(blank + 1);
        if (verb == "log") {
            log(rest);
        } else if (verb == "mgmt") {
            toManagement(rest);
        } else if (verb == "auth") {
            toManagement(">PASSWORD:Need 'Auth' username/password");
            bool user = false, password = false;
            while (!(user && password)) {
                const std::string line = command();
                if (line.empty()) return 5;
                user = user || line.rfind("username ", 0) == 0;
                password = password || line.rfind("password ", 0) == 0;
            }
        } else if (verb == "caps") {
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("CapEff:", 0) == 0 || line.rfind("CapAmb:", 0) == 0) log(line);
            }
        } else if (verb == "env") {
            for (char** entry = environ; *entry != nullptr; ++entry) {
                const std::string variable = *entry;
                note("env " + variable.substr(0, variable.find('=')));
            }
        } else if (verb == "wait-term") {
            while (!terminated) sigsuspend(&none);
            note("got SIGTERM");
            log("SIGTERM[hard,] received, process exiting");
            return 0;
        } else if (verb == "serve") {
            for (;;) {
                pollfd entry{management, POLLIN, 0};
                const int ready = ppoll(&entry, 1, nullptr, &none);
                if (terminated) {
                    note("got SIGTERM");
                    log("SIGTERM[hard,] received, process exiting");
                    return 0;
                }
                if (ready <= 0) continue;
                const std::string line = command();
                if (line.empty()) return 0;
                if (line == "signal SIGUSR1") {
                    log("SIGUSR1[hard,] received, process restarting");
                    toManagement(">STATE:1797099460,RECONNECTING,SIGUSR1,,,,,");
                    toManagement(rest);
                }
            }
        } else if (verb == "exit") {
            return std::atoi(rest.c_str());
        }
    }
    return 0;
}
