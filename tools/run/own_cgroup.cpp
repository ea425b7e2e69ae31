#include "own_cgroup.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cgroup_path.h"
#include "platform/io_channel.h"
#include "platform/whole_file.h"

namespace qirvo::run {

namespace {

constexpr int kLookAgainMs = 10000;

std::string errorText() { return std::strerror(errno); }

bool isPopulated(int eventsFd) {
    char buffer[512];
    const ssize_t got = pread(eventsFd, buffer, sizeof buffer - 1, 0);
    if (got <= 0) return false;  // the cgroup went: nothing is in it
    buffer[got] = '\0';
    return std::strstr(buffer, "populated 1") != nullptr;
}

// The watcher's life, in a process of its own that never returns.
[[noreturn]] void watchAndRemove(int parentEnd, const std::string& folder) {
    setsid();
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    // Everything else qirvo-run had open goes: nobody waits on us for it.
    if (parentEnd > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(parentEnd - 1), 0u);
    syscall(SYS_close_range, static_cast<unsigned>(parentEnd + 1), ~0u, 0u);

    char byte;
    while (platform::readSome(parentEnd, &byte, 1) > 0) {
    }
    const int events = open((folder + "/cgroup.events").c_str(), O_RDONLY | O_CLOEXEC);
    // The kernel wakes a poll for POLLPRI when populated changes. Its word
    // comes late, though, and not at all when someone removes the cgroup
    // in between: the watcher looks again now and then, and a cgroup that
    // has gone reads as empty.
    while (events >= 0 && isPopulated(events)) {
        pollfd entry{events, POLLPRI, 0};
        if (poll(&entry, 1, kLookAgainMs) < 0 && errno != EINTR) _exit(1);
    }
    _exit(rmdir(folder.c_str()) == 0 ? 0 : 1);
}

}  // namespace

std::optional<std::string> cgroupV2PathIn(std::string_view procCgroup) {
    std::size_t start = 0;
    while (start < procCgroup.size()) {
        const std::size_t end = std::min(procCgroup.find('\n', start), procCgroup.size());
        const std::string_view line = procCgroup.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with("0::/")) continue;
        const std::string_view path = line.substr(3);
        if (path.ends_with(" (deleted)")) return std::nullopt;
        return std::string(path);
    }
    return std::nullopt;
}

std::optional<std::string> ownCgroupV2Path() {
    std::string text;
    const platform::WholeFileRules rules{64 * 1024, true, false};
    // /proc files say they are empty; they are read to their end all the same.
    if (platform::readWholeFile("/proc/self/cgroup", rules, text) !=
        platform::WholeFileResult::Read)
        return std::nullopt;
    return cgroupV2PathIn(text);
}

std::variant<MadeCgroup, CgroupFailure> makeOwnGameCgroup() {
    const auto mount = vpn::cgroup2MountPoint();
    if (!mount) return CgroupFailure{"no cgroup v2 hierarchy is mounted"};
    const auto own = ownCgroupV2Path();
    if (!own) return CgroupFailure{"this process is in no cgroup v2"};
    const std::string name = "qirvo-game-" + std::to_string(getpid());
    const std::string path = (*own == "/" ? "" : *own) + "/" + name;
    const std::string folder = *mount + path;
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return CgroupFailure{"cannot make the cgroup " + folder + ": " + errorText()};

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        const std::string why = "cannot make a pipe: " + errorText();
        rmdir(folder.c_str());
        return CgroupFailure{why};
    }
    platform::UniqueFd watcherEnd(ends[0]);
    MadeCgroup made{path, platform::UniqueFd(ends[1])};
    const pid_t first = fork();
    if (first == 0) {
        // The watcher is a grandchild, so that the game never has a child
        // it did not make, and the middle one ends at once.
        made.watcherEnd.reset();
        if (fork() != 0) _exit(0);
        watchAndRemove(watcherEnd.get(), folder);
    }
    if (first < 0) {
        const std::string why = "cannot start the cgroup's watcher: " + errorText();
        rmdir(folder.c_str());
        return CgroupFailure{why};
    }
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    watcherEnd.reset();

    const platform::UniqueFd procs(open((folder + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC));
    if (!procs.valid() || !platform::writeAll(procs.get(), std::to_string(getpid()) + "\n")) {
        // The watcher removes the empty cgroup once we have gone.
        return CgroupFailure{"cannot move into the cgroup " + folder + ": " + errorText()};
    }
    return made;
}

}  // namespace qirvo::run
