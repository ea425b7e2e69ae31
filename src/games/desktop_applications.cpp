/*
 * Lists the applications a user can launch by reading freedesktop desktop entry files.
 * applicationFolders() gives the folders in order of precedence, and desktopApplications() walks
 * each one, derives each file's id, keeps only the first file for an id, reads the file within a
 * size limit and hands its text to readDesktopApplication(). That function parses the text with
 * GKeyFile, filters it on Type, Hidden, NoDisplay, Terminal and TryExec, and turns Exec into an
 * argument list through exec_line. programOnPath() is the default check for TryExec, and the
 * result is sorted by name, then id.
 */
#include "games/desktop_applications.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "games/exec_line.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"

namespace qirvo::games {

namespace {

namespace fs = std::filesystem;

constexpr const char* kGroup = "Desktop Entry";
constexpr int kMaxDepth = 8;

// With this deleter the key file is unreffed on every return path of readDesktopApplication().
struct KeyFileUnref {
    void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileUnref>;

// A string GLib gives us, freed when it goes; nothing when it gave none
// (the key is missing, or its value does not read as a string).
std::optional<std::string> taken(gchar* text, GError* error) {
    // The error is freed whether or not text came back; the text is copied before it is freed.
    if (error != nullptr) g_error_free(error);
    if (text == nullptr) return std::nullopt;
    std::string value(text);
    g_free(text);
    return value;
}

std::optional<std::string> stringOf(GKeyFile* file, const char* key) {
    GError* error = nullptr;
    gchar* text = g_key_file_get_string(file, kGroup, key, &error);
    return taken(text, error);
}

std::optional<std::string> localeStringOf(GKeyFile* file, const char* key,
                                          const std::string& language) {
    GError* error = nullptr;
    // An empty language passes null, which makes GLib use the process's current locale, not the
    // unlocalized Name alone.
    gchar* text = g_key_file_get_locale_string(
        file, kGroup, key, language.empty() ? nullptr : language.c_str(), &error);
    return taken(text, error);
}

// A boolean key; false when missing or not "true" / "false".
bool isTrue(GKeyFile* file, const char* key) {
    GError* error = nullptr;
    // A missing key and a value that is not a boolean both set error, and both read as false.
    const gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    return value != FALSE;
}

bool executable(const std::string& path) {
    std::error_code ignored;
    // The regular-file test keeps out folders, which access() with X_OK would accept.
    return fs::is_regular_file(path, ignored) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool programOnPath(const std::string& program) {
    if (program.empty()) return false;
    // A name with a slash must be absolute: "bin/tool" is never found, "/opt/bin/tool" is found
    // only if it can be executed.
    if (program.find('/') != std::string::npos) return program[0] == '/' && executable(program);
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    // The loop uses <= so that the last segment is read as well: "/a::/b" gives "/a", "" and "/b",
    // and the empty segment is skipped like a relative one.
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/' && executable(folder + "/" + program)) return true;
        start = end + 1;
    }
    return false;
}

std::optional<DesktopApplication> readDesktopApplication(std::string_view text,
                                                         const std::string& id,
                                                         const std::string& file,
                                                         const std::string& language,
                                                         const ProgramFound& programFound) {
    const KeyFile keys(g_key_file_new());
    GError* error = nullptr;
    // Translations are kept so that the localized Name keys are there to choose from.
    if (!g_key_file_load_from_data(keys.get(), text.data(), text.size(),
                                   G_KEY_FILE_KEEP_TRANSLATIONS, &error)) {
        g_error_free(error);
        return std::nullopt;
    }
    // A missing Type, or a missing Desktop Entry group, gives nullopt, which is not equal to
    // "Application", so such a file is rejected.
    if (stringOf(keys.get(), "Type") != "Application" || isTrue(keys.get(), "Hidden") ||
        isTrue(keys.get(), "NoDisplay") || isTrue(keys.get(), "Terminal")) {
        return std::nullopt;
    }
    const auto name = localeStringOf(keys.get(), "Name", language);
    const auto exec = stringOf(keys.get(), "Exec");
    if (!name || name->empty() || !exec) return std::nullopt;
    // Checked through the function passed in, so that tests can decide which programs exist.
    if (const auto tryExec = stringOf(keys.get(), "TryExec"); tryExec && !programFound(*tryExec))
        return std::nullopt;

    DesktopApplication application;
    application.id = id;
    application.name = *name;
    application.icon = stringOf(keys.get(), "Icon").value_or("");
    application.file = file;
    // Splitting fails on an unclosed quote or a trailing backslash, and the entry is then dropped.
    const auto arguments = splitExecArguments(*exec);
    if (!arguments) return std::nullopt;
    auto command = expandFieldCodes(*arguments, {application.icon, application.name, file});
    // A command must keep a nonempty program name after field codes have been expanded.
    if (!command || command->empty() || command->front().empty()) return std::nullopt;
    application.command = std::move(*command);
    return application;
}

std::vector<std::string> applicationFolders() {
    std::vector<std::string> folders;
    const auto add = [&](const std::string& dataFolder) {
        // Only absolute folders count; "/usr/share/" becomes "/usr/share/applications".
        if (!dataFolder.empty() && dataFolder[0] == '/')
            folders.push_back(platform::withoutTrailingSlashes(dataFolder) + "/applications");
    };
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME falls back to HOME; with neither set there is no user folder.
    if (dataHome != nullptr && dataHome[0] == '/') {
        add(dataHome);
    } else if (home != nullptr && home[0] == '/') {
        add(std::string(home) + "/.local/share");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    // An empty XDG_DATA_DIRS is treated like an unset one.
    const std::string dirs =
        dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        add(dirs.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::vector<DesktopApplication> desktopApplications(const std::vector<std::string>& folders,
                                                    const std::string& language,
                                                    const ProgramFound& programFound) {
    std::vector<DesktopApplication> applications;
    std::set<std::string> seen;  // ids taken by an earlier folder
    for (const std::string& folder : folders) {
        std::error_code error;
        fs::recursive_directory_iterator entry(
            folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
            // Depth counts from 0 for a folder's direct entries; a subfolder at depth 8 or more is
            // listed but not entered.
            if (entry.depth() >= kMaxDepth) entry.disable_recursion_pending();
            const fs::path& path = entry->path();
            std::error_code ignored;
            if (path.extension() != ".desktop" || !entry->is_regular_file(ignored)) continue;
            // The path below the folder becomes the id: "kde4/kate.desktop" gives
            // "kde4-kate.desktop".
            std::string id = path.lexically_relative(folder).string();
            std::replace(id.begin(), id.end(), '/', '-');
            // The id is claimed before the file is read, so an earlier file that is unreadable or
            // rejected still hides later files with that id.
            if (!seen.insert(id).second) continue;
            std::string text;
            const platform::WholeFileRules rules{kMaxDesktopEntryBytes, true, false};
            // Any result other than Read, such as a file over kMaxDesktopEntryBytes, passes the
            // file over.
            if (platform::readWholeFile(path.string(), rules, text) !=
                platform::WholeFileResult::Read) {
                continue;
            }
            if (auto application =
                    readDesktopApplication(text, id, path.string(), language, programFound)) {
                applications.push_back(std::move(*application));
            }
        }
    }
    std::sort(applications.begin(), applications.end(),
              [](const DesktopApplication& a, const DesktopApplication& b) {
                  // Names compare as bytes; two equal names fall back to the id, so the order is
                  // the same on every run.
                  return a.name != b.name ? a.name < b.name : a.id < b.id;
              });
    return applications;
}

}  // namespace qirvo::games
