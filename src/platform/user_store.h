#pragma once

#include <optional>
#include <string>

namespace qirvo::platform {

// The user's own folder for what the client keeps between runs when the
// place it keeps it beside the program or in the system's folders is not
// this user's to write (a client installed by the administrator):
// "$XDG_CONFIG_HOME/qirvo", or "$HOME/.config/qirvo" when XDG_CONFIG_HOME is
// unset, empty or not an absolute path. HOME, when unset or relative, comes
// from the user database. Nothing when no home folder is known. Nothing is
// created here.
std::optional<std::string> userStoreFolder();

// Makes the folder and any missing parent; the folder itself gets mode 0700.
// True when it is then this user's alone (private_dir.h makeOwnPrivateDir):
// a folder another user made first, or a link, is refused.
bool makeUserStoreFolder(const std::string& folder);

// True when this user may keep a file at path: the file exists and may be
// written, or it is missing and its folder lets this user create it.
bool mayKeepFileAt(const std::string& path);

// Where the client keeps a file that it keeps at path beside the program:
// the file of the same name in userFolder once that exists in a folder of
// this user's alone (it is read from there first from then on), else path when this user may keep it
// there, else the file in userFolder, which is made when missing. path when
// userFolder is empty or cannot be made: its write then fails and says so.
std::string keptFilePath(const std::string& path, const std::string& userFolder);

// The same in userStoreFolder().
std::string keptFilePath(const std::string& path);

// Where the client writes a file that it writes afresh each time at path
// beside the program (the tunnel's log): path, unless its folder exists and
// this user may not keep the file there (an installed client); then the
// file of the same name in userStoreFolder(), made when missing. A missing
// folder keeps path: its open fails and says so.
std::string writableFilePath(const std::string& path);

}  // namespace qirvo::platform
