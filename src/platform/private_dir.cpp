#include "platform/private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/path_text.h"
#include "platform/user_store.h"

namespace qirvo::platform {

bool isPrivateDir(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != geteuid()) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool makeOwnPrivateDir(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // Opened without following a link, and judged by what was opened.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool own = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    if (own && (st.st_mode & 077) != 0) own = fchmod(fd, 0700) == 0;
    close(fd);
    return own;
}

std::optional<std::string> userRuntimeDir() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/') {
        const std::string dir = withoutTrailingSlashes(xdg);
        if (isPrivateDir(dir)) return dir;
    }
    // Under /tmp anyone may take the name first; then it is not used, and
    // neither is a folder of ours that others had rights to.
    const std::string shared = "/tmp/qirvo-" + std::to_string(geteuid());
    if (mkdir(shared.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st {};
        if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & 07777) == 0700) {
            return shared;
        }
    }
    const auto store = userStoreFolder();
    if (!store || !makeUserStoreFolder(*store)) return std::nullopt;
    const std::string own = *store + "/run";
    if (!makeOwnPrivateDir(own)) return std::nullopt;
    return own;
}

std::optional<std::string> folderOrUserRuntimeDir(const std::string& folder) {
    if (!folder.empty()) return folder;
    return userRuntimeDir();
}

}  // namespace qirvo::platform
