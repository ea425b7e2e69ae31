#include "platform/process_kill.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "platform/decimal_text.h"

namespace qirvo::platform {

namespace {

// The kernel truncates a task's name to this many bytes.
constexpr size_t kTaskNameBytes = 15;

std::string readTaskName(const std::string& pidDir) {
    std::ifstream in(pidDir + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string exeBaseName(const std::string& pidDir) {
    char buffer[4096];
    ssize_t n = readlink((pidDir + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool executableNameEquals(const std::string& pidDir, const std::string& name) {
    const std::string taskName = readTaskName(pidDir);
    if (name.size() < kTaskNameBytes) return taskName == name;
    // A long name only shows its first 15 bytes in the task name; the full
    // file name of the running program has to agree as well.
    return taskName == name.substr(0, kTaskNameBytes) && exeBaseName(pidDir) == name;
}

}  // namespace

void KillProcessByName(const std::string& name) {
    if (name.empty()) return;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return;
    const pid_t self = getpid();
    while (dirent* entry = readdir(proc)) {
        const std::optional<int> pid = parseDecimalInt(entry->d_name);
        if (!pid || *pid <= 0 || *pid == self) continue;
        if (executableNameEquals(std::string("/proc/") + entry->d_name, name)) {
            kill(static_cast<pid_t>(*pid), SIGKILL);
        }
    }
    closedir(proc);
}

}  // namespace qirvo::platform
