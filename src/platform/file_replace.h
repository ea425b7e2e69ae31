#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace qirvo::platform {

// Replaces the file at path with content, with the given permission bits.
// The content goes to a new file beside it, is flushed, and is then renamed
// over the old one, so the path holds the old content or the new one whole,
// never a part; a link planted at the path is replaced, not written through.
// On any failure nothing changes and nothing is left beside it.
//
// Where the folder refuses the new file (or the rename) but the file itself
// is an existing regular file of this user's that it may write, the content
// is written into it in place instead, so that the user's choice is still
// kept; that path is not atomic, and the file gets the mode. A file of
// another user is never written: that write fails.
bool replaceFile(const std::string& path, std::string_view content, mode_t mode);

}  // namespace qirvo::platform
