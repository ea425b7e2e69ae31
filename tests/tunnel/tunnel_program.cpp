// Stands in for the tunnel program "vpn.exe" in tests. It takes the same
// command lines, and its scenario comes from the configuration file it is
// given (lines starting with "@", in order; other lines are ignored):
//   @event-folder DIR   where to find the stop event by name
//   @write TEXT         one write to standard output (\n, \r and \\ escapes)
//   @pause MS           sleep
//   @read N             N reads of standard input
//   @wait-stop          wait until the stop event is set
//   @exit CODE          exit with CODE
// Without further steps it exits with 0. Whenever the stop event is set it
// exits at once. It records its argument vector, folder, process id and
// every read of standard input in "vpn-record.txt" in its folder.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/named_event.h"

namespace {

std::FILE* record = nullptr;

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

void note(const std::string& line) {
    std::fprintf(record, "%s\n", line.c_str());
    std::fflush(record);
}

}  // namespace

int main(int argc, char** argv) {
    record = std::fopen("vpn-record.txt", "a");
    if (record == nullptr) return 90;
    note("pid " + std::to_string(getpid()));
    for (int i = 0; i < argc; ++i) note("arg " + escaped(argv[i]));
    char cwd[PATH_MAX];
    note(std::string("cwd ") + (getcwd(cwd, sizeof cwd) ? cwd : "?"));

    std::string eventName, configFile;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--service") eventName = argv[i + 1];
        if (option == "--config") configFile = argv[i + 1];
    }
    std::vector<std::string> steps;
    std::string eventFolder;
    std::ifstream config(configFile);
    if (!config) {
        note("no config");
        return 1;
    }
    for (std::string line; std::getline(config, line);) {
        if (line.rfind("@event-folder ", 0) == 0)
            eventFolder = line.substr(14);
        else if (line.rfind("@", 0) == 0)
            steps.push_back(line.substr(1));
    }

    auto stop = qirvo::platform::NamedEvent::createOrOpen(eventName, eventFolder);
    if (!stop) {
        note("no event");
        return 2;
    }
    std::thread([&stop] {
        if (stop->wait(-1)) {
            note("stopped by the stop event");
            std::_Exit(0);
        }
    }).detach();

    for (const std::string& step : steps) {
        const size_t blank = step.find(' ');
        const std::string verb = step.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : step.substr(blank + 1);
        if (verb == "write") {
            const std::string text = unescaped(rest);
            if (write(STDOUT_FILENO, text.data(), text.size()) < 0) return 3;
        } else if (verb == "pause") {
            usleep(static_cast<useconds_t>(std::atoi(rest.c_str())) * 1000);
        } else if (verb == "read") {
            for (int n = std::atoi(rest.c_str()); n > 0; --n) {
                char buffer[4096];
                const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
                if (got <= 0) break;
                note("stdin " + escaped(std::string(buffer, static_cast<size_t>(got))));
            }
        } else if (verb == "wait-stop") {
            for (;;) pause();
        } else if (verb == "exit") {
            std::_Exit(std::atoi(rest.c_str()));
        }
    }
    return 0;
}
