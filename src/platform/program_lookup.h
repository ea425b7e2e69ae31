#pragma once

#include <optional>
#include <string>

namespace qirvo::platform {

// The file to run for the first word of a command line, found the way the
// client's commands expect: a word with a slash names its file directly;
// a bare name is looked for in firstFolder (the client's own folder; may be
// empty) and then in each folder of PATH (the system's default path when
// PATH is unset; empty entries, which would mean the current directory, are
// skipped). Only regular files we may execute count. Nothing when none is
// found.
std::optional<std::string> findProgram(const std::string& word, const std::string& firstFolder);

}  // namespace qirvo::platform
