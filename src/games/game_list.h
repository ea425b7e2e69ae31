#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qirvo::games {

// The accelerator's mode: everything the server routes ("全局加速", the
// default), or only the programs started as games ("仅加速游戏").
enum class GameMode { All, Games };

// One game of the list, as the games window shows it and qirvo-run starts it.
struct Game {
    std::string name;                  // shown; UTF-8
    std::vector<std::string> command;  // the argument vector, the program first
    std::string icon;                  // an icon theme name or an absolute path; may be empty
    // The desktop file id it was added from ("steam_app_570.desktop"); empty
    // when the user chose a program file.
    std::string desktopEntry;
    bool operator==(const Game&) const = default;
};

struct GameList {
    GameMode mode = GameMode::All;
    std::vector<Game> games;  // in the order shown
    bool operator==(const GameList&) const = default;
};

// games.ini, the text of the list, UTF-8:
//
//   [settings]
//   mode=games
//
//   [game-1]
//   name=原神
//   command=steam steam://rungameid/570
//   icon=steam_icon_570
//   desktop-entry=steam_app_570.desktop
//
// read by platform::IniText (names of sections and keys without regard to
// ASCII case, blanks around values removed, ";" comments, the first of two
// equal sections or keys counting):
// - [settings] mode: "all" or "games", in any ASCII case; anything else, or
//   none, is "all";
// - every other section is one game, in file order; its name in the file
//   is no more than a label ("game-N" as written). name and command are
//   needed; command is the argument vector on one line, quoted by the Exec
//   rules (exec_line.h: splitExecArguments, without field codes: a "%" is a
//   "%"); icon and desktop-entry may be missing.
// Anything that does not read so is left out and named in problems.
struct GameListRead {
    GameList list;
    // One line per thing left out or not read as written, e.g.
    //   games.ini [game-2]: no command
    // empty when the text was read whole.
    std::vector<std::string> problems;
};

// The longest games.ini that is read; a larger file is not read at all.
inline constexpr std::size_t kMaxGameListBytes = 256 * 1024;
// The longest name, icon, desktop entry id and command (as written) kept.
inline constexpr std::size_t kMaxGameFieldBytes = 4096;

// Reads the text of games.ini. Text that is not UTF-8, or holds a NUL byte,
// is not read: mode All and no games, with the problem.
GameListRead readGameList(std::string_view text);

// Why a game cannot be kept as it is, in one line of plain words; nothing
// when it can. A game needs a name and a program; every field must be
// UTF-8, free of line ends and NUL bytes, at most kMaxGameFieldBytes long
// (the command as written), and the name, icon and desktop entry id must
// not begin or end in a blank (the file would lose it). Nothing is cut or
// mended: the caller trims a name the user typed before asking.
std::optional<std::string> gameProblem(const Game& game);

// The text of games.ini for the list: [settings] first, then one section
// per game, "[game-1]", "[game-2]", ... in list order. Nothing when a game
// has a problem (gameProblem).
std::optional<std::string> gameListText(const GameList& list);

// "$XDG_CONFIG_HOME/qirvo/games.ini" (platform::userStoreFolder()); nothing
// when the user has no home folder.
std::optional<std::string> gameListPath();

// Where a games.ini that could not be read whole is kept aside:
// "games.ini.bad" beside it.
std::string setAsidePath(const std::string& path);

// Reads games.ini at path: a missing, unreadable or oversized file, one
// that is not a regular file of this user's, or one that is not UTF-8
// gives mode All and no games, with the problem (a missing file has none).
// Nothing is ever written here.
GameListRead loadGameList(const std::string& path);

// Writes the list to games.ini at path, made in a folder of this user's
// alone (platform::makeUserStoreFolder) and through platform::replaceFile
// (mode 0600), so the path holds the old list or the new one whole. The
// list is written afresh: comments and keys this program does not know are
// not kept. A user's file is never lost, though: a file at path that
// loadGameList would not read whole (it has problems, or cannot be read) is
// first renamed to setAsidePath(path), replacing an older one there.
// Returns why it failed in one line, or nothing when the list was written.
std::optional<std::string> saveGameList(const std::string& path, const GameList& list);

// The mode's name in games.ini and on the wire: "all" or "games".
std::string_view modeName(GameMode mode);

}  // namespace qirvo::games
