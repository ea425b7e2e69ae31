#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/io_channel.h"
#include "platform/unique_fd.h"

namespace qirvo::platform {

namespace {

// The fallback when the folder refuses a new file but the file itself may
// be written (a client installed by the administrator, a settings file the
// user owns): the content is written over the old one from the start, the
// file is cut to its length and flushed. Only an existing regular file of
// this user's is written this way: never a link, and never a file someone
// else planted where this user's file is looked for (a shared folder such
// as /tmp refuses the rename over it).
bool writeInPlace(const std::string& path, std::string_view content, mode_t mode) {
    const UniqueFd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid()) {
        return false;
    }
    fchmod(fd.get(), mode);
    return writeAll(fd.get(), content) && ftruncate(fd.get(), static_cast<off_t>(content.size())) == 0 &&
           fsync(fd.get()) == 0;
}

bool refusedByFolder(int error) { return error == EACCES || error == EPERM; }

}  // namespace

bool replaceFile(const std::string& path, std::string_view content, mode_t mode) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return refusedByFolder(errno) && writeInPlace(path, content, mode);
    const bool written = writeAll(fd, content) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return refusedByFolder(error) && writeInPlace(path, content, mode);
    }
    return true;
}

}  // namespace qirvo::platform
