#include "platform/console_command.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <thread>

#include "platform/command_line_split.h"
#include "platform/io_channel.h"
#include "platform/process.h"
#include "platform/program_lookup.h"

namespace qirvo::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One read takes at most this much, so the buffer keeps a zero byte at its end.
constexpr size_t kReadBufferSize = 4096;

void show(const ConsoleCommandSetup& setup, const char* message) {
    if (setup.showMessage) setup.showMessage(message);
}

milliseconds remaining(Clock::time_point deadline) {
    // Rounded up: a wait of this long never ends before the deadline.
    return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(deadline - Clock::now()));
}

// Waits until fd can be read or the deadline passes. False at the deadline.
bool readableBefore(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int n = poll(&entry, 1, static_cast<int>(remaining(deadline).count()));
        if (n < 0 && errno == EINTR) continue;
        // An error is "readable": the read reports it and ends the loop.
        return n != 0;
    }
}

// Looks for a word in a stream read piece by piece: the end of the earlier
// pieces is kept, so a word that a read boundary cuts in two is still seen.
class WordWatch {
public:
    explicit WordWatch(const std::string& word) : word_(word) {}

    void feed(std::string_view piece) {
        if (seen_) return;
        tail_.append(piece);
        if (tail_.find(word_) != std::string::npos) {
            seen_ = true;
            return;
        }
        const size_t keep = word_.empty() ? 0 : word_.size() - 1;
        if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
    }
    bool seen() const { return seen_; }

private:
    const std::string& word_;
    std::string tail_;
    bool seen_ = false;
};

}  // namespace

bool RunConsoleCommand(const std::string& commandLine, const std::string& expectedWord,
                       const ConsoleCommandSetup& setup) {
    std::optional<ChannelEnds> output = makeOutputChannel();
    if (!output) {
        show(setup, kCreatePipeFailedMessage);
        return false;
    }
    const std::vector<std::string> words = splitWindowsCommandLine(commandLine);
    const std::optional<std::string> program =
        words.empty() ? std::nullopt : findProgram(words.front(), setup.programDir);
    std::unique_ptr<Process> process;
    if (program) {
        ProcessStart request;
        request.program = *program;
        request.arguments = words;
        request.standardOutput = output->theirs.get();
        request.standardError = output->theirs.get();
        process = Process::start(request);
    }
    if (!process) {
        show(setup, kCreateProcessFailedMessage);
        return false;
    }
    // Only the program (and what it starts) holds the writing end now, so
    // the output ends when they are done with it.
    output->theirs.reset();

    const Clock::time_point deadline = Clock::now() + setup.timeLimit;
    std::array<char, kReadBufferSize> buffer{};
    WordWatch watch(expectedWord);
    while (readableBefore(output->ours.get(), deadline)) {
        const ssize_t got = readSome(output->ours.get(), buffer.data(), buffer.size() - 1);
        if (got <= 0) break;
        watch.feed(std::string_view(buffer.data(), static_cast<size_t>(got)));
        std::this_thread::sleep_for(std::min(setup.readPause, remaining(deadline)));
    }
    output->ours.reset();

    if (!process->waitForExit(remaining(deadline))) process->terminate(kStillActive);
    return watch.seen();
}

}  // namespace qirvo::platform
