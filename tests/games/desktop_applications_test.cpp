/*
 * Checks how desktop entries are read into DesktopApplication values and gathered from folders.
 * readDesktopApplication is called through read(), which fixes the id, file, locale zh_CN and a
 * program check, so each case differs only in its text. A table of texts pins down the chosen
 * name, the split and expanded command, and which entries are refused. The fixture writes entry
 * files under a temporary folder, and the last test sets the base directory variables and puts
 * them back.
 */
#include "games/desktop_applications.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

using namespace qirvo::games;
using qirvo::test::TempDir;
using Words = std::vector<std::string>;

// An entry as Steam writes it; the folder test reuses it to show the earlier folder's copy
// winning.
const std::string kSteamGame =
    "[Desktop Entry]\nName=Dota 2\nComment=Play this game on Steam\nExec=steam "
    "steam://rungameid/570\nIcon=steam_icon_570\nTerminal=false\nType=Application\n"
    "Categories=Game;\n";

// The program check for TryExec: only "game" is found, so TryExec=missing refuses the entry and
// TryExec=game keeps it.
bool onlyGame(const std::string& program) { return program == "game"; }

// With locale zh_CN, Name[zh_CN] comes first, then Name[zh], and any other language falls back to
// plain Name.
std::optional<DesktopApplication> read(const std::string& text) {
    return readDesktopApplication(text, "x.desktop", "/apps/x.desktop", "zh_CN", onlyGame);
}

TEST(DesktopApplicationsTest, ReadsASteamGamesEntry) {
    const auto application = read(kSteamGame);
    ASSERT_TRUE(application);
    // Comment, Terminal=false and Categories leave no trace in the result.
    EXPECT_EQ(*application, (DesktopApplication{"x.desktop",
                                                "Dota 2",
                                                {"steam", "steam://rungameid/570"},
                                                "steam_icon_570",
                                                "/apps/x.desktop"}));
}

TEST(DesktopApplicationsTest, ReadsNamesCommandsAndWhatIsNotOffered) {
    const std::string head = "[Desktop Entry]\nType=Application\n";
    // A case expects either a name and command or nullopt for a refused entry. %f and %U vanish,
    // %i becomes --icon and the icon, %c the name; an unknown code, an Exec of field codes only,
    // an open quote, no Type, Name or Exec, Hidden, NoDisplay=true, Terminal=true, a Link, another
    // group or text that is not UTF-8 each refuse it.
    const struct {
        std::string text;
        std::optional<std::string> name;
        Words command;
    } cases[] = {
        {head + "Name=Game\nName[zh_CN]=游戏\nName[de]=Spiel\nExec=game\n", "游戏", {"game"}},
        {head + "Name=Game\nName[zh]=游戏（中文）\nExec=game\n", "游戏（中文）", {"game"}},
        {head + "Name=Game\nName[ja]=ゲーム\nExec=game\n", "Game", {"game"}},
        {head + "Name=Game\nExec=\"/opt/My Game/game\" --file %f %U\n",
         "Game",
         {"/opt/My Game/game", "--file"}},
        {head + "Name=Game\nIcon=game\nExec=game %i --title=%c\n",
         "Game",
         {"game", "--icon", "game", "--title=Game"}},
        // The key file's escapes first, then the Exec quoting: "\\\\" is one
        // backslash, "\\$" a dollar sign, "\s" a blank.
        {head + "Name=Game\nExec=sh -c \"echo \\\\$HOME \\\\\\\\\"\n",
         "Game",
         {"sh", "-c", "echo $HOME \\"}},
        {head + "Name=Game\\sOne\nExec=game\n", "Game One", {"game"}},
        {"# comment\n[Desktop Entry]\nName=Game\nExec=game\nType=Application\n[Desktop Action "
         "x]\nName=Other\nExec=other\n",
         "Game",
         {"game"}},
        {head + "Name=Game\nExec=game\nTryExec=game\n", "Game", {"game"}},
        {head + "Name=Game\nExec=game\nTryExec=missing\n", std::nullopt, {}},
        {head + "Name=Game\nExec=game\nHidden=true\n", std::nullopt, {}},
        {head + "Name=Game\nExec=game\nNoDisplay=true\n", std::nullopt, {}},
        {head + "Name=Game\nExec=game\nNoDisplay=false\n", "Game", {"game"}},
        {head + "Name=Game\nExec=game\nTerminal=true\n", std::nullopt, {}},
        {"[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org/\n", std::nullopt, {}},
        {"[Desktop Entry]\nName=Game\nExec=game\n", std::nullopt, {}},  // no Type
        {head + "Exec=game\n", std::nullopt, {}},
        {head + "Name=Game\n", std::nullopt, {}},
        {head + "Name=Game\nExec=game %z\n", std::nullopt, {}},
        {head + "Name=Game\nExec=\"game\n", std::nullopt, {}},
        {head + "Name=Game\nExec=%U\n", std::nullopt, {}},
        {"[Other]\nType=Application\nName=Game\nExec=game\n", std::nullopt, {}},
        {"not a key file at all\n", std::nullopt, {}},
        {head + "Name=\xB9\xA4\nExec=game\n", std::nullopt, {}},  // not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto application = read(c.text);
        // A wrong refusal or acceptance stops the case here, before name and command are compared.
        ASSERT_EQ(application.has_value(), c.name.has_value());
        if (!application) continue;
        EXPECT_EQ(application->name, *c.name);
        EXPECT_EQ(application->command, c.command);
    }
}

