/*
 * Finds the file that a command's program name stands for, and later replaces this process with
 * that file. lookUpProgram sorts the name into Found, NotFound or NotRunnable and gives a
 * plain-words reason. replaceWithProgram then execs the found file with the user's own argument
 * vector. If the kernel will not run the file, it tries again through /bin/sh. If that also fails,
 * it writes the message and returns status 126.
 */
#include "program_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/program_lookup.h"
#include "run_messages.h"

namespace qirvo::run {

namespace {

// Builds the NULL-terminated argv that execv needs. Its pointers borrow from words, so words must
// outlive every use of the returned vector.
std::vector<char*> vectorOf(const std::vector<std::string>& words) {
    std::vector<char*> vector;
    for (const std::string& word : words) vector.push_back(const_cast<char*>(word.c_str()));
    vector.push_back(nullptr);
    return vector;
}

}  // namespace

ProgramLookup lookUpProgram(const std::string& name) {
    using Kind = ProgramLookup::Kind;
    if (name.find('/') == std::string::npos) {
        if (const auto found = platform::findProgram(name, "")) return {Kind::Found, *found, {}};
        return {Kind::NotFound, {}, "not found on PATH"};
    }
    struct stat status {};
    if (stat(name.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {Kind::NotFound, {}, "no such file"};
        return {Kind::NotRunnable, {}, std::strerror(errno)};
    }
    if (S_ISDIR(status.st_mode)) return {Kind::NotRunnable, {}, "a folder"};
    if (!S_ISREG(status.st_mode)) return {Kind::NotRunnable, {}, "not a regular file"};
    if (access(name.c_str(), X_OK) != 0) return {Kind::NotRunnable, {}, "not executable"};
    return {Kind::Found, name, {}};
}

int replaceWithProgram(const std::string& file, const std::vector<std::string>& command) {
    execv(file.c_str(), vectorOf(command).data());
    // ENOEXEC means the kernel knows no format for the file, e.g. a script without "#!". The shell
    // gets the file in place of the first word, so "x a" runs as "/bin/sh FILE a".
    if (errno == ENOEXEC) {
        std::vector<std::string> shell{"/bin/sh", file};
        shell.insert(shell.end(), command.begin() + 1, command.end());
        execv("/bin/sh", vectorOf(shell).data());
    }
    const std::string message = notRunnableMessage(command.front(), std::strerror(errno));
    std::fprintf(stderr, "%s\n", message.c_str());
    return kNotRunnableStatus;
}

}  // namespace qirvo::run
