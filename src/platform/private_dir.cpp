#include "platform/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/path_text.h"

namespace qirvo::platform {

bool isPrivateDir(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != geteuid()) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> userRuntimeDir() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/') {
        const std::string dir = withoutTrailingSlashes(xdg);
        if (isPrivateDir(dir)) return dir;
    }
    std::string dir = "/tmp/qirvo-" + std::to_string(geteuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!isPrivateDir(dir)) return std::nullopt;
    return dir;
}

std::optional<std::string> folderOrUserRuntimeDir(const std::string& folder) {
    if (!folder.empty()) return folder;
    return userRuntimeDir();
}

}  // namespace qirvo::platform
