/*
 * Runs a command through /usr/bin/env so its first word is looked up on the PATH. It sends
 * standard output and error into one channel and reads that to its end before waiting for the exit
 * code.
 */
#include "devstack_process.h"

#include <unistd.h>

#include "platform/io_channel.h"
#include "platform/process.h"

namespace qirvo::devstack {

int runProgram(const std::vector<std::string>& words, std::string& output) {
    output.clear();
    auto channel = platform::makeOutputChannel();
    if (!channel) return -1;
    platform::ProcessStart request;
    request.program = "/usr/bin/env";
    request.arguments = {"env"};
    request.arguments.insert(request.arguments.end(), words.begin(), words.end());
    request.standardOutput = channel->theirs.get();
    request.standardError = channel->theirs.get();
    auto process = platform::Process::start(request);
    if (!process) return -1;
    // Closing our copy of the child's end lets the read loop see end of file once every process
    // holding it has closed it; otherwise readSome would never return 0.
    channel->theirs.reset();
    char buffer[1024];
    ssize_t got;
    while ((got = platform::readSome(channel->ours.get(), buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    while (!output.empty() && output.back() == '\n') output.pop_back();
    uint32_t code = platform::kStillActive;
    while (process->exitCode(code) && code == platform::kStillActive) usleep(2000);
    return static_cast<int>(code);
}

}  // namespace qirvo::devstack
