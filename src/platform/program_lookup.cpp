/*
 * Resolves a command's first word to a runnable file: a word with a slash is checked as given, and
 * a bare name is tried in firstFolder and then in each PATH folder in order. The first regular
 * file with execute permission wins.
 */
#include "platform/program_lookup.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace qirvo::platform {

namespace {

constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// Callers pass only non-empty folders, because back() needs a character. A slash is added only
// when the folder lacks one.
std::string joined(std::string_view folder, const std::string& name) {
    std::string path(folder);
    if (path.back() != '/') path += '/';
    return path + name;
}

}  // namespace

std::optional<std::string> findProgram(const std::string& word, const std::string& firstFolder) {
    if (word.empty()) return std::nullopt;
    if (word.find('/') != std::string::npos) {
        if (isExecutableFile(word)) return word;
        return std::nullopt;
    }
    if (!firstFolder.empty()) {
        std::string candidate = joined(firstFolder, word);
        if (isExecutableFile(candidate)) return candidate;
    }
    const char* pathVariable = getenv("PATH");
    // A PATH that is set but empty gives one empty folder, which is skipped, so nothing is found.
    // The default list applies only when PATH is unset.
    std::string_view rest = pathVariable != nullptr ? pathVariable : kDefaultPath;
    while (true) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            std::string candidate = joined(folder, word);
            if (isExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace qirvo::platform
