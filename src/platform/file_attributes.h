#pragma once

#include <string>

namespace qirvo::platform {

// File attributes as the client sets them on its files. Only read-only has a
// meaning here: it takes away every write permission bit. Hidden and system
// are accepted and ignored. Normal (or any set without read-only) gives the
// owner the right to write again.
enum FileAttribute : unsigned {
    kFileAttributeReadOnly = 0x1,
    kFileAttributeHidden = 0x2,
    kFileAttributeSystem = 0x4,
    kFileAttributeNormal = 0x80,
};

// False when the path does not name a file or folder of its own (a symbolic
// link is never followed) or its mode cannot be changed.
bool setFileAttributes(const std::string& path, unsigned attributes);

// True when something (a file, a folder or a link) is at the path.
bool pathExists(const std::string& path);

// Removes the file (or the link itself, never its target). False when it
// cannot be removed; a missing file counts as removed.
bool deleteFile(const std::string& path);

}  // namespace qirvo::platform
