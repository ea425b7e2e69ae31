#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qirvo::platform {

// The machine-wide store of named string values that the client keeps
// between runs, grouped under keys such as "\SOFTWARE\vpnclient". It is a
// file tree: a key is a folder under the store's root (one folder per name
// between the backslashes), a value is a file in it holding the text.
// Only the administrator may create keys under the real root. Where a key
// there cannot be opened or created with full access by this user (an
// installed client), the real store keeps it under the user's own folder
// instead ("registry" in platform/user_store.h's folder), and a key found
// there is opened first from then on.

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
    // The real store, with the user's own folder behind it; tests pass a
    // root of their own, which stands alone.
    explicit MachineRegistry(std::string root = kMachineRegistryRoot);
    // A store at root with userRoot behind it (empty: none).
    MachineRegistry(std::string root, std::string userRoot);

    // Opens an existing key with full access, the user's own first: nothing
    // when the key is missing, is not a real folder, or this user may not
    // read and write it. Never creates anything.
    std::optional<RegistryKey> openKey(std::string_view key) const;

    // Opens the key, creating its folders when missing: the user's own when
    // it exists, otherwise the one under root, otherwise one made under the
    // user's root. Nothing when none can be opened with full access.
    std::optional<RegistryKey> createKey(std::string_view key) const;

private:
    static std::optional<RegistryKey> openUnder(const std::string& root, std::string_view key);
    static std::optional<RegistryKey> createUnder(const std::string& root, std::string_view key);

    std::string root_;
    std::string userRoot_;
};

}  // namespace qirvo::platform
