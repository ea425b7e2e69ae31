#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace qirvo::platform {

// What may be read as one of the client's small files. Anything else at the
// path (a FIFO, a device, a folder, a file larger than maxBytes, a link when
// links are not followed, a file of another user when ownOnly) is refused
// without blocking and without reading it.
struct WholeFileRules {
    std::size_t maxBytes = 0;
    bool followLinks = true;
    bool ownOnly = false;  // owned by the effective user
};

enum class WholeFileResult { Read, Missing, Refused };

// Reads the whole regular file at path into out (cleared first; left empty
// unless Read). The file is opened without blocking and checked with fstat
// before anything is read, and the read stops as soon as the file grows
// past maxBytes. mode, when given, receives the file's permission bits.
WholeFileResult readWholeFile(const std::string& path, const WholeFileRules& rules,
                              std::string& out, mode_t* mode = nullptr);

}  // namespace qirvo::platform
