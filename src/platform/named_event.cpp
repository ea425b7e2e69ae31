#include "platform/named_event.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/private_dir.h"

namespace qirvo::platform {

namespace {

bool usableName(const std::string& name) {
    return !name.empty() && name.size() <= 200 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

int lockRetrying(int fd, int operation) {
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// True when fd is still the file at path: a last holder may have removed
// the name between our open and our lock.
bool stillNamed(int fd, const std::string& path) {
    struct stat byFd, byPath;
    if (fstat(fd, &byFd) != 0 || lstat(path.c_str(), &byPath) != 0) return false;
    return byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
}

int64_t nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::createOrOpen(const std::string& name,
                                                     const std::string& folder) {
    if (!usableName(name)) return nullptr;
    const std::optional<std::string> dir = folderOrUserRuntimeDir(folder);
    if (!dir) return nullptr;
    const std::string path = *dir + "/event-" + name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid()) return nullptr;
        if (lockRetrying(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            // Nobody else holds it: whatever state a former holder left is
            // stale, and a new event starts unset.
            if (!stillNamed(fd.get(), path)) continue;
            if (ftruncate(fd.get(), 0) != 0) return nullptr;
        } else if (errno != EWOULDBLOCK) {
            return nullptr;
        }
        // Holders share the lock; a creator resetting or a last holder
        // removing the file holds it alone only for a moment.
        if (lockRetrying(fd.get(), LOCK_SH) != 0) return nullptr;
        if (!stillNamed(fd.get(), path)) continue;
        return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(fd), path));
    }
    return nullptr;
}

NamedEvent::~NamedEvent() {
    // The last holder takes the name away; openers that raced with this
    // notice the removal and make a new file.
    if (lockRetrying(fd_.get(), LOCK_EX | LOCK_NB) == 0 && stillNamed(fd_.get(), path_)) {
        unlink(path_.c_str());
    }
}

bool NamedEvent::set() {
    for (;;) {
        const ssize_t n = pwrite(fd_.get(), "1", 1, 0);
        if (n < 0 && errno == EINTR) continue;
        return n == 1;
    }
}

bool NamedEvent::reset() { return ftruncate(fd_.get(), 0) == 0; }

bool NamedEvent::isSet() const {
    struct stat info;
    return fstat(fd_.get(), &info) == 0 && info.st_size > 0;
}

UniqueFd NamedEvent::watch() const {
    UniqueFd watch(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!watch.valid() || inotify_add_watch(watch.get(), path_.c_str(), IN_MODIFY) < 0) return {};
    return watch;
}

bool NamedEvent::wait(int timeoutMs) {
    if (isSet()) return true;
    const UniqueFd watch = this->watch();
    if (!watch.valid()) return false;
    const int64_t deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
    for (;;) {
        // Checked after the watch is in place, so a set() in between is not
        // missed.
        if (isSet()) return true;
        int left = -1;
        if (deadline >= 0) {
            const int64_t rest = deadline - nowMs();
            if (rest <= 0) return false;
            left = static_cast<int>(rest);
        }
        pollfd entry{watch.get(), POLLIN, 0};
        const int n = poll(&entry, 1, left);
        if (n < 0 && errno != EINTR) return false;
        char drain[4096];
        while (read(watch.get(), drain, sizeof drain) > 0) {
        }
    }
}

}  // namespace qirvo::platform
