/*
 * Covers the games list: a [settings] section with a mode and one section per game, read by
 * readGameList into a list plus problems, written by gameListText and checked game by game with
 * gameProblem. Reading drops what is malformed and says so, but text that is not UTF-8 or holds a
 * NUL loses everything. The file tests show where the list lives, that loading falls back to mode
 * All with no games, and that saving writes private modes and sets aside a file it could not read
 * whole.
 */
#include "games/game_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

using namespace qirvo::games;
using qirvo::test::fileContents;
using qirvo::test::TempDir;

// kOwn has a non-ASCII path with a blank, an empty last argument and no icon or desktop entry, so
// writing must quote it and reading must keep it.
const Game kDota{
    "Dota 2", {"steam", "steam://rungameid/570"}, "steam_icon_570", "steam_app_570.desktop"};
const Game kOwn{"原神", {"/opt/原神 启动/run.sh", "--窗口", ""}, "", ""};

TEST(GameListTest, ReadsTheModeInItsSpellings) {
    // Section and key names match without regard to case, and blanks around the value and CR line
    // ends are dropped; an unknown or empty mode is a problem and leaves All; a key outside any
    // section is ignored; with a repeated section the first mode stands.
    const struct {
        const char* text;
        GameMode mode;
        bool problem;
    } cases[] = {
        {"", GameMode::All, false},
        {"[settings]\nmode=all\n", GameMode::All, false},
        {"[settings]\nmode=games\n", GameMode::Games, false},
        {"[Settings]\r\nMODE = Games \r\n", GameMode::Games, false},
        {"[settings]\nmode=game\n", GameMode::All, true},
        {"[settings]\nmode=\n", GameMode::All, true},
        {"[settings]\nmode=仅加速游戏\n", GameMode::All, true},
        {"mode=games\n", GameMode::All, false},  // outside any section
        {"[settings]\nmode=games\n[settings]\nmode=all\n", GameMode::Games, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const GameListRead read = readGameList(c.text);
        EXPECT_EQ(read.list.mode, c.mode);
        EXPECT_EQ(!read.problems.empty(), c.problem);
        EXPECT_TRUE(read.list.games.empty());
    }
}

// A malformed game section is dropped with one problem naming it while the good one stays; text
// that is not UTF-8 or holds a NUL drops the whole file, mode included, as the last check of the
// loop shows.
TEST(GameListTest, LeavesOutWhatIsMalformedAndSaysSo) {
    const std::string good = "[game-1]\nname=Dota 2\ncommand=steam steam://rungameid/570\n";
    const struct {
        std::string text;
        std::size_t games;
        std::string problem;
    } cases[] = {
        {good, 1, ""},
        {good + "[game-2]\ncommand=x\n", 1, "[game-2]: no name"},
        {good + "[game-2]\nname=x\n", 1, "[game-2]: no command"},
        {good + "[game-2]\nname=x\ncommand=\n", 1, "[game-2]: no command"},
        {good + "[game-2]\nname=x\ncommand=\"open\n", 1, "[game-2]: the command is not quoted"},
        {good + "[game-2]\nname=x\ncommand=a\nicon=" + std::string(5000, 'i') + "\n", 1,
         "[game-2]: the icon is longer than 4096 bytes"},
        {"[settings]\nmode=games\n" + good + "\xB9\xA4", 0, "is not UTF-8 text"},  // GBK
        {good + "\xED\xA0\x80", 0, "is not UTF-8 text"},                           // a surrogate
        {good + "\xC0\xAF", 0, "is not UTF-8 text"},                               // overlong
        {good + std::string("x\0y", 3), 0, "holds a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const GameListRead read = readGameList(c.text);
        EXPECT_EQ(read.list.games.size(), c.games);
        if (c.problem.empty()) {
            EXPECT_TRUE(read.problems.empty());
        } else {
            ASSERT_EQ(read.problems.size(), 1u);
            // Only part of the message is matched, since it may carry more around it.
            EXPECT_NE(read.problems[0].find(c.problem), std::string::npos) << read.problems[0];
        }
        if (c.games == 0) {
            EXPECT_EQ(read.list.mode, GameMode::All);
        }
    }
}

TEST(GameListTest, WritesAListThatReadsBackTheSame) {
    // The last list puts =, brackets, ; and # in names, commands and icons, and a tab in a name;
    // all must survive writing and reading.
    const GameList lists[] = {
        {},
        {GameMode::Games, {kDota}},
        {GameMode::All, {kDota, kOwn}},
        {GameMode::Games,
         {Game{"a=b [c] ;d", {"x=1", "[y]", ";z", "#w"}, "/icons/a=b.png", ""},
          Game{"[游戏]", {"游戏"}, "", "kde4-游戏.desktop"}, Game{";注释", {"prog"}, "", ""},
          Game{"name\tinside", {"prog"}, "", ""}}},
    };
    for (const GameList& list : lists) {
        const auto text = gameListText(list);
        ASSERT_TRUE(text);
        SCOPED_TRACE(*text);
        const GameListRead read = readGameList(*text);
        EXPECT_TRUE(read.problems.empty());
        EXPECT_EQ(read.list, list);
    }
    // The exact form: settings first, a blank line before the game section, and sections numbered
    // from game-1.
    EXPECT_EQ(*gameListText({GameMode::Games, {kDota}}),
              "[settings]\nmode=games\n\n[game-1]\nname=Dota 2\n"
              "command=steam steam://rungameid/570\nicon=steam_icon_570\n"
              "desktop-entry=steam_app_570.desktop\n");
}

// Each game has one fault: gameProblem must name it, and gameListText must refuse the whole list,
// good kDota included, rather than write part of it.
TEST(GameListTest, RefusesAGameItCannotKeepAsItIs) {
    const struct {
        Game game;
        const char* problem;
    } cases[] = {
        {Game{"", {"a"}, "", ""}, "no name"},
        {Game{"x", {}, "", ""}, "no program"},
        {Game{"x", {""}, "", ""}, "no program"},
        {Game{" x", {"a"}, "", ""}, "the name begins or ends in a blank"},
        {Game{"x\ny", {"a"}, "", ""}, "the name holds a line end"},
        {Game{"x", {"a", "b\nc"}, "", ""}, "the command holds a line end"},
        {Game{"x", {"a", std::string("b\0c", 3)}, "", ""}, "NUL"},
        {Game{"x", {"\xB9\xA4"}, "", ""}, "the command is not UTF-8"},
        {Game{"x", {"a"}, "icon ", ""}, "the icon begins or ends"},
        {Game{std::string(4097, 'n'), {"a"}, "", ""}, "the name is longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        const auto problem = gameProblem(c.game);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        EXPECT_FALSE(gameListText({GameMode::All, {kDota, c.game}}));
    }
    // kOwn's empty argument and blank inside the path are no problem.
    EXPECT_FALSE(gameProblem(kOwn));
}

class GameListFileTest : public testing::Test {
protected:
    TempDir dir_;
    std::string folder_ = dir_.file("config/qirvo");
    std::string path_ = folder_ + "/games.ini";

    void write(const std::string& text) {
        std::filesystem::create_directories(folder_);
        std::ofstream(path_, std::ios::binary) << text;
    }
};

TEST_F(GameListFileTest, IsFoundInTheUsersStoreFolder) {
    const char* before = getenv("XDG_CONFIG_HOME");
    const std::string saved = before != nullptr ? before : "";
    setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    EXPECT_EQ(gameListPath(), path_);
    if (before != nullptr) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

// A missing file is no problem. A valid head padded past kMaxGameListBytes gives nothing of it,
// with a problem; so does a folder in the file's place.
TEST_F(GameListFileTest, MissingUnreadableOrOversizedFilesGiveAllAndNoGames) {
    EXPECT_EQ(loadGameList(path_).list, GameList{});
    EXPECT_TRUE(loadGameList(path_).problems.empty());

    write("[settings]\nmode=games\n[g]\nname=a\ncommand=b\n" + std::string(kMaxGameListBytes, ';'));
    EXPECT_EQ(loadGameList(path_).list, GameList{});
    EXPECT_FALSE(loadGameList(path_).problems.empty());

    std::filesystem::remove(path_);
    std::filesystem::create_directories(path_);  // a folder where the file should be
    EXPECT_EQ(loadGameList(path_).list, GameList{});
    EXPECT_FALSE(loadGameList(path_).problems.empty());
}

TEST_F(GameListFileTest, SavesIntoAPrivateFolderAndReadsItBack) {
    const GameList list{GameMode::Games, {kDota, kOwn}};
    // saveGameList gives no value on success and a message on failure.
    EXPECT_FALSE(saveGameList(path_, list));
    const GameListRead read = loadGameList(path_);
    EXPECT_TRUE(read.problems.empty());
    EXPECT_EQ(read.list, list);
    struct stat status {};
    ASSERT_EQ(stat(folder_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // A file that was read whole leaves nothing set aside.
    EXPECT_FALSE(std::filesystem::exists(setAsidePath(path_)));
    // A game with no program refuses the save, and the file on disk keeps the earlier list.
    EXPECT_EQ(saveGameList(path_, {GameMode::All, {Game{"x", {}, "", ""}}}),
              "a game of the list cannot be kept as it is");
    EXPECT_EQ(loadGameList(path_).list, list);
}

// A file the user wrote that was not read whole is kept beside the new one,
// as it was.
TEST_F(GameListFileTest, KeepsAFileItCouldNotReadBesideTheNewOne) {
    // Foreign encoding, an unknown mode and a game with no command each make the read incomplete.
    const std::string cases[] = {
        "[settings]\nmode=games\n[g]\nname=\xB9\xA4\xD7\xF7\ncommand=x\n",  // GBK
        "[settings]\nmode=fast\n",
        "[g]\nname=x\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        write(text);
        EXPECT_FALSE(saveGameList(path_, {GameMode::Games, {kDota}}));
        // The set-aside copy holds the user's bytes exactly, and the new file reads back as saved.
        EXPECT_EQ(fileContents(setAsidePath(path_)), text);
        EXPECT_EQ(loadGameList(path_).list, (GameList{GameMode::Games, {kDota}}));
    }
    // One read whole is simply replaced, and the kept copy stays as it was.
    EXPECT_FALSE(saveGameList(path_, {GameMode::All, {}}));
    // Still the last case's text, since the clean save did not touch it.
    EXPECT_EQ(fileContents(setAsidePath(path_)), cases[2]);
}

}  // namespace
