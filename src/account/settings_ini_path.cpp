#include "account/settings_ini_path.h"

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

std::string settingsIniPath(const std::string& executablePath) {
    return platform::keptFilePath(iniPathBesideExecutable(executablePath));
}

}  // namespace qirvo::account
