#pragma once

#include <string>
#include <vector>

namespace qirvo::run {

// The exit statuses of a program that cannot be run, as shells give them.
inline constexpr int kNotFoundStatus = 127;
inline constexpr int kNotRunnableStatus = 126;

// The file a program's name stands for, found before anything else is
// done, so that a game that cannot start gets no scope and no route.
struct ProgramLookup {
    enum class Kind {
        Found,
        NotFound,     // no such file, or no such name on PATH: 127
        NotRunnable,  // there, but a folder or not executable for this user: 126
    };
    Kind kind = Kind::NotFound;
    std::string file;    // Found: the file to run
    std::string detail;  // otherwise: why, in plain words
};

// A name with a slash is the file itself; a bare name is looked for in each
// folder of PATH (the system's default path when unset; empty entries, the
// current folder, are skipped), the first executable regular file counting
// (platform::findProgram).
ProgramLookup lookUpProgram(const std::string& name);

// Replaces this process with file, given command as its argument vector
// (its first word as the user wrote it) and this process's environment
// unchanged. A file the kernel does not run itself (a script without "#!")
// is run by /bin/sh, as execvp does. Returns only when it failed, with the
// exit status for it (kNotRunnableStatus), its message written.
int replaceWithProgram(const std::string& file, const std::vector<std::string>& command);

}  // namespace qirvo::run
