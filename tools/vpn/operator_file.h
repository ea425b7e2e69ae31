#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace qirvo::vpn {

// The configuration "vpn.exe" runs openvpn with while it holds a
// capability: the operator's file as the package installs it, which no
// user can have written. Read only when
//   - path is absolute, without "." or ".." parts;
//   - every folder from "/" down to the file, and the file itself, is
//     owned by root and reached without following a link;
//   - no one but root may write any of them, except a sticky folder (such
//     as /tmp), where others may add files but not replace root's;
//   - the file is a regular one of at most maxBytes.
// Returns the file's bytes, read from the descriptor that was checked;
// nothing, with why naming the path and the reason, otherwise.
std::optional<std::string> readOperatorFile(const std::string& path, std::size_t maxBytes,
                                            std::string& why);

}  // namespace qirvo::vpn
