#pragma once

#include <optional>
#include <string>

namespace qirvo::platform {

// A folder only this user can read and write, for lock files and other
// per-user state: $XDG_RUNTIME_DIR when it is a real folder of this user's
// with no access for others, otherwise "qirvo-<uid>" under /tmp, created with
// mode 0700 and checked to be a real folder owned by this user (never
// followed through a link someone else planted). Returned without a trailing
// slash; nothing when no safe folder can be had.
std::optional<std::string> userRuntimeDir();

// The folder a named object of this user lives in: folder itself when it is
// given, the user's runtime folder when it is empty; nothing when that
// cannot be had.
std::optional<std::string> folderOrUserRuntimeDir(const std::string& folder);

// True when path is a real (not linked) folder owned by this user that no
// other user may write to.
bool isPrivateDir(const std::string& path);

}  // namespace qirvo::platform
