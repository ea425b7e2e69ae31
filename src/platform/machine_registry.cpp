/*
 * Maps registry keys onto folders: each backslash-separated part of a key is a folder under a
 * root, and each value is a file inside the last one. MachineRegistry looks under a per-user root
 * first and falls back to the shared root. createKey makes the folders under the shared root and,
 * when that fails, under the user's store folder. RegistryKey reads values through readWholeFile
 * without following links, and writes them with replaceFile.
 */
#include "platform/machine_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_replace.h"
#include "platform/path_text.h"
#include "platform/user_store.h"
#include "platform/whole_file.h"

namespace qirvo::platform {

namespace {

// A value's text is small; anything larger is not one of ours.
constexpr std::size_t kMaxValueBytes = 64 * 1024;

bool validName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool isFullAccessFolder(const std::string& path) {
    struct stat st {};
    // lstat keeps a link to a folder from being taken as a key folder. The folder must also allow
    // reading, writing and searching for the effective user.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) == 0;
}

std::optional<std::string> keyFolder(const std::string& root, std::string_view key) {
    if (root.empty()) return std::nullopt;
    std::string folder = root;
    bool any = false;
    while (!key.empty()) {
        const std::size_t cut = key.find('\\');
        const std::string_view part = key.substr(0, cut);
        // Empty parts from doubled or edge backslashes are skipped: the key "\a\\b\" gives root +
        // "/a/b".
        key = cut == std::string_view::npos ? std::string_view() : key.substr(cut + 1);
        if (part.empty()) continue;
        if (!validName(part)) return std::nullopt;
        folder += "/";
        folder += part;
        any = true;
    }
    // A key with no parts, such as "" or "\", is refused rather than naming the root itself.
    if (!any) return std::nullopt;
    return folder;
}

std::string userRootBehind(const std::string& root) {
    // Only the fixed machine root gets a user root behind it. An empty result makes keyFolder
    // refuse every key under the user root.
    if (root != kMachineRegistryRoot) return {};
    const auto folder = userStoreFolder();
    return folder ? *folder + "/registry" : std::string();
}

}  // namespace

MachineRegistry::MachineRegistry(std::string root)
    : MachineRegistry(root, userRootBehind(withoutTrailingSlashes(root))) {}

MachineRegistry::MachineRegistry(std::string root, std::string userRoot)
    : root_(withoutTrailingSlashes(std::move(root))),
      userRoot_(withoutTrailingSlashes(std::move(userRoot))) {}

std::optional<RegistryKey> MachineRegistry::openKey(std::string_view key) const {
    // A key folder under the user's root shadows the shared folder of the same key.
    if (auto own = openUnder(userRoot_, key)) return own;
    return openUnder(root_, key);
}

std::optional<RegistryKey> MachineRegistry::createKey(std::string_view key) const {
    if (auto own = openUnder(userRoot_, key)) return own;
    if (auto shared = createUnder(root_, key)) return shared;
    if (userRoot_.empty()) return std::nullopt;
    // The user's folder holds the remembered account too: it is made
    // private before anything goes in.
    makeUserStoreFolder(userRoot_.substr(0, userRoot_.find_last_of('/')));
    return createUnder(userRoot_, key);
}

std::optional<RegistryKey> MachineRegistry::openUnder(const std::string& root,
                                                      std::string_view key) {
    const std::optional<std::string> folder = keyFolder(root, key);
    if (!folder || !isFullAccessFolder(*folder)) return std::nullopt;
    return RegistryKey(*folder);
}

std::optional<RegistryKey> MachineRegistry::createUnder(const std::string& root,
                                                        std::string_view key) {
    const std::optional<std::string> folder = keyFolder(root, key);
    if (!folder) return std::nullopt;
    // Make every missing folder from the root down; an existing one is fine
    // when it really is a folder.
    for (std::size_t pos = 1; pos != std::string::npos;) {
        pos = folder->find('/', pos + 1);
        const std::string part = folder->substr(0, pos);
        // EEXIST is accepted here; openUnder then refuses the key unless the path is a real folder
        // with full access.
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return std::nullopt;
    }
    return openUnder(root, key);
}

std::optional<std::string> RegistryKey::valuePath(std::string_view name) const {
    if (!validName(name)) return std::nullopt;
    return folder_ + "/" + std::string(name);
}

bool RegistryKey::valueExists(std::string_view name) const {
    const std::optional<std::string> path = valuePath(name);
    struct stat st {};
    return path && lstat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> RegistryKey::readString(std::string_view name) const {
    const std::optional<std::string> path = valuePath(name);
    if (!path) return std::nullopt;
    std::string text;
    const WholeFileRules rules{.maxBytes = kMaxValueBytes, .followLinks = false};
    if (readWholeFile(*path, rules, text) != WholeFileResult::Read) return std::nullopt;
    return text;
}

bool RegistryKey::writeString(std::string_view name, std::string_view value) const {
    const std::optional<std::string> path = valuePath(name);
    // Refuses values larger than readString accepts, so a value that is written can be read back.
    if (!path || value.size() > kMaxValueBytes) return false;
    return replaceFile(*path, value, 0644);
}

}  // namespace qirvo::platform
