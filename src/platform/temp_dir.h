#pragma once

#include <optional>
#include <string>

namespace qirvo::platform {

// The user's temporary folder, private to the user, with a trailing "/" so
// that a file name can follow it directly: $TMPDIR when it is set to a folder
// of this user's that no one else may write to, otherwise userRuntimeDir().
// Nothing when no such folder can be had. A shared folder such as /tmp is
// never returned: files with fixed names there could be planted by others.
std::optional<std::string> userTempDir();

}  // namespace qirvo::platform
