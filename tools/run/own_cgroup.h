#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/unique_fd.h"

namespace qirvo::run {

// The cgroup v2 path of a process from the text of /proc/PID/cgroup: the
// path of its "0::PATH" line, below the root of the hierarchy as this
// process sees it (e.g. "/user.slice/user-1000.slice/session-2.scope").
// Nothing without such a line (no cgroup v2), or for a cgroup that was
// removed ("... (deleted)").
std::optional<std::string> cgroupV2PathIn(std::string_view procCgroup);

// The same for this process.
std::optional<std::string> ownCgroupV2Path();

// A game's cgroup made by qirvo-run itself, for root where there is no user
// manager to ask: "qirvo-game-PID" under the cgroup qirvo-run is in, with
// qirvo-run moved into it.
//
// cgroup v2 lets processes live only in leaves once controllers are handed
// down (cgroup.subtree_control); a cgroup that holds processes hands none
// down, though (the kernel refuses that), so a new child of our own cgroup
// takes us whatever our cgroup has enabled, and our cgroup, with its other
// processes, is left as it was. The root of the hierarchy is exempt
// anyway. What the child may not do is hand controllers down itself: it is
// the game's, and nothing asks it to.
//
// Nobody removes an empty cgroup but its maker, and qirvo-run ends in the
// game: before it moves, it leaves a small watcher behind in its old cgroup
// (a process of its own session, its standard files on /dev/null, no other
// descriptor), which waits until qirvo-run has replaced itself with the
// game or ended, then until the cgroup is empty (cgroup.events "populated
// 0": the game and all it started have ended), and removes it.
struct MadeCgroup {
    std::string path;               // below the hierarchy's root, as /proc/self/cgroup has it
    platform::UniqueFd watcherEnd;  // close-on-exec: the watcher waits for it to close
};
struct CgroupFailure {
    std::string why;  // plain words
};
std::variant<MadeCgroup, CgroupFailure> makeOwnGameCgroup();

}  // namespace qirvo::run
