#include "account/settings_ini_path.h"

#include <sys/stat.h>

#include "platform/user_store.h"

namespace qirvo::account {

std::string iniPathBesideExecutable(const std::string& executablePath) {
    if (executablePath.empty()) return {};
    const std::size_t nameStart = executablePath.find_last_of('/') + 1;  // npos + 1 == 0
    const std::size_t dot = executablePath.find_last_of('.');
    // A dot that starts the file name marks a hidden file, not an extension.
    if (dot != std::string::npos && dot > nameStart) {
        return executablePath.substr(0, dot + 1) + "ini";
    }
    return executablePath + ".ini";
}

std::string chooseSettingsIniPath(const std::string& besideExecutable,
                                  const std::string& userFolder) {
    if (besideExecutable.empty() || userFolder.empty()) return besideExecutable;
    const std::string own =
        userFolder + "/" + besideExecutable.substr(besideExecutable.find_last_of('/') + 1);
    struct stat st {};
    if (lstat(own.c_str(), &st) == 0) return own;
    if (platform::mayKeepFileAt(besideExecutable)) return besideExecutable;
    // A folder that cannot be made leaves the file where it was: its write
    // then fails and says so.
    return platform::makeUserStoreFolder(userFolder) ? own : besideExecutable;
}

std::string settingsIniPath(const std::string& executablePath) {
    const std::string beside = iniPathBesideExecutable(executablePath);
    return chooseSettingsIniPath(beside, platform::userStoreFolder().value_or(""));
}

}  // namespace qirvo::account
