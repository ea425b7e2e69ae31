#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qirvo::vpn {

// Where a game's cgroup is, and whether "vpn.exe" may route it: the caller
// names the cgroup, and the route it gets holds for every socket made in
// it, so the name is checked the way the kernel will read it.

// The mount point of the cgroup v2 hierarchy, read from the text of
// /proc/self/mountinfo. Each line is
//   ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
// with blanks separating the fields and a space, tab, line end or backslash
// inside ROOT and MOUNT-POINT written as a backslash and three octal digits
// ("\040"). The first line of type "cgroup2" whose ROOT is "/" (the whole
// hierarchy as this process sees it, not a folder of it bound elsewhere)
// gives the answer: "/sys/fs/cgroup" on a unified layout,
// "/sys/fs/cgroup/unified" on a hybrid one. Nothing when no such line is
// there; lines that do not read as above are passed over.
std::optional<std::string> cgroup2MountPointIn(std::string_view mountinfo);

// The same, read from this process's /proc/self/mountinfo.
std::optional<std::string> cgroup2MountPoint();

// A game's cgroup, as the kernel knows it.
struct GameCgroup {
    std::string path;  // as the caller named it, e.g. "/qirvo-games/game-1"
    uint64_t id = 0;   // the cgroup's id (its file handle), as nftables matches it
    int level = 0;     // its depth below the root: "socket cgroupv2 level N"
};

// The longest name taken; a longer one is refused, never cut.
inline constexpr std::size_t kMaxCgroupPathBytes = 4095;
// The kernel matches cgroups no deeper than this.
inline constexpr int kMaxCgroupLevel = 255;

// Checks a game's cgroup as the caller names it: a path below the root of
// the cgroup v2 hierarchy mounted at mountPoint, "/" followed by
// components separated by single "/". Accepted only when
//   - the text holds no empty, "." or ".." component, no NUL byte, and no
//     more than kMaxCgroupPathBytes bytes; the root itself is no game's;
//   - every component is a real folder reached from the mount point
//     without following a symbolic link (of any kind) and without leaving
//     that file system (openat2, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS |
//     RESOLVE_NO_XDEV);
//   - the folder reached is in a cgroup v2 file system;
//   - it belongs to callerUid, the user's own delegated subtree (any owner
//     when callerUid is 0, root);
//   - it is no deeper than kMaxCgroupLevel.
// The level is the number of components: the kernel counts from the root of
// the hierarchy this process sees (its cgroup namespace), as the mount's
// ROOT "/" shows it.
// A refusal is one line naming the path and why, e.g.
//   cgroup "/a/../b": ".." is not allowed in a cgroup path
//   cgroup "/user.slice/user-1001.slice": belongs to another user (uid 1001)
struct CgroupRefusal {
    std::string line;
};
using CgroupCheck = std::variant<GameCgroup, CgroupRefusal>;

CgroupCheck checkGameCgroup(std::string_view mountPoint, std::string_view path, uid_t callerUid);

}  // namespace qirvo::vpn
