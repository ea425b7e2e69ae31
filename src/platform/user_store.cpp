/*
 * Decides where the client's kept and rewritten files live: beside the program when this user may
 * write there, otherwise in a per-user folder under the XDG config home or ~/.config. That folder
 * is created on demand and must be private. Write checks use effective IDs, and a link at the file
 * path is refused.
 */
#include "platform/user_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/private_dir.h"

namespace qirvo::platform {

namespace {

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::optional<std::string> homeFolder() {
    const char* home = getenv("HOME");
    if (isAbsolute(home)) return std::string(home);
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && isAbsolute(entry->pw_dir)) return std::string(entry->pw_dir);
    return std::nullopt;
}

bool mayWrite(const std::string& path, int what) {
    return faccessat(AT_FDCWD, path.c_str(), what, AT_EACCESS) == 0;
}

// Examples: "a" gives ".", "/a" gives "/", and "/x/y" gives "/x".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> userStoreFolder() {
    const char* config = getenv("XDG_CONFIG_HOME");
    if (isAbsolute(config)) return std::string(config) + "/qirvo";
    const auto home = homeFolder();
    if (!home) return std::nullopt;
    return *home + "/.config/qirvo";
}

bool makeUserStoreFolder(const std::string& folder) {
    const std::size_t last = folder.find_last_of('/');
    // Relative paths and one-level paths like "/qirvo" are refused. Each prefix ending before a
    // later slash is made with mode 0755, so "/h/u/.c/qirvo" makes "/h", "/h/u" and "/h/u/.c"; the
    // last part is left to makeOwnPrivateDir.
    if (last == std::string::npos || last == 0) return false;
    for (std::size_t pos = folder.find('/', 1); pos != std::string::npos;
         pos = folder.find('/', pos + 1)) {
        if (mkdir(folder.substr(0, pos).c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return makeOwnPrivateDir(folder);
}

bool mayKeepFileAt(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) && mayWrite(path, W_OK);
    // Any lstat failure other than ENOENT refuses. Only a missing file falls back to asking
    // whether its folder allows creating entries.
    if (errno != ENOENT) return false;
    return mayWrite(folderOf(path), W_OK | X_OK);
}

std::string keptFilePath(const std::string& path, const std::string& userFolder) {
    if (path.empty() || userFolder.empty()) return path;
    const std::string own = userFolder + "/" + path.substr(path.find_last_of('/') + 1);
    struct stat st {};
    // An existing entry in a private userFolder wins even over a writable path, so once a copy is
    // there it stays the one used.
    if (lstat(own.c_str(), &st) == 0 && isPrivateDir(userFolder)) return own;
    if (mayKeepFileAt(path)) return path;
    return makeUserStoreFolder(userFolder) ? own : path;
}

std::string keptFilePath(const std::string& path) {
    return keptFilePath(path, userStoreFolder().value_or(""));
}

std::string writableFilePath(const std::string& path) {
    if (mayKeepFileAt(path)) return path;
    struct stat st {};
    if (stat(folderOf(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return path;
    const auto folder = userStoreFolder();
    if (!folder || !makeUserStoreFolder(*folder)) return path;
    return *folder + "/" + path.substr(path.find_last_of('/') + 1);
}

}  // namespace qirvo::platform
