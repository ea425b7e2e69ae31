#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qirvo::platform {

// The machine-wide store of named string values that the client keeps
// between runs, grouped under keys such as "\SOFTWARE\vpnclient". It is a
// file tree: a key is a folder under the store's root (one folder per name
// between the backslashes), a value is a file in it holding the text.
// Only the administrator may create keys under the real root; an installer
// that wants users to remember their choices makes the key writable for
// them.

inline constexpr const char* kMachineRegistryRoot = "/var/lib/qirvo/registry";

// An opened key. Reads and writes go to the file tree each time.
class RegistryKey {
public:
    bool valueExists(std::string_view name) const;
    // Nothing when the value is missing or cannot be read.
    std::optional<std::string> readString(std::string_view name) const;
    // Replaces the value as a whole: written beside and renamed over it.
    bool writeString(std::string_view name, std::string_view value) const;

private:
    friend class MachineRegistry;
    explicit RegistryKey(std::string folder) : folder_(std::move(folder)) {}
    std::optional<std::string> valuePath(std::string_view name) const;

    std::string folder_;
};

class MachineRegistry {
public:
    // The real store; tests pass a root of their own.
    explicit MachineRegistry(std::string root = kMachineRegistryRoot);

    // Opens an existing key with full access: nothing when the key is
    // missing, is not a real folder, or this user may not read and write it.
    // Never creates anything.
    std::optional<RegistryKey> openKey(std::string_view key) const;

    // Opens the key, creating its folders when missing. Nothing when they
    // cannot be made or the key cannot be opened with full access.
    std::optional<RegistryKey> createKey(std::string_view key) const;

private:
    std::optional<std::string> keyFolder(std::string_view key) const;

    std::string root_;
};

}  // namespace qirvo::platform