class DesktopFoldersTest : public testing::Test {
protected:
    TempDir dir_;

    void write(const std::string& file, const std::string& text) {
        const std::filesystem::path path = dir_.path() / file;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // Every entry is the same but for its name, so the name found tells which file was read.
    std::string entry(const std::string& name) {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=game\n";
    }
};

TEST_F(DesktopFoldersTest, TheEarlierFolderWinsAnIdAndSubfoldersJoinTheId) {
    const std::string home = dir_.file("home/applications");
    const std::string system = dir_.file("system/applications");
    write("home/applications/steam_app_570.desktop", kSteamGame);
    write("home/applications/hidden.desktop", entry("Hidden") + "Hidden=true\n");
    write("home/applications/notes.txt", entry("Not an entry"));
    write("system/applications/hidden.desktop", entry("Shown from the system"));
    write("system/applications/steam_app_570.desktop", entry("Overridden"));
    write("system/applications/kde4/kate.desktop", entry("Kate"));
    write("system/applications/a.desktop", entry("Arcade"));

    // The missing folder between the two is passed over. The home hidden.desktop hides the system
    // one instead of letting it show, notes.txt is skipped for its suffix, and kde4/kate.desktop
    // gets the id kde4-kate.desktop. The expected order follows the names, Arcade, Dota 2, Kate,
    // not the folders.
    const auto applications = desktopApplications({home, dir_.file("missing"), system});
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& application : applications)
        found.emplace_back(application.id, application.name);
    EXPECT_EQ(found,
              (std::vector<std::pair<std::string, std::string>>{{"a.desktop", "Arcade"},
                                                                {"steam_app_570.desktop", "Dota 2"},
                                                                {"kde4-kate.desktop", "Kate"}}));
    // The file keeps the real path with its slash where the id has a dash.
    EXPECT_EQ(applications[2].file, system + "/kde4/kate.desktop");
}

TEST_F(DesktopFoldersTest, FoldersComeFromTheBaseDirectoryVariables) {
    // Keeps a variable's value or its absence, so an unset one is unset again afterwards rather
    // than set empty.
    const auto saved = [](const char* name) {
        const char* value = getenv(name);
        return std::optional<std::string>(value != nullptr ? std::optional<std::string>(value)
                                                           : std::nullopt);
    };
    const auto home = saved("HOME"), dataHome = saved("XDG_DATA_HOME"),
               dataDirs = saved("XDG_DATA_DIRS");
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    };
    setenv("HOME", "/home/player", 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
    // With no XDG variables the user folder comes from HOME and the two usual system folders
    // follow.
    EXPECT_EQ(applicationFolders(),
              (Words{"/home/player/.local/share/applications", "/usr/local/share/applications",
                     "/usr/share/applications"}));
    setenv("XDG_DATA_HOME", "/data", 1);
    // A relative entry and an empty field are dropped, and the trailing slash is not doubled.
    setenv("XDG_DATA_DIRS", "/a:relative::/b/", 1);
    EXPECT_EQ(applicationFolders(),
              (Words{"/data/applications", "/a/applications", "/b/applications"}));
    // EXPECT does not return on failure, so these always run.
    restore("HOME", home);
    restore("XDG_DATA_HOME", dataHome);
    restore("XDG_DATA_DIRS", dataDirs);
}

}  // namespace
