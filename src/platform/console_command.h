#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace qirvo::platform {

// The messages shown when a console command cannot be run.
inline constexpr const char* kCreatePipeFailedMessage = "Error On CreatePipe()";
inline constexpr const char* kCreateProcessFailedMessage = "Error on CreateProcess()";

struct ConsoleCommandSetup {
    // Where the program is looked for before PATH: the client's folder.
    std::string programDir;
    // Shows one of the messages above; may be empty.
    std::function<void(const std::string&)> showMessage;
    // The pause after each read of the output.
    std::chrono::milliseconds readPause{200};
    // The longest the command may take, its output and its exit together.
    // A program still running then (one that never closes its output, or
    // lingers after closing it) is ended, so the caller cannot hang on it.
    std::chrono::milliseconds timeLimit{std::chrono::seconds(120)};
};

// Runs a command line without a window and reads its output to the end:
// - the line is split by the Windows command-line rules; the first word is
//   the program, found by findProgram in setup.programDir and then on PATH;
// - its standard output and standard error go to one channel whose ends of
//   ours no other child inherits; standard input, the environment and the
//   current directory are the client's;
// - the output is read in pieces of at most 4095 bytes with a pause after
//   each, until it ends (or the time limit passes), and the program's exit
//   is collected.
// True when expectedWord appeared in the output, also when a read split it.
// False when it did not, or when the channel or the program could not be
// made, which is shown through setup.showMessage first.
bool RunConsoleCommand(const std::string& commandLine, const std::string& expectedWord,
                       const ConsoleCommandSetup& setup = {});

}  // namespace qirvo::platform
