#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qirvo::games {

// The desktop's applications, as "添加游戏…" offers them: what the freedesktop
// Desktop Entry files in the applications folders say. The key-file syntax
// (groups, escapes, localized keys and their fallbacks) is read by GLib's
// GKeyFile, as GNOME's own launchers read it; the Exec key's quoting and
// field codes by exec_line.h.

// An application offered.
struct DesktopApplication {
    std::string id;                    // the desktop file id: "steam_app_570.desktop"
    std::string name;                  // Name in the language asked for, else Name
    std::vector<std::string> command;  // Exec, field codes expanded for a start without files
    std::string icon;                  // Icon: a theme name or an absolute path; may be empty
    std::string file;                  // the .desktop file
    bool operator==(const DesktopApplication&) const = default;
};

// The longest desktop entry file read; a larger one is passed over.
inline constexpr std::size_t kMaxDesktopEntryBytes = 256 * 1024;

// Tells whether a program (TryExec's value: a name looked up on PATH, or an
// absolute path) is there to run.
using ProgramFound = std::function<bool(const std::string& program)>;

// The default: an absolute path that this user may execute, or a name found
// executable in a folder of $PATH.
bool programOnPath(const std::string& program);

// One desktop entry file's text, read as an application to offer: its group
// "[Desktop Entry]" with Type=Application, a Name and an Exec that reads
// right (exec_line.h, the field codes expanded with its Icon, Name and file),
// neither Hidden nor NoDisplay true, not Terminal true (a game is started
// without a terminal to show it in), and, when it has TryExec, that program
// found. language picks the localized Name ("zh_CN": Name[zh_CN], then
// Name[zh], then Name). Nothing when it is not one to offer, or not a
// key file at all.
std::optional<DesktopApplication> readDesktopApplication(std::string_view text,
                                                         const std::string& id,
                                                         const std::string& file,
                                                         const std::string& language,
                                                         const ProgramFound& programFound);

// The applications folders, first the one that wins: "applications" in
// $XDG_DATA_HOME (by default ~/.local/share, where Steam writes its games'
// entries), then in each folder of $XDG_DATA_DIRS (by default
// /usr/local/share:/usr/share). Relative folders in them are passed over.
std::vector<std::string> applicationFolders();

// Every application to offer in the folders, sorted by name (bytes), then
// id. A file's id is its path below its folder with "/" as "-"
// ("kde4/kate.desktop" is "kde4-kate.desktop"); of two files with one id
// the one in the earlier folder counts, even when it is not one to offer
// (a Hidden entry in ~/.local/share hides the system's). Only files named
// "*.desktop" are read; subfolders are searched to a depth of 8, without
// following links to folders.
std::vector<DesktopApplication> desktopApplications(
    const std::vector<std::string>& folders, const std::string& language = "zh_CN",
    const ProgramFound& programFound = programOnPath);

}  // namespace qirvo::games
