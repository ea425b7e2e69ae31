/*
 * Turns games.ini text into a GameList and back, checking every field so that a list written out
 * reads back the same. readGameList parses through platform::IniText, splits each command by the
 * Exec quoting rules and leaves out any section whose game gameProblem refuses, adding one line to
 * problems. gameListText refuses the whole list when any game has a problem. loadGameList reads
 * the file under a size bound before parsing. saveGameList renders the text first, makes the
 * folder, sets aside an existing file that does not load without problems, then replaces the file.
 */
#include "games/game_list.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "games/exec_line.h"
#include "platform/file_replace.h"
#include "platform/ini_text.h"
#include "platform/user_store.h"
#include "platform/whole_file.h"

namespace qirvo::games {

namespace {

constexpr std::string_view kSettings = "settings";
constexpr const char* kFileName = "games.ini";

// True when text is well-formed UTF-8: no overlong form, no surrogate,
// nothing above U+10FFFF.
bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        // The second byte's range is narrowed for four lead bytes: after 0xE0 it must be at least
        // 0xA0 (else overlong), after 0xED at most 0x9F (else a surrogate), after 0xF0 at least
        // 0x90 (overlong), after 0xF4 at most 0x8F (above U+10FFFF). Later bytes are always
        // 0x80..0xBF; "E0 80 80" fails at its second byte.
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (byte < 0x80) {
            ++i;
            continue;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            if (byte == 0xE0) low = 0xA0;
            if (byte == 0xED) high = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            if (byte == 0xF0) low = 0x90;
            if (byte == 0xF4) high = 0x8F;
        } else {
            // Continuation bytes as leads, 0xC0 and 0xC1 (which only start overlong two-byte
            // forms) and 0xF5..0xFF end here.
            return false;
        }
        // A sequence cut off by the end of the text is refused before any byte past the end is
        // read.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
        }
        i += length;
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool hasBlankEdge(std::string_view s) {
    return !s.empty() && (isBlank(s.front()) || isBlank(s.back()));
}

// Why one field cannot be kept, or nothing.
std::optional<std::string> fieldProblem(std::string_view what, std::string_view value,
                                        bool blanksMatter) {
    const std::string field(what);
    // The view is given length 3 so the NUL is among the searched characters; the literal alone
    // would stop at it.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return field + " holds a line end or a NUL byte";
    if (!isUtf8(value)) return field + " is not UTF-8 text";
    if (value.size() > kMaxGameFieldBytes) {
        return field + " is longer than " + std::to_string(kMaxGameFieldBytes) + " bytes";
    }
    // IniText removes blanks around values, so a blank at either edge would not read back. The
    // command passes false because quoteExecArguments puts any argument holding a blank in quotes.
    if (blanksMatter && hasBlankEdge(value)) return field + " begins or ends in a blank";
    return std::nullopt;
}

// ASCII only, so "GAMES" matches while other bytes stay as they are.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// "/a/b" gives "/a", "/x" gives "/", and a bare "x" gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string_view modeName(GameMode mode) { return mode == GameMode::Games ? "games" : "all"; }

GameListRead readGameList(std::string_view text) {
    GameListRead read;
    // Checked before UTF-8 because a NUL is below 0x80 and isUtf8 would let it through.
    if (text.find('\0') != std::string_view::npos) {
        read.problems.push_back("games.ini holds a NUL byte and was not read");
        return read;
    }
    if (!isUtf8(text)) {
        read.problems.push_back("games.ini is not UTF-8 text and was not read");
        return read;
    }
    const platform::IniText ini{std::string(text)};
    // A missing mode key keeps the default All without a problem; only a spelling other than all
    // or games is reported.
    if (const auto mode = ini.value(kSettings, "mode")) {
        const std::string spelled = lowered(*mode);
        if (spelled == "games") {
            read.list.mode = GameMode::Games;
        } else if (spelled != "all") {
            read.problems.push_back("games.ini [settings]: mode \"" + *mode +
                                    "\" is neither all nor games; all is used");
        }
    }
    for (const std::string& section : ini.sectionNames()) {
        // Compared without regard to ASCII case, so "[Settings]" is skipped too rather than read
        // as a game.
        if (platform::sameIniName(section, kSettings)) continue;
        const std::string where = "games.ini [" + section + "]: ";
        Game game;
        const auto name = ini.value(section, "name");
        const auto command = ini.value(section, "command");
        if (!name || name->empty()) {
            read.problems.push_back(where + "no name");
            continue;
        }
        if (!command || command->empty()) {
            read.problems.push_back(where + "no command");
            continue;
        }
        const auto arguments = splitExecArguments(*command);
        // An open quote or a lone trailing backslash gives nothing; either that or no arguments
        // leaves the section out.
        if (!arguments || arguments->empty()) {
            read.problems.push_back(where + "the command is not quoted right");
            continue;
        }
        game.name = *name;
        game.command = *arguments;
        game.icon = ini.value(section, "icon").value_or("");
        game.desktopEntry = ini.value(section, "desktop-entry").value_or("");
        // A section that splits but cannot be kept is left out as well: command `"" x` gives a
        // first argument that is empty, so "the game has no program".
        if (const auto problem = gameProblem(game)) {
            read.problems.push_back(where + *problem);
            continue;
        }
        read.list.games.push_back(std::move(game));
    }
    return read;
}

std::optional<std::string> gameProblem(const Game& game) {
    if (game.name.empty()) return "the game has no name";
    if (game.command.empty() || game.command.front().empty()) return "the game has no program";
    if (auto problem = fieldProblem("the name", game.name, true)) return problem;
    if (auto problem = fieldProblem("the icon", game.icon, true)) return problem;
    if (auto problem = fieldProblem("the desktop entry id", game.desktopEntry, true))
        return problem;
    // NUL is looked for in the raw arguments; the quoted line is then checked for line ends, UTF-8
    // and length as it will be written.
    for (const std::string& argument : game.command) {
        if (argument.find('\0') != std::string::npos)
            return std::string("the command holds a NUL byte");
    }
    // An argument holding a line end keeps it in the quoted form, so fieldProblem refuses the game
    // here.
    return fieldProblem("the command", quoteExecArguments(game.command), false);
}

std::optional<std::string> gameListText(const GameList& list) {
    std::string text = "[settings]\nmode=" + std::string(modeName(list.mode)) + "\n";
    // Sections are renumbered from 1 in list order; readGameList does not keep the labels it read.
    int number = 0;
    for (const Game& game : list.games) {
        // One bad game refuses the whole text, so a partial list is never written.
        if (gameProblem(game)) return std::nullopt;
        text += "\n[game-" + std::to_string(++number) + "]\n";
        text += "name=" + game.name + "\n";
        text += "command=" + quoteExecArguments(game.command) + "\n";
        if (!game.icon.empty()) text += "icon=" + game.icon + "\n";
        if (!game.desktopEntry.empty()) text += "desktop-entry=" + game.desktopEntry + "\n";
    }
    return text;
}

std::optional<std::string> gameListPath() {
    const auto folder = platform::userStoreFolder();
    if (!folder) return std::nullopt;
    return *folder + "/" + kFileName;
}

std::string setAsidePath(const std::string& path) { return path + ".bad"; }

GameListRead loadGameList(const std::string& path) {
    std::string text;
    const platform::WholeFileRules rules{kMaxGameListBytes, true, true};
    switch (platform::readWholeFile(path, rules, text)) {
        case platform::WholeFileResult::Missing:
            // An empty read: mode All, no games and no problems, so a first start reports nothing.
            return {};
        case platform::WholeFileResult::Refused: {
            GameListRead read;
            read.problems.push_back(path +
                                    " cannot be read (unreadable, not a regular file of this "
                                    "user's, or larger than " +
                                    std::to_string(kMaxGameListBytes) + " bytes)");
            return read;
        }
        case platform::WholeFileResult::Read:
            break;
    }
    return readGameList(text);
}

std::optional<std::string> saveGameList(const std::string& path, const GameList& list) {
    const auto text = gameListText(list);
    // The text is made before anything on disk is touched, so a refused list leaves the folder and
    // file as they were.
    if (!text) return "a game of the list cannot be kept as it is";
    if (!platform::makeUserStoreFolder(folderOf(path))) {
        return "the folder " + folderOf(path) + " cannot be made, or is not this user's alone";
    }
    // What the user had there stays, beside it, when it was not read whole.
    struct stat status {};
    // Only an existing file that loads with any problem is renamed, replacing an older .bad; a
    // missing file, or one read whole, is simply replaced below.
    if (lstat(path.c_str(), &status) == 0 && !loadGameList(path).problems.empty() &&
        std::rename(path.c_str(), setAsidePath(path).c_str()) != 0) {
        return "the unreadable " + path + " cannot be set aside: " + std::strerror(errno);
    }
    // When the set-aside rename has happened and this write fails, no file is left at path; the
    // old text stays at setAsidePath(path).
    if (!platform::replaceFile(path, *text, 0600)) return path + " cannot be written";
    return std::nullopt;
}

}  // namespace qirvo::games
