/*
 * Serves the client's ini files by reading each whole file afresh per call into an IniText and
 * asking it for names or values; writing reloads the file with its mode, has IniText produce the
 * updated text, and replaces the file with it.
 */
#include "platform/private_profile.h"

#include "platform/file_replace.h"
#include "platform/ini_text.h"
#include "platform/whole_file.h"

namespace qirvo::platform {

namespace {

// Both loads and writes read under this one size limit.
constexpr WholeFileRules kProfileRules{.maxBytes = kMaxProfileBytes};

IniText load(const std::string& path) {
    std::string text;
    // The read result is ignored, so whatever text came back is parsed.
    readWholeFile(path, kProfileRules, text);
    return IniText(std::move(text));
}

}  // namespace

std::vector<std::string> readProfileSectionNames(const std::string& path) {
    return load(path).sectionNames();
}

std::vector<std::string> readProfileKeyNames(const std::string& path, std::string_view section) {
    return load(path).keyNames(section);
}

std::optional<std::string> readProfileString(const std::string& path, std::string_view section,
                                             std::string_view key) {
    return load(path).value(section, key);
}

int readProfileInt(const std::string& path, std::string_view section, std::string_view key,
                   int defaultValue) {
    const std::optional<std::string> text = readProfileString(path, section, key);
    if (!text) return defaultValue;
    return parseIniInt(*text).value_or(defaultValue);
}

bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    if (path.empty()) return false;
    std::string old;
    mode_t mode = 0644;
    // Only a refused read stops the write; a missing file goes on and is created with 0644.
    if (readWholeFile(path, kProfileRules, old, &mode) == WholeFileResult::Refused) return false;
    const std::optional<std::string> updated =
        IniText(std::move(old)).withValue(section, key, value);
    return updated && replaceFile(path, *updated, mode);
}

}  // namespace qirvo::platform
