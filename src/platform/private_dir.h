#pragma once

#include <optional>
#include <string>

namespace qirvo::platform {

// A folder only this user can read and write, for lock files and other
// per-user state, found alike by every process of the user:
//   - $XDG_RUNTIME_DIR when it is a real folder of this user's that no one
//     else may write;
//   - otherwise "qirvo-<uid>" under /tmp, made with mode 0700, when it is a
//     real folder (never a link) owned by this user with mode 0700;
//   - otherwise, when another user made that name first, "run" in the
//     user's own store folder (user_store.h), made and checked the same
//     way: no other user can have made it first.
// Returned without a trailing slash; nothing when no safe folder can be had.
std::optional<std::string> userRuntimeDir();

// The folder a named object of this user lives in: folder itself when it is
// given, the user's runtime folder when it is empty; nothing when that
// cannot be had.
std::optional<std::string> folderOrUserRuntimeDir(const std::string& folder);

// True when path is a real (not linked) folder owned by this user that no
// other user may write to.
bool isPrivateDir(const std::string& path);

// Makes the folder path (its parent must exist) with mode 0700, or takes
// the one there, and tells whether it is this user's alone: a real folder
// owned by this user with no rights for anyone else. A folder of this
// user's with rights for others gets mode 0700 first; one of another user,
// or a link, is never taken.
bool makeOwnPrivateDir(const std::string& path);

}  // namespace qirvo::platform
