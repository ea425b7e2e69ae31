#pragma once

#include <string>

namespace qirvo::account {

// The ini file beside the executable: the executable's path with the
// extension of its file name replaced by "ini", or ".ini" appended when the
// file name has none. Only the file name is looked at, so a dot in a folder
// name never moves the ini file out of the executable's folder. An empty
// path gives an empty path.
std::string iniPathBesideExecutable(const std::string& executablePath);

// Where the client keeps its ini file: the file beside the executable
// unless that is not this user's to write (an installed client), then the
// file of the same name in the user's own folder, read first from then on
// (platform::keptFilePath). An empty path gives an empty path.
std::string settingsIniPath(const std::string& executablePath);

}  // namespace qirvo::account
