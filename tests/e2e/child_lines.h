/*
 * Starts a child program with its output and error joined into one channel that the test reads,
 * plus a pipe to its input if asked for. readLine splits the bytes into lines, keeps any partial
 * line in pending_ and records each returned line in seen_. waitFor builds on readLine, and end
 * uses it to drain output while it waits for the child to exit. Either end or the destructor
 * signals the child and then terminates it, after which the object holds no process.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/io_channel.h"
#include "platform/process.h"

namespace qirvo::test {

// A child program whose output a test reads line by line with a bound, and
// whose input it may write. Ended (SIGTERM, then SIGKILL) when let go.
class ChildLines {
public:
    ChildLines(const std::vector<std::string>& words, bool withInput = false) {
        auto output = platform::makeOutputChannel();
        int inputFds[2] = {-1, -1};
        // If either channel cannot be made, no process starts, so started() is false and pid() is
        // -1; without withInput the child's input stays -1.
        if (!output || (withInput && pipe2(inputFds, O_CLOEXEC) != 0)) return;
        platform::ProcessStart request;
        request.program = words[0];
        request.arguments = words;
        request.standardInput = inputFds[0];
        request.standardOutput = output->theirs.get();
        request.standardError = output->theirs.get();
        process_ = platform::Process::start(request);
        // The parent closes its copies of the child's ends right after start, so the end of output
        // is seen once the child's side closes.
        if (inputFds[0] >= 0) close(inputFds[0]);
        input_.reset(inputFds[1]);
        output->theirs.reset();
        output_ = std::move(output->ours);
    }
    // Gives the child up to 30 seconds after SIGTERM before it is terminated.
    ~ChildLines() { end(SIGTERM, 30000); }

    bool started() const { return process_ != nullptr; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }

    // The next line, or nothing when the output ended or timeoutMs passed.
    std::optional<std::string> readLine(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t newline = pending_.find('\n');
            if (newline != std::string::npos) {
                std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                seen_.push_back(line);
                return line;
            }
            // Lines already buffered are still handed out after the output closes; a last piece
            // with no newline is never returned.
            if (!output_.valid()) return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd entry{output_.get(), POLLIN, 0};
            // A timeout or an interrupted poll loops again; the bound check above ends the wait.
            if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t got = platform::readSome(output_.get(), buffer, sizeof buffer);
            if (got <= 0) {
                output_.reset();
                continue;
            }
            pending_.append(buffer, static_cast<size_t>(got));
        }
    }

    // Reads lines until one starts with prefix; that line, or nothing.
    std::optional<std::string> waitFor(const std::string& prefix, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto line = readLine(static_cast<int>(left.count()));
            if (!line) return std::nullopt;
            // Lines that do not start with prefix are dropped here, though seen() still holds
            // them.
            if (line->rfind(prefix, 0) == 0) return line;
        }
    }

    // Every line read so far.
    const std::vector<std::string>& seen() const { return seen_; }

    bool write(const std::string& line) {
        const std::string text = line + "\n";
        // False without an input pipe, or when the write is short.
        return input_.valid() &&
               ::write(input_.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Sends the signal and waits up to boundMs for the end, then kills.
    void end(int signalNumber, int boundMs) {
        if (!process_) return;
        uint32_t code = platform::kStillActive;
        // Only a child still running is signalled; one already exited, or whose state cannot be
        // read, is just let go.
        if (process_->exitCode(code) && code == platform::kStillActive) {
            kill(process_->pid(), signalNumber);
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
            while (process_->exitCode(code) && code == platform::kStillActive &&
                   std::chrono::steady_clock::now() < end) {
                // Output is drained while waiting, so a child writing as it ends is not held up by
                // a full channel.
                readLine(50);
            }
            if (code == platform::kStillActive) process_->terminate(1);
        }
        // With the process dropped, later calls to end, including the destructor's, do nothing.
        process_.reset();
    }

private:
    std::unique_ptr<platform::Process> process_;
    platform::UniqueFd input_;
    platform::UniqueFd output_;
    std::string pending_;
    std::vector<std::string> seen_;
};

}  // namespace qirvo::test
