#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qirvo::platform {

// The exit code a process reports while it is still running.
constexpr uint32_t kStillActive = 259;

struct ProcessStart {
    std::string program;                 // the file to run
    std::vector<std::string> arguments;  // the argument vector, first word included
    std::string workDir;                 // current directory of the child; empty: ours
    int standardInput = -1;              // descriptors the child gets as 0, 1 and 2
    int standardOutput = -1;
    int standardError = -1;
    // Starts the child in a session of its own, away from our terminal:
    // neither its keyboard signals nor its reads reach the child.
    bool newSession = false;
    // When not 0, the child gets this signal as soon as we end, in whatever
    // way we end (SIGKILL included), so it never outlives us.
    int parentDeathSignal = 0;
};

// A child program we started. Its exit is collected by exitCode() or
// terminate(); a handle let go while the child runs leaves it running.
class Process {
public:
    // Starts the program. Nothing (and errno set) when it cannot be run:
    // missing file, no permission, bad folder.
    static std::unique_ptr<Process> start(const ProcessStart& request);

    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }

    // The exit code, or kStillActive while the program runs. A program ended
    // by a signal reports 128 plus the signal number, unless terminate()
    // ended it, which reports the code given there. False when the state
    // cannot be read.
    bool exitCode(uint32_t& code);

    // Ends the program at once and collects its exit. Later exitCode() calls
    // report code. False when it had already ended.
    bool terminate(uint32_t code);

    // Waits until the program has ended (and collects its exit), at most
    // bound: true when it has ended. Sleeps on a process descriptor (pidfd)
    // meanwhile; the one way our code waits for a program to end.
    bool waitForExit(std::chrono::milliseconds bound);

private:
    explicit Process(pid_t pid) : pid_(pid) {}
    bool collect(bool block);

    pid_t pid_;
    bool ended_ = false;
    uint32_t code_ = kStillActive;
    bool terminated_ = false;
    uint32_t terminateCode_ = 0;
};

}  // namespace qirvo::platform
