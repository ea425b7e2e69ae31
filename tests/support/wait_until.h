#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

namespace qirvo::test {

// Waits until pred() holds, looking every few milliseconds; false when it
// still does not after the bound. The default bound is far above what any
// condition of the tests takes, so that a loaded machine passes too.
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The same with the bound in milliseconds, as the child-process helpers
// take theirs.
template <typename Pred>
bool waitUntil(Pred pred, int boundMs) {
    return waitUntil(std::move(pred), std::chrono::milliseconds(boundMs));
}

// The scheduling state the kernel shows for a process or thread ('R'
// running, 'S' asleep in a wait, 'Z' ended, ...); 0 when it cannot be read.
// taskPath is "/proc/<pid>" or "/proc/self/task/<tid>".
inline char kernelState(const std::string& taskPath) {
    std::ifstream in(taskPath + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The state follows the name in parentheses, which may hold anything.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// The name the kernel shows for a process: its program's file name, cut to
// 15 bytes.
inline std::string taskName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace qirvo::test
