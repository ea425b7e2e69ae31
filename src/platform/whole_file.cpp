/*
 * Reads a small file in one go under size, type, owner and link rules. It opens without blocking,
 * vets the open descriptor with fstat, then reads until end while recounting the size, since the
 * file may grow after fstat.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace qirvo::platform {

WholeFileResult readWholeFile(const std::string& path, const WholeFileRules& rules,
                              std::string& out, mode_t* mode) {
    out.clear();
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!rules.followLinks) flags |= O_NOFOLLOW;
    const UniqueFd fd(open(path.c_str(), flags));
    // Only ENOENT means Missing; any other open failure, including ELOOP from a refused link, is
    // Refused.
    if (!fd.valid()) return errno == ENOENT ? WholeFileResult::Missing : WholeFileResult::Refused;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > rules.maxBytes ||
        (rules.ownOnly && st.st_uid != geteuid())) {
        return WholeFileResult::Refused;
    }
    if (mode != nullptr) *mode = st.st_mode & 07777;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // With maxBytes 100, a file that has 90 bytes at fstat but reaches 120 while being read
        // fails here and leaves out empty.
        if (n < 0 || out.size() + static_cast<std::size_t>(n) > rules.maxBytes) {
            out.clear();
            return WholeFileResult::Refused;
        }
        if (n == 0) return WholeFileResult::Read;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace qirvo::platform
